#include "app/core/Core.h"

#include "app/core/WrittenFiles.h"
#include "app/sources/WallpaperStorage.h"
#include "base/AtomicFile.h"
#include "base/Folders.h"
#include "log/Trace.h"
#include "platform/Screen.h"

#include <QThreadPool>
#include <random>
#include <stdexcept>

namespace muralo {

Core::Core(CoreDeps deps) : m_deps(std::move(deps)) {
    if (!m_deps.Now)
        m_deps.Now = [] { return QDateTime::currentDateTime(); };
    if (!m_deps.Random) {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        m_deps.Random = [engine] { return static_cast<std::uint32_t>((*engine)()); };
    }
    platform::Screen* screen = m_deps.Screen;
    m_settings = std::make_unique<Settings>(m_deps.InstallPath,
                                            [screen] { return screen ? screen->Size() : QSize(1920, 1080); });
}

Core::~Core() = default;

void Core::FormCreate() {
    Trace("FormCreate->");
    // What a killed writer of ours left behind; a writer busy right now keeps its file.
    std::vector<WrittenFolder> own, shared;
    for (WrittenFolder& f : WrittenFiles(m_deps.InstallPath, m_deps.InstallRecordFile, m_deps.ThumbnailRoot))
        (f.shared ? shared : own).push_back(std::move(f));
    const std::size_t removed = RemoveStaleTemporaries(own, std::chrono::system_clock::now());
    if (removed > 0)
        Trace("Stale temporary files removed: " + std::to_string(removed));
    if (!shared.empty())
        QThreadPool::globalInstance()->start([shared = std::move(shared)] {
            if (const std::size_t n = RemoveStaleTemporaries(shared, std::chrono::system_clock::now()); n > 0)
                Trace("Stale temporary files removed from the thumbnail cache: " + std::to_string(n));
        });
    if (const std::string why = m_settings->Ini().LoadError(); !why.empty()) {
        // The user's file is kept as it is; the run goes on with defaults, and what it changes lasts until it ends.
        m_settings->Ini().KeepInMemory();
        Trace("Settings file unreadable: " + why);
        Q_EMIT message("The settings file " + m_settings->Ini().FileName() + " cannot be read (" + why +
                       "). Muralo runs with its default settings and leaves the file as it is.");
    }
    m_settings->LoadSettings();
    Trace("ini loaded");
    WriteToRegistry();

    m_applier = std::make_unique<WallpaperApplier>(*m_settings, m_deps.InstallPath, m_deps.Desktop, m_deps.Screen,
                                                   m_deps.Random);
    connect(m_applier.get(), &WallpaperApplier::message, this, &Core::message);
    // A change of the schedule gives each monitor its own pool picture when each shows one.
    m_applier->SetPoolDraw([this]() -> std::string {
        if (m_pool->WStorage()->Count() == 0)
            return {};
        return m_pool->Next(options().Random).toStdString();
    });
    m_history = std::make_unique<History>(*m_settings, *m_applier, m_deps.InstallPath);
    connect(m_applier.get(), &WallpaperApplier::wallpaperSet, m_history.get(), &History::OnWallpaperSet);
    m_pool = std::make_unique<ImagePool>(*m_settings, m_deps.InstallPath);
    m_scheduler = std::make_unique<ChangeScheduler>(*m_settings, *m_pool, *m_applier, m_deps.Now);
    connect(m_scheduler.get(), &ChangeScheduler::message, this, &Core::message);
    m_commandLine =
        std::make_unique<CommandLineRunner>(*m_applier, *m_scheduler, m_deps.OwnCommandLine, m_deps.WorkingDir);
    Trace("CmdLineWStorage created");
    Trace("WStorage created");
    m_scheduler->TimBackgr.start();

    if (m_settings->FirstLaunch())
        Trace("click");
}

void Core::WriteToRegistry() {
    if (m_deps.InstallRecordFile.empty())
        return;
    // A per-user record of where the program lives; failing to write it never stops start-up.
    try {
        const std::string& file = m_deps.InstallRecordFile;
        if (const std::string error = MakeUserFolders(file.substr(0, file.rfind('/'))); !error.empty())
            throw std::runtime_error(error);
        TIniFile record(m_deps.InstallRecordFile);
        record.WriteString("Muralo", "InstallPath", m_deps.InstallPath);
    } catch (const std::exception& e) {
        Trace(std::string("Install path not recorded: ") + e.what());
    }
}

void Core::Init() {
    Trace("Init->");
    if (m_activatePlugins)
        m_activatePlugins();
    // The schedule's start waits for the command line's picture source (a folder is scanned first) and for the
    // pool; whichever comes last starts it.
    m_commandLine->ParseParamStr(
        std::string(), false, m_deps.WorkingDir,
        [this](const std::string& failure) {
            m_startFailure = failure;
            Q_EMIT started();
        },
        [this] {
            m_sourceResolved = true;
            if (m_poolLoaded)
                StartSchedule();
        });
    Trace("Param parsed");
    if (!m_settings->FirstLaunch())
        m_pool->LoadCheckedList();
    m_poolLoaded = true;
    if (m_sourceResolved)
        StartSchedule();
    m_pool->RestoreChecked();
    Trace("FolderTree loaded");
    if (!m_settings->ScanComplete())
        m_pool->ScanChecked();
}

void Core::StartSchedule() {
    const Options& o = m_settings->options();
    const QDateTime now = m_deps.Now();
    if (ChangeScheduler::StartupChangeDue(o.ChangeInterval, m_settings->LastChangeDate(), now)) {
        try {
            m_scheduler->SetLastChangeDate(now);
        } catch (const std::exception& e) {
            Trace(std::string("LastChangeDate not saved: ") + e.what());
        }
        if (!m_commandLine->CmdLineWallpaperSet && o.Active)
            m_scheduler->Change();
        Trace("start changed");
    }
    // Both exits count once the command line's source is known (a folder's scan has ended); "close=N" replaces
    // the exit after change.
    if (m_commandLine->CloseDelay > 0) {
        m_commandLine->RunCloseTimer();
    } else if (o.StartupChoice() && o.CloseAfterChange && m_commandLine->CloseDelay != -1) {
        // From the picture on the desktop: the 3 seconds are the time to click the icon and keep the program.
        m_scheduler->StartExitTimerAfterChange(3000);
        Trace("need close");
    }
    if (!m_commandLine->CmdLineWallpaperSet)
        m_scheduler->SetInterval();
}

void Core::SaveState() {
    Trace("SaveState->");
    try {
        m_settings->SaveSettings();
    } catch (const std::exception& e) {
        Trace(std::string("Settings not saved: ") + e.what());
    }
    if (m_pool->WStorage()->Count() > 0)
        m_pool->Save();
    m_pool->SaveChecked();
}

void Core::RedrawWallpaper() {
    if (Closing())
        return;
    const std::string current = m_applier->GetCurrentWallpaper();
    if (current.empty()) {
        Trace("Monitors changed; no wallpaper of ours to lay out again");
        return;
    }
    Trace("Monitors changed; laying out " + current + " again");
    try {
        m_applier->SetWallpaper(current, m_applier->GetSettedStyle(), false);
    } catch (const std::exception& e) {
        Trace(std::string("Wallpaper not laid out again: ") + e.what());
    }
}

void Core::FormCloseQuery() {
    if (m_closed)
        return;
    m_closed = true;
    Trace("FormCloseQuery->");
    Trace("KillThread->");
    m_pool->StopScan();
    Trace("KillThread-<");
    m_scheduler->SetClosing();
    m_scheduler->TimChange.stop();
    m_scheduler->StopExitTimer();
    m_scheduler->TimBackgr.stop();
    Trace("icon hided");
    // The pieces stay alive until the core goes: a late event finds them closed, not freed.
    Trace("Storage free");
    try {
        m_settings->SaveSettings();
    } catch (const std::exception& e) {
        Trace(std::string("Settings not saved: ") + e.what());
    }
    Trace("Ini saved");
    m_pool->SaveChecked();
    Trace("Ini free");
    m_commandLine->StopScan();
}

} // namespace muralo
