/*
 * Picks how the program learns the user's idle time and how it holds off the screensaver, going by
 * the session's display variables. For idle time it tries X11 on a non-Wayland session with a
 * display, then GNOME's Mutter idle monitor over D-Bus, then Wayland's idle notifications, and
 * returns nullptr with a reason when none answers. The inhibitor gathers every mechanism that
 * applies (freedesktop over D-Bus, X11 screensaver suspension, a surface inhibitor) behind one
 * object that passes each call to all of them.
 */
#include "platform/Idle.h"

#include "platform/Session.h"
#include "platform/dbus/DBusIdle.h"
#include "platform/wayland/WaylandIdle.h"
#include "platform/x11/X11Idle.h"

#include <QObject>
#include <algorithm>
#include <cctype>
#include <vector>

namespace muralo::platform {

namespace {

bool IsWayland(const SessionInfo& session) {
    std::string type = session.sessionType;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Wayland when a Wayland display is set or the session type says so in any case, so an X
    // display that sits beside a Wayland one does not make the session count as X11.
    return !session.waylandDisplay.empty() || type == "wayland";
}

// Every mechanism that took the request; the desktop's screensaver and the X server's blanking are separate
// things on X11, so both are asked.
class CombinedInhibitor : public ScreenSaverInhibitor {
public:
    explicit CombinedInhibitor(std::vector<std::unique_ptr<ScreenSaverInhibitor>> parts) : m_parts(std::move(parts)) {}
    // Releasing on destruction means no part keeps holding the screensaver off after the inhibitor
    // is gone.
    ~CombinedInhibitor() override { Release(); }

    bool Inhibit(const std::string& reason, QWindow* window) override {
        bool any = false;
        for (auto& part : m_parts)
            any = part->Inhibit(reason, window) || any;
        return any;
    }
    void Release() override {
        for (auto& part : m_parts)
            part->Release();
    }
    bool Inhibited() const override {
        return std::any_of(m_parts.begin(), m_parts.end(), [](const auto& part) { return part->Inhibited(); });
    }
    std::string Name() const override {
        std::string name;
        for (const auto& part : m_parts)
            name += (name.empty() ? "" : " + ") + part->Name();
        // Parts joined with " + ", such as "A + B"; "none" when no mechanism applied.
        return name.empty() ? "none" : name;
    }

private:
    std::vector<std::unique_ptr<ScreenSaverInhibitor>> m_parts;
};

} // namespace

void IdleTime::IdleMillisecondsAsync(QObject* context, IdleDone done) {
    // IdleMilliseconds runs at once, in the lambda's capture on the calling thread; only `done` is
    // queued to `context`'s event loop, so it never runs inside this call.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), idle = IdleMilliseconds()] { done(idle); }, Qt::QueuedConnection);
}

std::unique_ptr<IdleTime> CreateIdleTime(const SessionInfo& session, std::string* why) {
    std::string reason;
    const bool wayland = IsWayland(session);
    if (!wayland && !session.display.empty()) {
        if (auto x11 = X11IdleTime::Open(session.display, &reason))
            return x11;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked on X11 and Wayland alike, once X11 has not answered.
    if (MutterIdleTime::Present(bus))
        return std::make_unique<MutterIdleTime>(bus);
    if (wayland) {
        if (auto notifications = WaylandIdleTime::Connect(session.waylandDisplay, &reason))
            return notifications;
    }
    // `reason` holds the last failure that X11 or Wayland reported, and the text names the service
    // that was also missing.
    if (why) {
        if (wayland)
            *why = reason + ", and GNOME's idle monitor (org.gnome.Mutter.IdleMonitor) is not running";
        else if (session.display.empty())
            *why = "there is no graphical session";
        else
            *why = reason + ", and no D-Bus idle monitor is running";
    }
    return nullptr;
}

std::unique_ptr<ScreenSaverInhibitor> CreateScreenSaverInhibitor(const SessionInfo& session) {
    std::vector<std::unique_ptr<ScreenSaverInhibitor>> parts;
    // Asked at each hold whether a service owns the name: a desktop's screensaver may start after the program.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        parts.push_back(std::make_unique<FreedesktopInhibitor>(bus));
    if (!IsWayland(session) && !session.display.empty())
        parts.push_back(std::make_unique<X11ScreenSaverSuspend>(session.display));
    // Added only when CreateSurfaceInhibitor returns one.
    if (auto surface = CreateSurfaceInhibitor())
        parts.push_back(std::move(surface));
    return std::make_unique<CombinedInhibitor>(std::move(parts));
}

} // namespace muralo::platform
