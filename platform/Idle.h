#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace muralo::platform {

struct SessionInfo;

// Milliseconds from `then` to `now` on a 32-bit millisecond tick counter: right across its wrap, which
// comes every 49.7 days of uptime.
constexpr std::uint32_t TickDifference(std::uint32_t now, std::uint32_t then) {
    return now - then;
}

// Whole seconds since the last input, as the slide show counts them, from two readings of such a counter.
constexpr std::uint32_t IdleSecondsFromTicks(std::uint32_t now, std::uint32_t lastInput) {
    return TickDifference(now, lastInput) / 1000;
}

// The time since the user last touched keyboard or mouse anywhere on the desktop.
class IdleTime {
public:
    virtual ~IdleTime() = default;
    virtual std::string Name() const = 0;
    // Milliseconds since the last input; nothing when the desktop cannot tell right now.
    virtual std::optional<std::uint64_t> IdleMilliseconds() = 0;
};

// Keeps the desktop's own screensaver and screen blanking away while it is held.
class ScreenSaverInhibitor {
public:
    virtual ~ScreenSaverInhibitor() = default;
    // Holding it twice is holding it once. False when no mechanism of this desktop took the request.
    virtual bool Inhibit(const std::string& reason) = 0;
    virtual void Release() = 0;
    virtual bool Inhibited() const = 0;
    // The mechanisms it uses, for log lines ("org.freedesktop.ScreenSaver", "X screen saver").
    virtual std::string Name() const = 0;
};

// The idle source that answers for this session, or nullptr with the reason in `why`:
// - X11: the X screen-saver extension (XScreenSaverQueryInfo), else GNOME's D-Bus idle monitor;
// - Wayland: GNOME's D-Bus idle monitor (org.gnome.Mutter.IdleMonitor). The X counter is never used there,
//   since XWayland sees only the input that reaches X clients.
std::unique_ptr<IdleTime> CreateIdleTime(const SessionInfo& session, std::string* why = nullptr);

// org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus where a service owns the name, and on X11
// also the X screen-saver suspend request (which stops the server's own blanking and DPMS). Never nullptr;
// without any mechanism Inhibit answers false.
std::unique_ptr<ScreenSaverInhibitor> CreateScreenSaverInhibitor(const SessionInfo& session);

} // namespace muralo::platform
