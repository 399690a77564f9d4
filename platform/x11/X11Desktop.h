#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"

#include <string>

struct _XDisplay;
struct xcb_connection_t;

namespace muralo::platform {

// Plain X11 window managers: the picture becomes the root window's background pixmap, announced
// through _XROOTPMAP_ID / ESETROOT_PMAP_ID for pseudo-transparent programs.
class X11Wallpaper : public DesktopWallpaper {
public:
    // `displayName` "" means $DISPLAY.
    explicit X11Wallpaper(std::string displayName = {});

    std::string Name() const override { return "x11"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // The upload runs on a worker, over a connection of its own (Xlib is thread-safe, see UseXlibFromThreads).
    void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) override;
    bool NeedsFileToApply() const override { return false; }
    // A bare window manager has no colour setting; its root shows black.
    std::int64_t DesktopColor() override { return 0; }

private:
    std::string displayName_;
};

// Makes Xlib safe to call from several threads (the monitors are asked on the GUI thread while the display
// modes are read on a worker, both through Xrandr's per-display list). Called first in main, before any
// other Xlib call.
void UseXlibFromThreads();

// The root window's size and the window manager's work area of the current desktop.
class X11Screen : public Screen {
public:
    explicit X11Screen(std::string displayName = {});
    ~X11Screen() override;

    QSize Size() override;
    QRect WorkArea() override;
    // RandR's monitors (those made with `xrandr --setmonitor` too), named by the monitor's name and
    // the EDID of its first output; each one's work area is the window manager's rectangle for that
    // monitor (_GTK_WORKAREAS_D<desktop>) where it publishes one, else the monitor less the panels'
    // struts that overlap it, else (no panel publishes a strut) _NET_WORKAREA cut to the monitor.
    std::vector<Monitor> Monitors() override;
    // The work area of each monitor given (in the root window's coordinates) by the same rules; empty
    // when the display cannot be opened. For monitors that come from elsewhere: Qt's on an X11 session,
    // where Qt cuts every monitor by the desktop-wide _NET_WORKAREA.
    std::vector<QRect> WorkAreas(const std::vector<QRect>& monitors);

private:
    // One connection for the program's life: every change asks for both values, and a connection costs
    // more than the questions. Null until first used, and when the display cannot be opened.
    _XDisplay* Connection();
    // The same for the panels' struts, asked of every window at once: XCB sends the questions together
    // and waits once, where Xlib would wait for each window in turn.
    xcb_connection_t* StrutConnection();

    std::string displayName_;
    _XDisplay* display_ = nullptr;
    xcb_connection_t* xcb_ = nullptr;
};

} // namespace muralo::platform
