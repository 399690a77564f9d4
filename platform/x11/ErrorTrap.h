#pragma once

#include <X11/Xlib.h>
#include <map>
#include <mutex>
#include <string>

namespace muralo::platform {

// Catches the X server's errors on `display` while it lives. Xlib reports protocol errors through one
// process-wide handler whose default ends the program; traps on several threads (the root picture on a
// worker, the monitors on the GUI thread) share one handler that counts each display's errors apart, so
// one trap's end never takes the handler from under another.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        Trapped& trapped = Shared();
        const std::lock_guard lock(trapped.mutex);
        if (!trapped.installed) {
            trapped.previous = XSetErrorHandler(Record);
            trapped.installed = true;
        }
        trapped.errors[display_] = {};
    }
    ~ErrorTrap() {
        // Errors still on their way must reach this trap, not the previous handler.
        XSync(display_, False);
        Trapped& trapped = Shared();
        const std::lock_guard lock(trapped.mutex);
        trapped.errors.erase(display_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to process everything sent so far; true when nothing failed since the last call.
    bool SyncClean() {
        XSync(display_, False);
        Trapped& trapped = Shared();
        const std::lock_guard lock(trapped.mutex);
        Errors& errors = trapped.errors[display_];
        const bool clean = errors.count == 0;
        errors.count = 0;
        return clean;
    }
    // The server's text for the last error caught.
    std::string LastError() const {
        int code = 0;
        {
            Trapped& trapped = Shared();
            const std::lock_guard lock(trapped.mutex);
            code = trapped.errors[display_].lastCode;
        }
        char text[256] = {};
        XGetErrorText(display_, code, text, sizeof text);
        return text;
    }

private:
    struct Errors {
        int count = 0;
        int lastCode = 0;
    };
    struct Trapped {
        std::mutex mutex;
        std::map<Display*, Errors> errors;
        XErrorHandler previous = nullptr;
        bool installed = false;
    };
    static Trapped& Shared() {
        static Trapped trapped;
        return trapped;
    }

    static int Record(Display* display, XErrorEvent* event) {
        XErrorHandler previous = nullptr;
        {
            Trapped& trapped = Shared();
            const std::lock_guard lock(trapped.mutex);
            const auto found = trapped.errors.find(display);
            if (found != trapped.errors.end()) {
                ++found->second.count;
                found->second.lastCode = event->error_code;
                return 0;
            }
            previous = trapped.previous;
        }
        // Not a trapped display: as before any trap.
        return previous ? previous(display, event) : 0;
    }

    Display* display_;
};

} // namespace muralo::platform
