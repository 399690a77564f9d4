#include "log/Trace.h"

#include "log/OrvaneLog.h"

#include <atomic>
#include <mutex>
#include <string>

namespace muralo {
namespace {
std::atomic<TOrvaneLog*> g_log{nullptr};
// Held while an entry is written, so that SetTraceLog(nullptr) returns only once no other thread is still
// inside the old log. Recursive: the log may trace from within (an OnMaxSize handler).
std::recursive_mutex g_traceLock;
} // namespace

void SetTraceLog(TOrvaneLog* log) {
    std::lock_guard<std::recursive_mutex> guard(g_traceLock);
    g_log.store(log);
}

TOrvaneLog* TraceLog() {
    return g_log.load();
}

void Trace(std::string_view message, std::uint8_t level) {
    if (!g_log.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::recursive_mutex> guard(g_traceLock);
    if (TOrvaneLog* log = g_log.load())
        log->WriteLog(level, std::string(message));
}

} // namespace muralo
