#include "app/core/ChangeScheduler.h"

#include "app/core/ImagePool.h"
#include "app/core/Settings.h"
#include "app/core/WallpaperApplier.h"
#include "app/sources/WallpaperStorage.h"
#include "log/Trace.h"

#include <QLocale>

namespace muralo {

ChangeScheduler::ChangeScheduler(Settings& settings, ImagePool& pool, WallpaperApplier& applier,
                                 std::function<QDateTime()> now)
    : m_settings(settings), m_pool(pool), m_applier(applier), m_now(std::move(now)) {
    timExit.setSingleShot(true);
    timExit.setInterval(3000);
    TimBackgr.setInterval(5000);
    connect(&TimChange, &QTimer::timeout, this, &ChangeScheduler::TimChangeTimer);
    connect(&timExit, &QTimer::timeout, this, &ChangeScheduler::timExitTimer);
    connect(&TimBackgr, &QTimer::timeout, this, &ChangeScheduler::TimBackgrTimer);
}

bool ChangeScheduler::StartupChangeDue(const std::string& interval, const QDateTime& lastChange, const QDateTime& now) {
    // Calendar days, so that a 23-hour night at a daylight-saving change still counts as one.
    const qint64 days = lastChange.date().daysTo(now.date());
    if (interval == "pEveryStartup")
        return true;
    if (interval == "pEveryDay")
        return days >= 1;
    if (interval == "pEvery3days")
        return days >= 3;
    if (interval == "pEveryWeek")
        return days >= 7;
    return false;
}

void ChangeScheduler::Change() {
    Trace("Change->");
    if (m_closing || m_pool.WStorage()->Count() == 0)
        return;
    // A change that fails is dropped; the next one takes another image. A picture that cannot be decoded is
    // passed over for the pool's next one.
    const QByteArray image = m_pool.Next(m_settings.options().Random);
    WallpaperApplier::Origin origin;
    origin.passedOver = [this](const std::string& undecodable) { m_pool.MarkUndecodable(undecodable); };
    origin.drawAnother = [this] {
        std::string next = m_pool.Next(m_settings.options().Random).toStdString();
        m_pool.Save();
        return next;
    };
    m_applier.SetWallpaper(image.toStdString(), m_applier.GetSettedStyle(), true, WallpaperApplier::OtherMonitors::Draw,
                           {}, std::move(origin));
    m_pool.Save();
    Trace("WStorage saved");
}

void ChangeScheduler::SetInterval() {
    std::int32_t seconds = -1;
    static const char* const order[] = {"pEvery5Sec",      "pEvery1minute", "pEvery5minutes", "pEvery15minutes",
                                        "pEvery30minutes", "pEveryHour",    "pEvery3hours",   "pEvery6Hours",
                                        "pEveryDay",       "pEvery3days",   "pEveryWeek"};
    for (const char* name : order)
        if (m_settings.options().ChangeInterval == name)
            seconds = FindIntervalItem(name)->seconds;
    Trace("SetInterval:" + std::to_string(seconds));
    TimChange.stop();
    TimChange.setInterval(seconds == -1 ? 0 : seconds * 1000);
    if (seconds != -1)
        TimChange.start();
}

void ChangeScheduler::SetLastChangeDate(const QDateTime& when) {
    Trace("SetLastChangeDate:" + QLocale::system().toString(when.date(), QLocale::ShortFormat).toStdString());
    m_settings.SetLastChangeDate(when);
}

void ChangeScheduler::pEvery5SecClick(const std::string& itemName) {
    if (FindIntervalItem(itemName))
        m_settings.options().ChangeInterval = itemName;
    Trace("Change interval");
    SetInterval();
    SetLastChangeDate(Now());
    Q_EMIT intervalChanged();
}

void ChangeScheduler::pChangeClick() {
    Trace("pChangeClick->");
    Change();
    if (!m_closing && m_pool.WStorage()->Count() == 0)
        TellEmptyPool();
    // The change was what the clicks asked for: a double click must not also open the window.
    Q_EMIT clickSequenceEnded();
}

// A change the user asked for and that found nothing says so, where a silent one looks broken. Ticks that
// wait to settle are scanned now.
void ChangeScheduler::TellEmptyPool() {
    if (m_pool.Ticked().CkeckSetChanged)
        m_pool.ScanChecked();
    const bool tray = !TrayReachable || TrayReachable();
    const std::string text =
        !m_pool.WStorage()->Idle()
            ? "No pictures to choose from yet: the ticked folders are still being searched. Try again in a moment."
        : tray ? "No pictures to choose from: tick a folder in the browser window (\"Open...\" in the tray menu)."
               : "No pictures to choose from: tick a folder in the folder tree of the Muralo window.";
    Trace("Change: " + text);
    Q_EMIT message(text);
}

void ChangeScheduler::TimChangeTimer() {
    Trace("TimChangeTimer->", 3);
    if (m_settings.options().Active)
        Change();
}

void ChangeScheduler::timExitTimer() {
    Trace("timExitTimer->");
    // The exit comes after the change: one still on its way is let finish first.
    if (m_applier.Busy()) {
        connect(
            &m_applier, &WallpaperApplier::idle, this, [this] { Q_EMIT exitRequested(); }, Qt::SingleShotConnection);
        return;
    }
    Q_EMIT exitRequested();
}

void ChangeScheduler::TimBackgrTimer() {
    Trace("TimBackgrTimer->", 5);
    // A tick changed while the user works in the window: the rescan waits until the window is left.
    if (m_closing || !m_pool.Ticked().CkeckSetChanged || !BrowserInBackground || !BrowserInBackground())
        return;
    Trace("Scan foreground");
    m_pool.ScanChecked();
}

void ChangeScheduler::StartExitTimer(int milliseconds) {
    timExit.setInterval(milliseconds);
    timExit.start();
}

void ChangeScheduler::StartExitTimerAfterChange(int milliseconds) {
    disconnect(m_exitAfterChange);
    if (!m_applier.Busy()) {
        StartExitTimer(milliseconds);
        return;
    }
    m_exitAfterChange = connect(
        &m_applier, &WallpaperApplier::idle, this, [this, milliseconds] { StartExitTimer(milliseconds); },
        Qt::SingleShotConnection);
}

void ChangeScheduler::StopExitTimer() {
    disconnect(m_exitAfterChange);
    timExit.stop();
}

} // namespace muralo
