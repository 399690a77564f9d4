#pragma once

#include <string>

namespace muralo::platform {

// The environment signals that tell which desktop the program runs on.
struct SessionInfo {
    std::string waylandDisplay;    // WAYLAND_DISPLAY
    std::string display;           // DISPLAY
    std::string sessionType;       // XDG_SESSION_TYPE: "x11", "wayland", "tty"
    std::string currentDesktop;    // XDG_CURRENT_DESKTOP, colon-separated, most specific first
    std::string kdeSessionVersion; // KDE_SESSION_VERSION
    std::string kdeFullSession;    // KDE_FULL_SESSION
    std::string desktopSession;    // DESKTOP_SESSION, the last resort
    std::string swaySock;          // SWAYSOCK
    std::string i3Sock;            // I3SOCK (i3 sets it, and sway too)
    std::string hyprlandSignature; // HYPRLAND_INSTANCE_SIGNATURE
    std::string forced;            // MURALO_DESKTOP

    static SessionInfo FromEnvironment();
};

// The wallpaper backend for that session: "x11", "gnome", "cinnamon", "mate", "kde", "xfce",
// "wlroots" or "file". Wayland is looked at first; MURALO_DESKTOP forces a backend (an unknown
// value is logged and ignored).
std::string DetectBackend(const SessionInfo& session);

// The desktop's name when DetectBackend picks "file" only because this Wayland desktop offers no
// way to set the wallpaper that the program knows of; "" when the backend is the desktop's own,
// was forced with MURALO_DESKTOP, or there is no graphical session at all.
std::string UnsupportedDesktop(const SessionInfo& session);

} // namespace muralo::platform
