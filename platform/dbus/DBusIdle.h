#pragma once

#include "platform/Idle.h"

#include <QDBusConnection>
#include <QString>

namespace muralo::platform {

// GNOME's idle monitor (Mutter, on X11 and Wayland): GetIdletime in milliseconds.
class MutterIdleTime : public IdleTime {
public:
    explicit MutterIdleTime(QDBusConnection bus);
    // Whether a service owns the monitor's name on the bus.
    static bool Present(const QDBusConnection& bus);

    std::string Name() const override { return "org.gnome.Mutter.IdleMonitor"; }
    std::optional<std::uint64_t> IdleMilliseconds() override;

private:
    QDBusConnection m_bus;
};

// org.freedesktop.ScreenSaver Inhibit/UnInhibit (KDE, GNOME's proxy, XFCE, MATE, Cinnamon). The desktop
// also drops the inhibition when the program leaves the bus, so a crash cannot leave it standing.
class FreedesktopInhibitor : public ScreenSaverInhibitor {
public:
    explicit FreedesktopInhibitor(QDBusConnection bus);
    ~FreedesktopInhibitor() override;
    static bool Present(const QDBusConnection& bus);

    bool Inhibit(const std::string& reason) override;
    void Release() override;
    bool Inhibited() const override { return m_held; }
    std::string Name() const override { return "org.freedesktop.ScreenSaver"; }

private:
    QDBusConnection m_bus;
    quint32 m_cookie = 0;
    bool m_held = false;
};

} // namespace muralo::platform
