/*
 * Answers questions about the program's windows on one X display, opening a fresh connection in
 * each public method that the unique_ptr closes on every return path. Windows count as the
 * program's when their class hint name is "muralo". The main window is a top-level child of the
 * root wider than 64 pixels titled "Muralo". A pop-up is a viewable override-redirect top-level
 * window, and the tray icon is the first viewable match found at depth two or more. Calls share no
 * state beyond the display name, so they may run in any order.
 */
#include "tests/e2e/X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <functional>
#include <memory>

namespace muralo::testing {
namespace {

using DisplayPtr = std::unique_ptr<::Display, int (*)(::Display*)>;

DisplayPtr Open(const std::string& name) {
    return DisplayPtr(XOpenDisplay(name.c_str()), XCloseDisplay);
}

// XGetClassHint allocates both strings, so both are freed whether or not the name matches, after
// the comparison has copied it.
bool OfProgram(::Display* dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint))
        return false;
    const bool ours = hint.res_name && std::string(hint.res_name) == "muralo";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

std::string Title(::Display* dpy, Window w) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(dpy, w, &name) && name)
        title = name;
    XFree(name);
    return title;
}

// Calls the visitor for every window below `parent`, with its depth (1: a top-level window).
void Walk(::Display* dpy, Window parent, int depth, const std::function<void(Window, int)>& visit) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count))
        return;
    // Each child is visited before its own subtree, so the walk is depth-first pre-order and the
    // child list is freed only after all recursion returns.
    for (unsigned i = 0; i < count; ++i) {
        visit(children[i], depth);
        Walk(dpy, children[i], depth + 1, visit);
    }
    XFree(children);
}

// The program's top-level window with the title; the tray icon bears the same names but is small.
Window MainWindow(::Display* dpy) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &up, &children, &count))
        return None;
    // XQueryTree lists children bottom-most first, so the lowest matching window in stacking order
    // wins.
    for (unsigned i = 0; i < count && found == None; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.width > 64 && OfProgram(dpy, children[i]) &&
            Title(dpy, children[i]) == "Muralo")
            found = children[i];
    }
    XFree(children);
    return found;
}

} // namespace

bool X11Probe::MainWindowVisible() const {
    DisplayPtr dpy = Open(m_display);
    if (!dpy)
        return false;
    const Window w = MainWindow(dpy.get());
    XWindowAttributes a;
    return w != None && XGetWindowAttributes(dpy.get(), w, &a) && a.map_state == IsViewable;
}

std::optional<QRect> X11Probe::MainWindowGeometry() const {
    DisplayPtr dpy = Open(m_display);
    if (!dpy)
        return std::nullopt;
    const Window w = MainWindow(dpy.get());
    XWindowAttributes a;
    Window child = None;
    int x = 0, y = 0;
    // Translating the window's origin gives its screen position even when a window manager
    // reparents it; for example, a window at 5,30 in a frame at 100,50 yields 105,80, while width
    // and height exclude any frame.
    if (w == None || !XGetWindowAttributes(dpy.get(), w, &a) || a.map_state != IsViewable ||
        !XTranslateCoordinates(dpy.get(), w, DefaultRootWindow(dpy.get()), 0, 0, &x, &y, &child))
        return std::nullopt;
    return QRect(x, y, a.width, a.height);
}

bool X11Probe::CloseMainWindow() const {
    DisplayPtr dpy = Open(m_display);
    if (!dpy)
        return false;
    const Window w = MainWindow(dpy.get());
    if (w == None)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy.get(), "WM_PROTOCOLS", False);
    // Format 32 makes data.l carry longs: the protocol atom, then the timestamp.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy.get(), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy.get(), w, False, NoEventMask, &e);
    // XSync waits until the server has processed the sent event before the connection is closed.
    XSync(dpy.get(), False);
    return true;
}

bool X11Probe::PopupVisible() const {
    DisplayPtr dpy = Open(m_display);
    if (!dpy)
        return false;
    bool found = false;
    Walk(dpy.get(), DefaultRootWindow(dpy.get()), 1, [&](Window w, int depth) {
        XWindowAttributes a;
        // Menus are override-redirect, so they stay direct children of the root; depth 1 limits
        // the search to those.
        if (depth == 1 && XGetWindowAttributes(dpy.get(), w, &a) && a.override_redirect && a.map_state == IsViewable &&
            OfProgram(dpy.get(), w))
            found = true;
    });
    return found;
}

std::optional<QPoint> X11Probe::TrayIconCentre() const {
    DisplayPtr dpy = Open(m_display);
    if (!dpy)
        return std::nullopt;
    std::optional<QPoint> centre;
    const Window root = DefaultRootWindow(dpy.get());
    // Embedded, the icon is no longer a top-level window but a descendant of the tray's own.
    Walk(dpy.get(), root, 1, [&](Window w, int depth) {
        XWindowAttributes a;
        // Once a centre is set, the remaining windows are still visited but ignored.
        if (centre || depth < 2 || !OfProgram(dpy.get(), w) || !XGetWindowAttributes(dpy.get(), w, &a) ||
            a.map_state != IsViewable)
            return;
        int x = 0, y = 0;
        Window child;
        // For example, a 24x24 icon whose origin is at 1000,0 yields the centre 1012,12.
        if (XTranslateCoordinates(dpy.get(), w, root, a.width / 2, a.height / 2, &x, &y, &child))
            centre = QPoint(x, y);
    });
    return centre;
}

bool X11Probe::TrayHostRunning() const {
    DisplayPtr dpy = Open(m_display);
    // The owner is None when no tray currently holds the selection.
    return dpy && XGetSelectionOwner(dpy.get(), XInternAtom(dpy.get(), "_NET_SYSTEM_TRAY_S0", False)) != None;
}

} // namespace muralo::testing
