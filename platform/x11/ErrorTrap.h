#pragma once

#include <X11/Xlib.h>
#include <string>

namespace muralo::platform {

// Catches the X server's errors on `display` while it lives. Xlib reports protocol errors through one
// process-wide handler whose default ends the program.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(Record)) { s_count = 0; }
    ~ErrorTrap() {
        // Errors still on their way must reach this handler, not the default one.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to process everything sent so far; true when nothing failed since the last call.
    bool SyncClean() {
        XSync(display_, False);
        const bool clean = s_count == 0;
        s_count = 0;
        return clean;
    }
    // The server's text for the last error caught.
    std::string LastError() const {
        char text[256] = {};
        XGetErrorText(display_, s_lastCode, text, sizeof text);
        return text;
    }

private:
    static int Record(Display*, XErrorEvent* event) {
        ++s_count;
        s_lastCode = event->error_code;
        return 0;
    }

    static inline int s_count = 0;
    static inline int s_lastCode = 0;
    Display* display_;
    XErrorHandler previous_;
};

} // namespace muralo::platform
