#pragma once

// Looks at the program's windows on a private X server the way a user sees them, and talks to them the
// way a window manager or a tray would.
#include <QPoint>
#include <QRect>
#include <optional>
#include <string>

namespace muralo::testing {

class X11Probe {
public:
    explicit X11Probe(const std::string& display) : m_display(display) {}

    // The main window ("Muralo", class muralo) is mapped on the screen.
    bool MainWindowVisible() const;
    // Where the main window is on the screen (without a window manager's frame), once it is there.
    std::optional<QRect> MainWindowGeometry() const;
    // The close box: WM_DELETE_WINDOW as a window manager sends it. False when there is no main window.
    bool CloseMainWindow() const;
    // One of the program's pop-up menus is on the screen.
    bool PopupVisible() const;
    // The centre of the program's icon, in screen coordinates, once a tray has embedded it.
    std::optional<QPoint> TrayIconCentre() const;
    // A tray host owns the system tray selection of screen 0.
    bool TrayHostRunning() const;

private:
    std::string m_display;
};

} // namespace muralo::testing
