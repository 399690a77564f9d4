#pragma once

#include "app/shell/ClickClassifier.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QMenu;

namespace muralo {

// The program's icon in the notification area (TIcon) with its click sequence. When the desktop has no
// notification area yet (the panel may start after the program at logon) it keeps looking for a while,
// then says so: the program must then be reached through its window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `clockMs` gives the time of a press; `waitMs` is how long a missing notification area is waited for.
    TrayIcon(QMenu* menu, std::function<std::int64_t()> clockMs, int waitMs);
    ~TrayIcon() override;

    // InstanceAction: the picture; the icon shows itself as soon as there is a notification area.
    void SetIcon(const QIcon& icon);
    void Show();
    void Hide();
    bool Visible() const;
    // False once the wait for a notification area has ended without one.
    bool Reachable() const { return !m_gaveUp; }

    // TIconMouseDown for what Qt reported.
    void TIconMouseDown(TrayPress press);
    void TimDelayTimer();
    // pChangeClick's part: the sequence ends, so a double click does not also open the window.
    void EndClickSequence();

    ClickClassifier& Classifier() { return m_clicks; }
    QTimer TimDelay;

Q_SIGNALS:
    // A press of any button: a pending exit is cancelled.
    void pressed();
    // The menu is about to show (also when a StatusNotifierItem host draws it and reports no press).
    void menuOpening();
    // A single click: actShowExecute.
    void showWindowRequested();
    // A double click: the default item "Change wallpaper".
    void changeRequested();
    // No notification area appeared while waiting.
    void unavailable();
    // One appeared after all, after `unavailable`.
    void available();

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    void LookForTray();
    void WatcherChanged(const QString& oldOwner, const QString& newOwner);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    // Who serves the notification area's StatusNotifierWatcher name.
    QDBusServiceWatcher* m_watcherOwner = nullptr;
    ClickClassifier m_clicks;
    std::function<std::int64_t()> m_clockMs;
    QTimer m_lookForTray;
    QElapsedTimer m_waiting;
    int m_waitMs;
    bool m_wanted = false;
    bool m_gaveUp = false;
};

// The protocol Qt speaks with this session's notification area.
TrayProtocol DetectTrayProtocol();

} // namespace muralo
