#pragma once

#include <cstdint>
#include <string_view>

namespace muralo {

class TOrvaneLog;

// The program's one event log, reachable from code that is also compiled into
// modules (image helpers, the command queue). Modules never install a log, so
// their entries are dropped, as they should be.
void SetTraceLog(TOrvaneLog* log);
TOrvaneLog* TraceLog();

// Writes one entry to the installed log at the given level; does nothing without one. Safe from any thread;
// once SetTraceLog returns, no call is still writing to the log it replaced.
void Trace(std::string_view message, std::uint8_t level = 0);

} // namespace muralo
