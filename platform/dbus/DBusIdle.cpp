#include "platform/dbus/DBusIdle.h"

#include "log/Trace.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

namespace muralo::platform {

namespace {

// Idle polling runs on the GUI thread twice a second: a desktop that hangs must not freeze the program.
constexpr int kCallTimeoutMs = 300;

bool HasOwner(const QDBusConnection& bus, const QString& name) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

const QString kMutterService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

MutterIdleTime::MutterIdleTime(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool MutterIdleTime::Present(const QDBusConnection& bus) {
    return HasOwner(bus, kMutterService);
}

std::optional<std::uint64_t> MutterIdleTime::IdleMilliseconds() {
    auto call = QDBusMessage::createMethodCall(kMutterService, QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                               kMutterService, QStringLiteral("GetIdletime"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qulonglong ms = reply.arguments().constFirst().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(ms) : std::nullopt;
}

FreedesktopInhibitor::FreedesktopInhibitor(QDBusConnection bus) : m_bus(std::move(bus)) {}

FreedesktopInhibitor::~FreedesktopInhibitor() {
    Release();
}

bool FreedesktopInhibitor::Present(const QDBusConnection& bus) {
    return HasOwner(bus, kScreenSaverService);
}

bool FreedesktopInhibitor::Inhibit(const std::string& reason) {
    if (m_held)
        return true;
    auto call = QDBusMessage::createMethodCall(kScreenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                               kScreenSaverService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Muralo") << QString::fromStdString(reason);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Trace("org.freedesktop.ScreenSaver refused to inhibit: " + reply.errorMessage().toStdString());
        return false;
    }
    m_cookie = reply.arguments().constFirst().toUInt();
    m_held = true;
    return true;
}

void FreedesktopInhibitor::Release() {
    if (!m_held)
        return;
    m_held = false;
    auto call = QDBusMessage::createMethodCall(kScreenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                               kScreenSaverService, QStringLiteral("UnInhibit"));
    call << m_cookie;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        Trace("org.freedesktop.ScreenSaver did not take the release: " + reply.errorMessage().toStdString());
}

} // namespace muralo::platform
