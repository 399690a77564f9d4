/*
 * Queries two session-bus services: GNOME's idle monitor for the time since the last input, and
 * org.freedesktop.ScreenSaver to hold off the screen saver. The blocking idle read waits at most
 * kCallTimeoutMs. The asynchronous paths go through CallAsync, whose watcher belongs to the
 * caller's context, so a reply that comes after that object is gone is dropped. Each Inhibit makes
 * one shared Request, held by both the reply's lambda and Release, so whichever of the reply and
 * the release comes second sends UnInhibit with the cookie.
 */
#include "platform/dbus/DBusIdle.h"

#include "log/Trace.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QVariant>

namespace muralo::platform {

namespace {

// Idle polling runs on the GUI thread twice a second: a desktop that hangs must not freeze the program.
constexpr int kCallTimeoutMs = 300;

// Gives false without a connection or bus interface, and also when the query itself fails, so a
// bus that does not answer reads as no service.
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

namespace {

QDBusMessage IdletimeCall() {
    return QDBusMessage::createMethodCall(kMutterService, QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                          kMutterService, QStringLiteral("GetIdletime"));
}

// An error reply, an empty reply, or a first argument that does not convert to an unsigned number
// all give nullopt, so callers cannot tell a failed call from an unreadable answer.
std::optional<std::uint64_t> ReadIdletime(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qulonglong ms = reply.arguments().constFirst().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(ms) : std::nullopt;
}

// Runs `call` and hands its reply to `done` once, later, on `context`'s thread; nothing once `context` is gone.
void CallAsync(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> done) {
    // A call that fails at once is still announced through the event loop.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        // deleteLater only frees the watcher once control is back in the event loop, so its reply
        // is still readable for done below.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

} // namespace

// Asks the bus daemon itself; an error or timeout reports false, the same as no owner.
void MutterIdleTime::PresentAsync(const QDBusConnection& bus, QObject* context, std::function<void(bool)> done) {
    auto call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kMutterService;
    CallAsync(bus, call, context, [done = std::move(done)](const QDBusMessage& reply) {
        done(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
             reply.arguments().constFirst().toBool());
    });
}

// Blocks the calling thread for at most kCallTimeoutMs.
std::optional<std::uint64_t> MutterIdleTime::IdleMilliseconds() {
    return ReadIdletime(m_bus.call(IdletimeCall(), QDBus::Block, kCallTimeoutMs));
}

void MutterIdleTime::IdleMillisecondsAsync(QObject* context, IdleDone done) {
    CallAsync(m_bus, IdletimeCall(), context,
              [done = std::move(done)](const QDBusMessage& reply) { done(ReadIdletime(reply)); });
}

// One Inhibit call and what became of it. The watcher's answer may come after the inhibitor is gone: it then
// only releases the cookie.
struct FreedesktopInhibitor::Request {
    // cookie is meaningful only once granted is set; granted and refused are set only by the
    // reply's lambda, released only by Release.
    quint32 cookie = 0;
    bool granted = false;
    bool refused = false;
    bool released = false;
};

namespace {

QDBusMessage ScreenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(kScreenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          kScreenSaverService, method);
}

void UnInhibit(const QDBusConnection& bus, quint32 cookie) {
    auto call = ScreenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    // The watcher has no parent and deletes itself when the answer comes, so the release still
    // goes out after the inhibitor is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
        watcher->deleteLater();
        if (watcher->isError())
            Trace("org.freedesktop.ScreenSaver did not take the release: " + watcher->error().message().toStdString());
    });
}

} // namespace

FreedesktopInhibitor::FreedesktopInhibitor(QDBusConnection bus) : m_bus(std::move(bus)) {}

FreedesktopInhibitor::~FreedesktopInhibitor() {
    Release();
}

bool FreedesktopInhibitor::Present(const QDBusConnection& bus) {
    return HasOwner(bus, kScreenSaverService);
}

// While a request is held, even a refused one, a further call returns true and sends nothing; only
// Release clears it. The window is not used.
bool FreedesktopInhibitor::Inhibit(const std::string& reason, QWindow*) {
    if (m_request)
        return true;
    if (!m_bus.isConnected())
        return false;
    auto call = ScreenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Muralo") << QString::fromStdString(reason);
    auto request = std::make_shared<Request>();
    m_request = request;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs));
    // The lambda keeps the Request and a copy of the bus, and the watcher is its own context, so
    // the reply is handled even after this inhibitor is gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, request, bus = m_bus] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            request->refused = true;
            Trace("org.freedesktop.ScreenSaver did not inhibit: " + reply.errorMessage().toStdString(), 1);
            return;
        }
        request->cookie = reply.arguments().constFirst().toUInt();
        request->granted = true;
        // If Release came first, it saw granted false and sent nothing, so the release is sent
        // here once the cookie is known.
        if (request->released)
            UnInhibit(bus, request->cookie);
    });
    return true;
}

bool FreedesktopInhibitor::Inhibited() const {
    // True from Inhibit until Release or a refusal, including while the answer is still on its
    // way.
    return m_request && !m_request->refused;
}

void FreedesktopInhibitor::Release() {
    if (!m_request)
        return;
    // Moving out empties m_request, so a second Release or the destructor does nothing, and a
    // later Inhibit sends a new request.
    const auto request = std::move(m_request);
    request->released = true;
    if (request->granted)
        UnInhibit(m_bus, request->cookie);
}

} // namespace muralo::platform
