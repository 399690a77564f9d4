#include "log/Trace.h"

#include "log/OrvaneLog.h"

#include <string>

namespace muralo {
namespace {
TOrvaneLog* g_log = nullptr;
}

void SetTraceLog(TOrvaneLog* log) { g_log = log; }
TOrvaneLog* TraceLog() { return g_log; }

void Trace(std::string_view message, std::uint8_t level) {
    if (g_log)
        g_log->WriteLog(level, std::string(message));
}

} // namespace muralo
