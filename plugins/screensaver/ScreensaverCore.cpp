/*
 * Runs the screensaver: it reads kSection of muralo.ini in the install path, polls the idle time
 * on m_poll, and starts a show when the idle time reaches activTime. m_next then changes the
 * picture every interval. Pictures come from the program's list, reloaded when its stamp changes,
 * or from a folder scan run on the idle pool whose result is posted through a mailbox bound to
 * m_context. Services are made at first use. Setters update m_settings and then write their key,
 * logging a failed write. CloseShow undoes the timers, inhibitor and idle hold that StartShow set.
 */
#include "plugins/screensaver/ScreensaverCore.h"

#include "plugins/Worker.h"
#include "plugins/screensaver/PictureSource.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <climits>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcSaverCore, "muralo.screensaver")

namespace muralo::screensaver {

namespace {

// A zero or negative interval would spin the GUI thread; the show changes at most once a second.
constexpr std::int64_t kMinIntervalMs = 1000;

// Size and change time, to see whether a file changed since it was read; "" when it is missing.
std::string FileStamp(const std::string& path) {
    // The stamp joins size, seconds and nanoseconds of the change time. A rewrite that changes
    // either one changes the stamp, and a file missing both times compares equal as "".
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

} // namespace

ScreensaverCore::ScreensaverCore(std::string installPath, std::function<ScreensaverServices()> makeServices,
                                 bool canShow)
    : m_installPath(std::move(installPath)), m_ini(m_installPath + "muralo.ini"),
      m_makeServices(std::move(makeServices)), m_canShow(canShow), m_scanDelivery(tasks::Mailbox::For(&m_context)) {
    // m_next starts from the default settings' interval until Activate reads the real one.
    m_poll.setInterval(kPollMs);
    m_next.setInterval(IntervalMs());
    QObject::connect(&m_poll, &QTimer::timeout, &m_context, [this] { Poll(); });
    QObject::connect(&m_next, &QTimer::timeout, &m_context, [this] { NextPicture(); });
}

// The show is closed first so the inhibitor and idle hold are released. The scan is cancelled so
// its pending delivery goes to a closed mailbox, not this object.
ScreensaverCore::~ScreensaverCore() {
    if (m_showing)
        CloseShow();
    CancelScan();
    if (m_heldOnce || m_scannedOnce)
        plugins::KeepModuleLoaded();
}

// The services are built once. Without a factory they are default-constructed. A missing idle
// source is reported at once, and otherwise it is told to report one later.
ScreensaverServices& ScreensaverCore::Services() {
    if (!m_services) {
        m_services = m_makeServices ? m_makeServices() : ScreensaverServices();
        if (!m_services->idle)
            NoteIdleMissing(m_services->idleMissing);
        else
            m_services->idle->WhenMissing([this](const std::string& why) { NoteIdleMissing(why); });
    }
    return *m_services;
}

void ScreensaverCore::NoteIdleMissing(const std::string& why) {
    m_idleMissing = why;
    qCWarning(lcSaverCore, "Screensaver: no idle time on this desktop: %s", why.c_str());
    if (OnIdleMissing)
        OnIdleMissing(why);
}

void ScreensaverCore::Write(const char* key, const std::string& value) {
    try {
        m_ini.WriteString(kSection, key, value);
    } catch (const std::exception& e) {
        qCWarning(lcSaverCore, "Screensaver: setting %s not saved: %s", key, e.what());
    }
}

void ScreensaverCore::Activate() {
    ScreensaverSettings s;
    // Each key that is missing keeps the ScreensaverSettings default.
    s.active = m_ini.ReadBool(kSection, "Active", s.active);
    s.subFolders = m_ini.ReadBool(kSection, "Subfolders", s.subFolders);
    s.selFromCurrentFolder = m_ini.ReadBool(kSection, "SelFromCurrentFolder", s.selFromCurrentFolder);
    s.activTime = m_ini.ReadInteger(kSection, "ActivTime", s.activTime);
    s.interval = m_ini.ReadInteger(kSection, "Interval", s.interval);
    s.folder = m_ini.ReadString(kSection, "Folder", s.folder);
    m_settings = s;
    m_next.setInterval(IntervalMs());
    // Without a window to show there is nothing to poll for nor pictures to gather.
    if (!m_canShow)
        return;
    if (m_settings.active)
        m_poll.start();
    else
        m_poll.stop();
    // With the program's list as the source the list replaces a scan at once: skip the walk.
    if (!m_settings.selFromCurrentFolder && !m_settings.folder.empty() &&
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(m_settings.folder))).isDir() &&
        m_settings.folder != m_scannedFolder) {
        StartScan(m_settings.folder);
        m_scannedFolder = m_settings.folder;
    }
    if (m_settings.selFromCurrentFolder)
        LoadPictureList();
}

void ScreensaverCore::SetActive(bool active) {
    m_settings.active = active;
    // Turning off also ends an open show, preview included.
    if (active && m_canShow) {
        m_poll.start();
    } else {
        m_poll.stop();
        if (m_showing)
            CloseShow();
    }
    Write("Active", TIniFile::BoolText(active));
}

void ScreensaverCore::SetSubFolders(bool subFolders) {
    m_settings.subFolders = subFolders;
    Write("Subfolders", TIniFile::BoolText(subFolders));
}

void ScreensaverCore::SetSelFromCurrentFolder(bool fromList) {
    m_settings.selFromCurrentFolder = fromList;
    // The scan is cancelled before the list is loaded, so a late scan result cannot overwrite the
    // list. Turning the list off starts no scan.
    if (fromList) {
        CancelScan();
        LoadPictureList();
    }
    Write("SelFromCurrentFolder", TIniFile::BoolText(fromList));
}

void ScreensaverCore::SetActivTime(int seconds) {
    m_settings.activTime = seconds;
    Write("ActivTime", std::to_string(seconds));
}

void ScreensaverCore::SetInterval(int seconds) {
    m_settings.interval = seconds;
    // The requested value is still stored and written; only IntervalMs clamps it.
    if (std::int64_t(seconds) * 1000 < kMinIntervalMs)
        qCWarning(lcSaverCore, "Screensaver: change interval %d s is too short, the show uses 1 s", seconds);
    m_next.setInterval(IntervalMs());
    Write("Interval", std::to_string(seconds));
}

int ScreensaverCore::IntervalMs() const {
    // Seconds are multiplied in 64 bits so large values cannot overflow. Zero or negative gives
    // 1000 ms, 5 gives 5000, and anything above INT_MAX ms is held at INT_MAX.
    return int(std::clamp<std::int64_t>(std::int64_t(m_settings.interval) * 1000, kMinIntervalMs, INT_MAX));
}

bool ScreensaverCore::SetFolder(const std::string& folder) {
    // An empty folder is accepted and changes nothing.
    if (folder.empty())
        return true;
    if (!QFileInfo(QFile::decodeName(QByteArray::fromStdString(folder))).isDir()) {
        qCWarning(lcSaverCore, "Screensaver: %s is no folder; the pictures stay as they were", folder.c_str());
        return false;
    }
    // The same folder again neither rescans nor rewrites the key.
    if (folder == m_scannedFolder)
        return true;
    // "/" with its subfolders takes seconds: walked in the background, the list arrives when done.
    StartScan(folder);
    m_scannedFolder = folder;
    m_settings.folder = folder;
    Write("Folder", folder);
    return true;
}

void ScreensaverCore::StartScan(const std::string& folder) {
    // Cancelling first makes the token and mailbox captured below belong to this scan alone. A
    // later CancelScan closes that mailbox and makes a new one, so a cancelled worker posts only
    // to the old one.
    CancelScan();
    auto run = Services().scanFolder
                   ? Services().scanFolder
                   : [](const std::string& f, bool sub, std::vector<std::string>& files,
                        const tasks::CancelToken& cancelled) { return ScanFolderPictures(f, sub, files, &cancelled); };
    const tasks::CancelToken cancel = m_scanCancel;
    const std::shared_ptr<tasks::Mailbox> delivery = m_scanDelivery;
    // subFolders is read now, so a later SetSubFolders affects the next scan only.
    const bool subFolders = m_settings.subFolders;
    m_scanning = true;
    m_scannedOnce = true;
    // The idle pool: a walk of "/" never takes a core from the user, and nobody waits for its end.
    tasks::Run(
        [this, run, folder, subFolders, cancel, delivery] {
            // The list is shared so the posted lambda can move from it after the worker's lambda
            // has ended.
            auto files = std::make_shared<std::vector<std::string>>();
            run(folder, subFolders, *files, cancel);
            delivery->Post([this, files] {
                m_scanning = false;
                // This runs on m_context's side and replaces the whole list at once.
                m_fileList = std::move(*files);
            });
        },
        tasks::Pool::Idle);
}

void ScreensaverCore::CancelScan() {
    m_scanDelivery->Close();
    m_scanDelivery = tasks::Mailbox::For(&m_context);
    // The old token is cancelled and a fresh one made, so the next scan does not start out
    // cancelled.
    m_scanCancel.Cancel();
    m_scanCancel = tasks::CancelToken();
    m_scanning = false;
}

void ScreensaverCore::LoadPictureList() {
    // The stamp is taken before reading, so a change made during the read gives a new stamp and a
    // reload next time.
    m_listStamp = FileStamp(PictureListPath());
    screensaver::LoadPictureList(PictureListPath(), m_fileList);
}

void ScreensaverCore::RefreshPictures(bool rescanFolder) {
    if (m_settings.selFromCurrentFolder) {
        if (FileStamp(PictureListPath()) != m_listStamp)
            LoadPictureList();
    } else if (rescanFolder && !m_scannedFolder.empty() && !m_scanning) {
        StartScan(m_scannedFolder);
    }
}

std::optional<std::int64_t> ScreensaverCore::IdleSeconds() {
    ScreensaverServices& services = Services();
    const std::optional<std::uint64_t> ms =
        services.idle ? services.idle->IdleMilliseconds() : std::optional<std::uint64_t>();
    // Milliseconds are truncated to whole seconds, for example 1999 gives 1. The result is nullopt
    // when there is no idle source or it gives no value.
    return ms ? std::optional<std::int64_t>(std::int64_t(std::min<std::uint64_t>(*ms / 1000, INT64_MAX)))
              : std::nullopt;
}

void ScreensaverCore::Poll() {
    ScreensaverServices& services = Services();
    // The same computation as IdleSeconds, but idleMs is kept for the return check below.
    const std::optional<std::uint64_t> idleMs =
        services.idle ? services.idle->IdleMilliseconds() : std::optional<std::uint64_t>();
    const std::optional<std::int64_t> idle =
        idleMs ? std::optional<std::int64_t>(std::int64_t(std::min<std::uint64_t>(*idleMs / 1000, INT64_MAX)))
               : std::nullopt;
    // For example, activTime 60 with 59999 ms idle gives 59 and no show.
    if (idle && *idle >= std::int64_t(m_settings.activTime) && !m_showing) {
        // Pictures added to the list since it was read take part.
        RefreshPictures(false);
        // With no pictures there is no show, and the next poll tries again.
        if (!m_fileList.empty()) {
            StartShow();
            return;
        }
    }
    // Input within the last second, and after the show came up: a press of "Preview" is not a return.
    if (m_showing && idle && *idle == 0 && *idleMs < platform::TickDifference(services.tick(), m_showStartTick))
        CloseShow();
}

void ScreensaverCore::StartShow() {
    if (!m_canShow || m_showing)
        return;
    ScreensaverServices& services = Services();
    // The show window is made once and reused. Its input handler closes only a running show.
    if (!m_show) {
        if (!services.makeShow)
            return;
        m_show = services.makeShow();
        m_show->OnUserInput = [this] {
            if (m_showing)
                CloseShow();
        };
    }
    // In folder mode this starts a background rescan; this show uses the list as it stands.
    RefreshPictures(true);
    m_show->Present(services.screen());
    // m_showing is set before NextPicture, which returns when not showing, so the first picture
    // appears at once instead of after one interval.
    m_showing = true;
    m_showStartTick = services.tick();
    NextPicture();
    m_next.start();
    // Also for a preview while "active" is off: the idle time tells when the user is back.
    m_poll.start();
    if (services.idle)
        services.idle->HeldOff(true);
    // Records that an inhibitor was present, whether or not Inhibit succeeds.
    m_heldOnce = m_heldOnce || services.inhibitor;
    if (services.inhibitor && !services.inhibitor->Inhibit("Muralo slide show", m_show->Window()))
        qCWarning(lcSaverCore, "Screensaver: the desktop's own screensaver could not be held off");
}

void ScreensaverCore::CloseShow() {
    m_showing = false;
    m_next.stop();
    if (m_show)
        m_show->Dismiss();
    // m_poll keeps running when active is on; a preview started while it was off stops polling
    // here.
    if (!m_settings.active)
        m_poll.stop();
    ScreensaverServices& services = Services();
    if (services.inhibitor)
        services.inhibitor->Release();
    if (services.idle)
        services.idle->HeldOff(false);
}

void ScreensaverCore::NextPicture() {
    if (m_fileList.empty() || !m_showing || !m_show)
        return;
    // The index comes from the services' random with the list size as its bound.
    const std::size_t index = Services().random(m_fileList.size());
    m_show->ShowPicture(m_fileList[index]);
}

} // namespace muralo::screensaver
