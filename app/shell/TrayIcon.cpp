#include "app/shell/TrayIcon.h"

#include "log/Trace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <optional>
#include <utility>

namespace muralo {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// The bus connection Qt serves this program's StatusNotifierItem on: one of its own per tray icon, named
// "org.kde.StatusNotifierItem-<pid>-<n>", n counting every tray icon Qt made in the process (also the
// short-lived ones behind isSystemTrayAvailable, whose connections are closed again at once).
std::optional<QDBusConnection> ItemConnection() {
    constexpr int kMostIcons = 4096;
    const QString prefix = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    for (int n = 1; n <= kMostIcons; ++n) {
        const QDBusConnection connection(prefix + QString::number(n));
        if (connection.isConnected() && connection.objectRegisteredAt(kItemPath))
            return connection;
    }
    return std::nullopt;
}

} // namespace

TrayProtocol DetectTrayProtocol() {
    // Qt's own choice: StatusNotifierItem whenever a watcher is on the session bus, and always off X11.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return TrayProtocol::StatusNotifier;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"))
               ? TrayProtocol::StatusNotifier
               : TrayProtocol::XEmbed;
}

TrayIcon::TrayIcon(QMenu* menu, std::function<std::int64_t()> clockMs, int waitMs)
    : m_clicks(DetectTrayProtocol(), QGuiApplication::styleHints()->mouseDoubleClickInterval()),
      m_clockMs(std::move(clockMs)), m_waitMs(waitMs) {
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setToolTip(QStringLiteral("Muralo v3.0"));
    // Before show(): a StatusNotifierItem host reads the menu when the icon registers.
    m_icon->setContextMenu(menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
    // A StatusNotifierItem host that draws the menu itself sends no activation for the right button, only the
    // menu's AboutToShow over D-Bus, which Qt passes on as the menu's aboutToShow.
    connect(menu, &QMenu::aboutToShow, this, &TrayIcon::menuOpening);

    TimDelay.setInterval(500);
    TimDelay.setSingleShot(true);
    connect(&TimDelay, &QTimer::timeout, this, &TrayIcon::TimDelayTimer);
    m_lookForTray.setInterval(1000);
    connect(&m_lookForTray, &QTimer::timeout, this, &TrayIcon::LookForTray);
    if (m_clicks.Protocol() == TrayProtocol::StatusNotifier && QDBusConnection::sessionBus().isConnected()) {
        m_watcherOwner = new QDBusServiceWatcher(kWatcherService, QDBusConnection::sessionBus(),
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcherOwner, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                    WatcherChanged(oldOwner, newOwner);
                });
    }
    Trace(std::string("Tray protocol: ") +
          (m_clicks.Protocol() == TrayProtocol::StatusNotifier ? "StatusNotifierItem" : "XEmbed"));
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::SetIcon(const QIcon& icon) {
    m_icon->setIcon(icon);
}

void TrayIcon::Show() {
    m_wanted = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_icon->show();
        return;
    }
    Trace("No notification area yet: waiting for one");
    m_waiting.start();
    m_lookForTray.start();
    if (m_waitMs <= 0)
        LookForTray();
}

void TrayIcon::LookForTray() {
    if (!m_wanted) {
        m_lookForTray.stop();
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_lookForTray.stop();
        Trace("Notification area found");
        m_icon->show();
        if (std::exchange(m_gaveUp, false))
            Q_EMIT available();
        return;
    }
    if (!m_gaveUp && m_waiting.elapsed() >= m_waitMs) {
        m_gaveUp = true;
        Trace("No notification area on this desktop: the main window stands in for the tray icon");
        Q_EMIT unavailable();
    }
    // Looking goes on: a panel started later still gets the icon.
}

// Qt registers its item again when a watcher appears where there was none. Two panels that both serve the
// name (swaybar and waybar) hand it over directly when one of them restarts: the new owner's list is empty and
// Qt is not told, so the program registers its item itself, as Qt does, from Qt's own connection.
void TrayIcon::WatcherChanged(const QString& oldOwner, const QString& newOwner) {
    if (oldOwner.isEmpty() || newOwner.isEmpty() || !m_wanted || !m_icon->isVisible())
        return;
    const std::optional<QDBusConnection> connection = ItemConnection();
    if (!connection) {
        Trace("The notification area changed hands; the icon's bus connection was not found to register again");
        return;
    }
    Trace("The notification area changed hands: the icon registers again");
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << connection->baseService();
    auto* reply = new QDBusPendingCallWatcher(connection->asyncCall(call), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError())
            Trace("The icon was not registered again: " + done->error().message().toStdString());
    });
}

void TrayIcon::Hide() {
    m_wanted = false;
    m_lookForTray.stop();
    m_icon->hide();
}

bool TrayIcon::Visible() const {
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        TIconMouseDown(TrayPress::Trigger);
        break;
    case QSystemTrayIcon::DoubleClick:
        TIconMouseDown(TrayPress::DoubleClick);
        break;
    case QSystemTrayIcon::Context:
        TIconMouseDown(TrayPress::Context);
        break;
    case QSystemTrayIcon::MiddleClick:
        TIconMouseDown(TrayPress::Middle);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TrayIcon::TIconMouseDown(TrayPress press) {
    Trace("TIconMouseDown->");
    const ClickClassifier::Outcome out = m_clicks.Press(press, m_clockMs());
    if (out.startDelay && !TimDelay.isActive())
        TimDelay.start();
    if (out.stopExit)
        Q_EMIT pressed();
    if (out.change)
        Q_EMIT changeRequested();
}

void TrayIcon::TimDelayTimer() {
    Trace("TimDelayTimer->");
    TimDelay.stop();
    Trace("TimDelayTimer");
    if (m_clicks.DelayElapsed())
        Q_EMIT showWindowRequested();
    else
        Trace("ChngDblClk");
}

void TrayIcon::EndClickSequence() {
    TimDelay.stop();
    m_clicks.EndSequence();
}

} // namespace muralo
