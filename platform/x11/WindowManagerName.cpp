// The running X window manager's own name, as the Extended Window Manager Hints have it announced.

#include "platform/DesktopTools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <memory>

// Xlib defines macros (Status) that other headers must not see first.
#include "platform/x11/ErrorTrap.h"

namespace muralo::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The one window `property` of `window` names; None when it names none.
Window WindowProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return found;
}

std::string TextProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 256, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        actual == type && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

} // namespace

std::string XWindowManagerName(const SessionInfo& session) {
    if (session.display.empty())
        return {};
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(session.display.c_str()));
    if (!display)
        return {};
    ErrorTrap trap(display.get());
    const Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", False);
    const Window root = DefaultRootWindow(display.get());
    const Window child = WindowProperty(display.get(), root, check);
    // A window left behind by a window manager that is gone does not point at itself.
    if (child == None || WindowProperty(display.get(), child, check) != child || !trap.SyncClean())
        return {};
    const std::string name = TextProperty(display.get(), child, XInternAtom(display.get(), "_NET_WM_NAME", False),
                                          XInternAtom(display.get(), "UTF8_STRING", False));
    return trap.SyncClean() ? name : std::string();
}

} // namespace muralo::platform
