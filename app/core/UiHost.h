#pragma once

#include <string>

namespace muralo {

// What the core asks of the window system: message boxes, the main window's timers and
// the message loop. The shell implements it with widgets; tests record the calls.
class UiHost {
public:
    virtual ~UiHost() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    // Lets pending window messages run.
    virtual void ProcessMessages() = 0;
    // TimChange: the periodic change timer; restarts the count when programmed.
    virtual void SetChangeTimer(int milliseconds, bool enabled) = 0;
    // timExit: closes the main window on its first tick.
    virtual void StartExitTimer(int milliseconds) = 0;
    virtual void StopExitTimer() = 0;
    // Starts the shutdown sequence.
    virtual void CloseMainWindow() = 0;
};

} // namespace muralo
