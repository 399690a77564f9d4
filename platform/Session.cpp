/*
 * Picks the wallpaper backend from environment variables. FromEnvironment copies the variables
 * into a SessionInfo. Choose then tries, in order, a forced MURALO_DESKTOP value, a desktop
 * recognised from XDG_CURRENT_DESKTOP, the KDE variables or DESKTOP_SESSION, and finally the kind
 * of display (Wayland, X11 or none). DetectBackend and UnsupportedDesktop run that same choice:
 * the first logs and keeps the backend, the second stays silent and keeps only the name of an
 * unrecognised Wayland desktop.
 */
#include "platform/Session.h"

#include "log/Trace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace muralo::platform {

namespace {

// An unset variable and an empty one both give "", so nothing downstream can tell them apart.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string Lower(std::string text) {
    // Each byte goes through unsigned char first, because passing a negative char to tolower is
    // undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits on ':' in order, dropping empty pieces and lowercasing the rest. "ubuntu::GNOME" gives
// {"ubuntu", "gnome"}, and "" gives no names at all.
std::vector<std::string> DesktopNames(const std::string& currentDesktop) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    // The condition is <= rather than < so the piece after the last colon is still read. For "a:"
    // the final pass reads the empty piece at the end, which is then dropped.
    while (start <= currentDesktop.size()) {
        const auto end = currentDesktop.find(':', start);
        const auto piece = currentDesktop.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            names.push_back(Lower(piece));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

// Maps one desktop name (XDG_CURRENT_DESKTOP component or DESKTOP_SESSION) to a backend.
std::string BackendForDesktopName(const std::string& name) {
    // Entries are matched exactly against names that are already lowercased; any name not listed
    // here maps to "".
    static const std::array<std::pair<std::string_view, std::string_view>, 15> table{{
        {"gnome", "gnome"},
        {"gnome-classic", "gnome"},
        {"gnome-flashback", "gnome"},
        {"unity", "gnome"},
        {"budgie", "gnome"},
        {"budgie-desktop", "gnome"},
        {"x-cinnamon", "cinnamon"},
        {"cinnamon", "cinnamon"},
        {"mate", "mate"},
        {"kde", "kde"},
        {"plasma", "kde"},
        {"plasmawayland", "kde"},
        {"xfce", "xfce"},
        {"sway", "wlroots"},
        {"hyprland", "wlroots"},
    }};
    for (const auto& [desktop, backend] : table) {
        if (name == desktop)
            return std::string(backend);
    }
    return {};
}

std::string KnownDesktop(const SessionInfo& session) {
    // The first component that has a backend wins, so "ubuntu:GNOME" maps to "gnome" through its
    // second part.
    for (const auto& name : DesktopNames(session.currentDesktop)) {
        auto backend = BackendForDesktopName(name);
        if (!backend.empty())
            return backend;
    }
    // The KDE variables come before DESKTOP_SESSION. Any non-empty KDE_SESSION_VERSION counts, and
    // so does KDE_FULL_SESSION equal to "true" in any letter case.
    if (!session.kdeSessionVersion.empty() || Lower(session.kdeFullSession) == "true")
        return "kde";
    return BackendForDesktopName(Lower(session.desktopSession));
}

bool IsKnownBackend(const std::string& name) {
    static const std::array<std::string_view, 8> names{"x11", "gnome", "cinnamon", "mate",
                                                       "kde", "xfce",  "wlroots",  "file"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

SessionInfo SessionInfo::FromEnvironment() {
    SessionInfo info;
    info.waylandDisplay = Env("WAYLAND_DISPLAY");
    info.display = Env("DISPLAY");
    info.sessionType = Env("XDG_SESSION_TYPE");
    info.currentDesktop = Env("XDG_CURRENT_DESKTOP");
    info.kdeSessionVersion = Env("KDE_SESSION_VERSION");
    info.kdeFullSession = Env("KDE_FULL_SESSION");
    info.desktopSession = Env("DESKTOP_SESSION");
    info.swaySock = Env("SWAYSOCK");
    info.i3Sock = Env("I3SOCK");
    info.hyprlandSignature = Env("HYPRLAND_INSTANCE_SIGNATURE");
    info.forced = Env("MURALO_DESKTOP");
    return info;
}

namespace {

struct Choice {
    std::string backend;
    std::string unsupported; // the desktop's name when "file" is only a fallback for it
};

Choice Choose(const SessionInfo& session, bool log) {
    if (!session.forced.empty()) {
        // The forced value is compared lowercased, so "KDE" forces "kde", and "x11" and "file" can
        // be forced too. An unknown value falls through to normal detection.
        const auto forced = Lower(session.forced);
        if (IsKnownBackend(forced))
            return {forced, {}};
        if (log)
            Trace("MURALO_DESKTOP names no known desktop: " + session.forced);
    }

    const auto desktop = KnownDesktop(session);
    // WAYLAND_DISPLAY or a "wayland" session type makes this a Wayland session even when DISPLAY
    // is also set.
    const bool wayland = !session.waylandDisplay.empty() || Lower(session.sessionType) == "wayland";
    if (wayland) {
        // Under Wayland every X11 mechanism reaches only XWayland, so the root pixmap is no option.
        if (!desktop.empty())
            return {desktop, {}};
        // A sway or Hyprland variable selects wlroots even when none of the desktop names was
        // recognised.
        if (!session.swaySock.empty() || !session.hyprlandSignature.empty())
            return {"wlroots", {}};
        if (log)
            Trace("Wayland desktop not recognised (" + session.currentDesktop + "), the wallpaper is only written");
        // The name reported is the raw XDG_CURRENT_DESKTOP, not lowercased, else DESKTOP_SESSION,
        // else a fixed placeholder.
        std::string name = !session.currentDesktop.empty() ? session.currentDesktop : session.desktopSession;
        return {"file", name.empty() ? "unnamed Wayland desktop" : name};
    }
    if (!session.display.empty()) {
        // sway and Hyprland are Wayland-only; seen from an X11 session they are a stale variable.
        if (!desktop.empty() && desktop != "wlroots")
            return {desktop, {}};
        // In X11, an unrecognised desktop, or one that only maps to wlroots, gets the root-window
        // backend.
        return {"x11", {}};
    }
    // With no display at all the backend is "file" with no unsupported name, so UnsupportedDesktop
    // returns "".
    return {"file", {}};
}

} // namespace

std::string DetectBackend(const SessionInfo& session) {
    return Choose(session, true).backend;
}

std::string UnsupportedDesktop(const SessionInfo& session) {
    // Logging is off here so that asking for the name does not repeat the trace DetectBackend
    // already wrote.
    return Choose(session, false).unsupported;
}

} // namespace muralo::platform
