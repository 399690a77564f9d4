// A stand-in for a desktop panel's org.kde.StatusNotifierWatcher on a private session bus: it accepts
// the items that register, says so on standard output ("registered <service> <path>"), and clicks the
// last one when asked on standard input ("activate <count>": that many Activate calls in a row; "menu": the
// AboutToShow a host sends before it draws the item's menu itself, answered "menu <reply>"). With "--queue" it
// waits in line for the name, as a second panel does ("queued"), and says "ready" once the name passes to it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    QStringList RegisteredStatusNotifierItems() const { return m_items; }
    int ProtocolVersion() const { return 0; }

    // Clicks the last item registered.
    void Activate(int count) {
        for (int i = 0; i < count; ++i) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                m_service, m_path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
            call << 10 << 10;
            QDBusConnection::sessionBus().send(call);
        }
        std::printf("sent %d\n", count);
        std::fflush(stdout);
    }

    // As a host opens the menu it draws: the item names its menu object, which is told it is about to show.
    void OpenMenu() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            m_service, m_path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage menu = QDBusConnection::sessionBus().call(get);
        const QString path =
            menu.arguments().isEmpty()
                ? QString()
                : qvariant_cast<QDBusVariant>(menu.arguments().front()).variant().value<QDBusObjectPath>().path();
        QDBusMessage show = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("AboutToShow"));
        show << 0;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(show);
        std::printf("menu %s %s\n", qPrintable(path),
                    reply.type() == QDBusMessage::ReplyMessage ? "answered" : qPrintable(reply.errorMessage()));
        std::fflush(stdout);
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // Items name either their bus name or, as some toolkits do, only their object path.
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            m_service = message().service();
            m_path = serviceOrPath;
        } else {
            m_service = serviceOrPath;
            m_path = QStringLiteral("/StatusNotifierItem");
        }
        m_items << m_service + m_path;
        Q_EMIT StatusNotifierItemRegistered(m_service + m_path);
        std::printf("registered %s %s\n", qPrintable(m_service), qPrintable(m_path));
        std::fflush(stdout);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
    QString m_service, m_path;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    const QString name = QStringLiteral("org.kde.StatusNotifierWatcher");
    const bool queue = app.arguments().contains(QStringLiteral("--queue"));
    QDBusServiceWatcher owner(name, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&owner, &QDBusServiceWatcher::serviceOwnerChanged, &app,
                     [&bus](const QString&, const QString&, const QString& newOwner) {
                         if (newOwner == bus.baseService()) {
                             std::printf("ready\n");
                             std::fflush(stdout);
                         }
                     });
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.interface()
             ->registerService(name, queue ? QDBusConnectionInterface::QueueService
                                           : QDBusConnectionInterface::DontQueueService)
             .isValid()) {
        std::fprintf(stderr, "no session bus to serve on\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            if (words.size() == 2 && words[0] == "activate")
                watcher.Activate(words[1].toInt());
            if (words.size() == 1 && words[0] == "menu")
                watcher.OpenMenu();
        }
    });
    std::printf(bus.interface()->serviceOwner(name).value() == bus.baseService() ? "ready\n" : "queued\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeStatusNotifierWatcher.moc"
