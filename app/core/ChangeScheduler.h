#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

namespace muralo {

class ImagePool;
class Settings;
class WallpaperApplier;

// When the wallpaper changes by itself, and one change: the start-up rule, the periodic timer,
// the exit after a change and the slow background timer.
class ChangeScheduler : public QObject {
    Q_OBJECT
public:
    ChangeScheduler(Settings& settings, ImagePool& pool, WallpaperApplier& applier, std::function<QDateTime()> now);

    // Whether the start-up change is due for these choices: calendar days since the last change.
    static bool StartupChangeDue(const std::string& interval, const QDateTime& lastChange, const QDateTime& now);

    void Change();
    void SetInterval();
    void SetLastChangeDate(const QDateTime& when);
    void pEvery5SecClick(const std::string& itemName);
    void pChangeClick();
    void TimChangeTimer();
    void timExitTimer();
    void TimBackgrTimer();
    // Arms timExit; the program closes on its first tick.
    void StartExitTimer(int milliseconds);
    // Arms timExit once the change on its way (if any) has ended, so that the time counts from the picture on
    // the desktop.
    void StartExitTimerAfterChange(int milliseconds);
    // A pending exit is called off, also one still waiting for its change to end.
    void StopExitTimer();
    // No change starts any more: the program is closing.
    void SetClosing() { m_closing = true; }
    bool Closing() const { return m_closing; }

    // Whether the browser window is shown but not the foreground window; the background rescan waits for it.
    std::function<bool()> BrowserInBackground;
    // Whether the program has its icon in a notification area; without one the window stands in for it, and
    // what the user is told names what is there. Unset: it has.
    std::function<bool()> TrayReachable;

    QTimer TimChange;
    QTimer timExit;
    QTimer TimBackgr;

Q_SIGNALS:
    void exitRequested();
    void intervalChanged();
    // A change from the menu (or a double click) ends the tray icon's click sequence.
    void clickSequenceEnded();
    // Something the user must be told.
    void message(const std::string& text);

private:
    QDateTime Now() const { return m_now(); }
    void TellEmptyPool();

    Settings& m_settings;
    ImagePool& m_pool;
    WallpaperApplier& m_applier;
    std::function<QDateTime()> m_now;
    bool m_closing = false;
    QMetaObject::Connection m_exitAfterChange;
};

} // namespace muralo
