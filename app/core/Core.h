#pragma once

// The program's logic behind its windows, free of widgets, in pieces that each own one concern.
// Each behaviour has one definition:
//
//   behaviour                                            file
//   start-up and shutdown: FormCreate, Init,             app/core/Core.cpp
//     FormCloseQuery, WriteToRegistry
//   settings file: key table, LoadSettings,              app/core/Settings.cpp
//     SaveSettings, ReadConstants
//   command-line grammar: NextParam, InterpretParams     app/core/CommandLine.cpp
//   acting on a command line: ParseParamStr,             app/core/CommandLineRunner.cpp
//     WMCOPYDATA, RunCloseTimer
//   wallpaper applier (the ImagingHost): SetWallpaper,   app/core/WallpaperApplier.cpp
//     PrepareWallpaper, GetSettedStyle, GetSettedColor
//   change schedule: StartupChangeDue, Change,           app/core/ChangeScheduler.cpp
//     SetInterval, SetLastChangeDate, the timers
//   the pool: LoadCheckedList, OnScanComplete, ...       app/core/ImagePool.cpp
//   history and favorites: AddHistoryItem,               app/core/History.cpp
//     GetHistoryPath, FillHistoryPopupList, ...
//   menu choices and their item names                    app/core/Options.cpp
//   program folder                                       app/core/Paths.cpp
//
// The pieces report through Qt signals; the shell wires them to its windows in one place.

#include "app/core/ChangeScheduler.h"
#include "app/core/CommandLineRunner.h"
#include "app/core/History.h"
#include "app/core/ImagePool.h"
#include "app/core/Settings.h"
#include "app/core/WallpaperApplier.h"

#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace muralo {

namespace platform {
class DesktopWallpaper;
class Screen;
} // namespace platform

// Everything the core needs from outside, so tests can hand in fakes and a clock.
struct CoreDeps {
    std::string InstallPath;                       // with trailing '/'
    platform::DesktopWallpaper* Desktop = nullptr; // null: no way to show a wallpaper
    platform::Screen* Screen = nullptr;
    std::function<QDateTime()> Now;        // defaults to the system clock
    std::function<std::uint32_t()> Random; // defaults to a seeded generator
    std::string OwnCommandLine;            // program path first
    std::string WorkingDir;                // base of relative paths on the own command line
    std::string InstallRecordFile;         // per-user record of the install path; empty: none
    std::string ThumbnailRoot;             // the browser's thumbnail cache; empty: none
    // An installed program's own data folder (help.html, the sample picture), with trailing '/'; empty for a
    // build tree or a portable folder, whose program folder holds them.
    std::string PackagedData;
};

// Owns the pieces and runs start-up and shutdown in order.
class Core : public QObject {
    Q_OBJECT
public:
    explicit Core(CoreDeps deps);
    ~Core() override;

    void FormCreate();
    // Start-up: the plug-ins start, the command line is acted on, the schedule starts. Returns at once; the
    // command line's picture is shown (or not) at started().
    void Init();
    // The shutdown sequence: stops the scans, saves the settings; nothing changes afterwards.
    void FormCloseQuery();
    // The session manager's save: everything is written, nothing is torn down.
    void SaveState();
    // The monitors changed (one added, removed or switched to another mode): the wallpaper is laid
    // out again for the new layout with the picture it shows; nothing is drawn from the pool and the
    // history stays as it is.
    void RedrawWallpaper();
    void WriteToRegistry();

    Settings& settings() { return *m_settings; }
    Options& options() { return m_settings->options(); }
    WallpaperApplier& applier() { return *m_applier; }
    ChangeScheduler& scheduler() { return *m_scheduler; }
    CommandLineRunner& commandLine() { return *m_commandLine; }
    // Init's first step after its log line: the plug-ins start their work.
    void SetActivatePlugins(std::function<void()> activate) { m_activatePlugins = std::move(activate); }
    ImagePool& pool() { return *m_pool; }
    History& history() { return *m_history; }

    const std::string& InstallPath() const { return m_deps.InstallPath; }
    const std::string& PackagedData() const { return m_deps.PackagedData; }
    // Where the sample picture and the manual are: the installed data folder, else the program folder.
    const std::string& DataFolder() const { return m_deps.PackagedData.empty() ? InstallPath() : PackagedData(); }
    bool FirstLaunch() const { return m_settings->FirstLaunch(); }
    bool Closing() const { return m_scheduler->Closing(); }
    // Why the picture named on the program's own command line was not shown; "" when it was (known at started()).
    const std::string& StartFailure() const { return m_startFailure; }

Q_SIGNALS:
    void message(const std::string& text);
    // Init's work is done: the picture named on the command line is shown, or StartFailure says why not.
    // Emitted once, after Init has returned.
    void started();

private:
    // The start-up change, the exit after it and the change timer, once the command line's source is known.
    void StartSchedule();

    CoreDeps m_deps;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ImagePool> m_pool;
    std::function<void()> m_activatePlugins;
    std::unique_ptr<WallpaperApplier> m_applier;
    std::unique_ptr<ChangeScheduler> m_scheduler;
    std::unique_ptr<CommandLineRunner> m_commandLine;
    std::unique_ptr<History> m_history;
    std::string m_startFailure;
    bool m_sourceResolved = false; // the command line's picture source is known
    bool m_poolLoaded = false;
    bool m_closed = false;
};

} // namespace muralo
