#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QWindow;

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
    // The same without waiting: `done` gets it once, later, on `context`'s thread; not at all once `context`
    // is gone. The default asks IdleMilliseconds, which answers at once where the counter is at hand (the X
    // server's extension, the compositor's notifications); a source that asks over D-Bus does not wait.
    using IdleDone = std::function<void(std::optional<std::uint64_t>)>;
    virtual void IdleMillisecondsAsync(QObject* context, IdleDone done);

    // A source that learns only after asking whether the desktop can tell idle time at all (a Wayland
    // compositor lists its protocols in reply to a request) calls `missing` once, on the GUI thread, with the
    // reason when it cannot; the others never do.
    virtual void WhenMissing(std::function<void(const std::string& why)> missing) { (void)missing; }

    // The program holds the desktop's idle off (true) or no longer (false). Wayland compositors stop counting
    // while an inhibitor is held and report the user as back when one is taken, so a source that hears it from
    // them answers nothing in between and counts from the release.
    virtual void HeldOff(bool held) { (void)held; }
};

// Keeps the desktop's own screensaver and screen blanking away while it is held.
class ScreenSaverInhibitor {
public:
    virtual ~ScreenSaverInhibitor() = default;
    // Holding it twice is holding it once. `window` is the one on screen meanwhile, for desktops that tie the
    // request to a surface (Wayland's idle inhibitor); it must outlive the hold. False when this desktop has no
    // mechanism to ask; an answer that comes later and refuses is logged.
    virtual bool Inhibit(const std::string& reason, QWindow* window = nullptr) = 0;
    virtual void Release() = 0;
    virtual bool Inhibited() const = 0;
    // The mechanisms it uses, for log lines ("org.freedesktop.ScreenSaver", "X screen saver").
    virtual std::string Name() const = 0;
};

// The idle source that answers for this session, or nullptr with the reason in `why`:
// - X11: the X screen-saver extension (XScreenSaverQueryInfo), else GNOME's D-Bus idle monitor;
// - Wayland: GNOME's D-Bus idle monitor (org.gnome.Mutter.IdleMonitor), else the compositor's idle
//   notifications (ext-idle-notify-v1, else org_kde_kwin_idle) on a connection of the source's own; whether the
//   compositor offers them is known only later (WhenMissing). The X counter is never used there, since
//   XWayland sees only the input that reaches X clients.
std::unique_ptr<IdleTime> CreateIdleTime(const SessionInfo& session, std::string* why = nullptr);

// org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus (asked afresh at each Inhibit, so a service
// started later is reached), on X11 also the X screen-saver suspend request (which stops the server's own
// blanking and DPMS), and on Wayland an idle inhibitor on the window's surface where the compositor offers one.
// Never nullptr; without any mechanism Inhibit answers false.
std::unique_ptr<ScreenSaverInhibitor> CreateScreenSaverInhibitor(const SessionInfo& session);

} // namespace muralo::platform
