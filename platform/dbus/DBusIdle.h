#pragma once

#include "platform/Idle.h"

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>

namespace muralo::platform {

// GNOME's idle monitor (Mutter, on X11 and Wayland): GetIdletime in milliseconds.
class MutterIdleTime : public IdleTime {
public:
    explicit MutterIdleTime(QDBusConnection bus);
    // Whether a service owns the monitor's name on the bus.
    static bool Present(const QDBusConnection& bus);
    // The same without waiting: `done` gets the answer once, later, on `context`'s thread.
    static void PresentAsync(const QDBusConnection& bus, QObject* context, std::function<void(bool)> done);

    std::string Name() const override { return "org.gnome.Mutter.IdleMonitor"; }
    std::optional<std::uint64_t> IdleMilliseconds() override;
    void IdleMillisecondsAsync(QObject* context, IdleDone done) override;

private:
    QDBusConnection m_bus;
};

// org.freedesktop.ScreenSaver Inhibit/UnInhibit (KDE, GNOME's proxy, XFCE, MATE, Cinnamon). The desktop
// also drops the inhibition when the program leaves the bus, so a crash cannot leave it standing. Every call
// is asynchronous and addresses the name afresh, so a service started after the program is reached; a release
// asked for before the cookie came back is carried out when it comes, also after the inhibitor is gone (code
// that holds one in a module keeps the module loaded).
class FreedesktopInhibitor : public ScreenSaverInhibitor {
public:
    explicit FreedesktopInhibitor(QDBusConnection bus);
    ~FreedesktopInhibitor() override;
    static bool Present(const QDBusConnection& bus);

    // False only without a session bus; a service that is missing or refuses is logged when it answers.
    bool Inhibit(const std::string& reason, QWindow* window = nullptr) override;
    void Release() override;
    // Asked for, not refused and not released; the answer may still be on its way.
    bool Inhibited() const override;
    std::string Name() const override { return "org.freedesktop.ScreenSaver"; }

private:
    struct Request;
    QDBusConnection m_bus;
    std::shared_ptr<Request> m_request;
};

} // namespace muralo::platform
