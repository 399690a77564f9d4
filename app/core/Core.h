#pragma once

#include "app/core/IniFile.h"
#include "app/core/Options.h"
#include "app/core/UiHost.h"
#include "imaging/CommandQueue.h"

#include <QDateTime>
#include <QImage>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace muralo {

class TOrvaneLog;
class TWallpaperStorage;
namespace platform {
class DesktopWallpaper;
class Screen;
} // namespace platform

// Everything the core needs from outside, so tests can hand in fakes and a clock.
struct CoreDeps {
    std::string InstallPath; // with trailing '/'
    UiHost* Ui = nullptr;
    platform::DesktopWallpaper* Desktop = nullptr; // null: no way to show a wallpaper
    platform::Screen* Screen = nullptr;
    std::function<QDateTime()> Now;          // defaults to the system clock
    std::function<std::uint32_t()> Random;   // defaults to a seeded generator
    std::string OwnCommandLine;              // program path first
    std::string WorkingDir;                  // base of relative paths on the own command line
    std::string InstallRecordFile;           // per-user record of the install path; empty: none
};

// Start-up, settings, command line, wallpaper applier and change schedule of the program:
// the logic behind the main window, free of widgets.
class Core : public ImagingHost {
public:
    explicit Core(CoreDeps deps);
    ~Core() override;

    // Start-up and shutdown.
    void FormCreate();
    void Init();
    void FormCloseQuery();
    void LoadSettings();
    void SaveSettings();
    void ReadConstants();
    void WriteToRegistry();

    // Command line.
    void ParseParamStr(const std::string& text, bool given, const std::string& workingDir);
    void ParseParamStr() { ParseParamStr(std::string(), false, m_deps.WorkingDir); }
    // A command line handed over by a second start.
    void WMCOPYDATA(const std::string& text, const std::string& workingDir);
    void RunCloseTimer();

    // Wallpaper applier.
    void SetWallpaper(const std::string& path, TWallpaperStyle style, bool AddToHistory);
    void PrepareWallpaper(const std::string& path, TWallpaperStyle style);
    TWallpaperStyle GetSettedStyle();
    TColor GetSettedColor(const QImage& picture);
    std::int64_t GetDesktopColor();
    std::string GetCurrentWallpaper();
    std::string OutputFile() const { return m_deps.InstallPath + "Wallpaper.bmp"; }

    // Change schedule.
    void Change();
    void SetInterval();
    void SetLastChangeDate(const QDateTime& when);
    void TimChangeTimer();
    void timExitTimer();
    void TimBackgrTimer();
    void pChangeClick();
    void pEvery5SecClick(const std::string& itemName);
    // Whether the start-up change is due for these choices.
    static bool StartupChangeDue(const std::string& interval, const QDateTime& lastChange, const QDateTime& now);

    // Image stores and their handlers.
    void LoadCheckedList();
    void FillListsFromPictureList();
    void OnScanComplete();
    void FileListItemAdded();
    void OnStorageLoaded();

    // ImagingHost: what the image code asks of the program.
    QSize ScreenSize() override;
    TRect WorkArea() override;
    PlacementSettings Constants() override { return m_constants; }
    void ShowMessage(const std::string& text) override;
    void ApplyFilter(const std::string& name, QImage& picture) override;
    TColor RandomColor() override;

    // State the rest of the program looks at.
    const std::string& InstallPath() const { return m_deps.InstallPath; }
    Options& options() { return m_options; }
    TIniFile* Settings() { return m_ini.get(); }
    TWallpaperStorage* WStorage() { return m_wStorage.get(); }
    TWallpaperStorage* CmdLineWStorage() { return m_cmdLineWStorage.get(); }
    TCommandQueue* Queue() { return m_queue.get(); }
    bool DebugMode = false;
    bool Closing = false;
    bool CmdLineWallpaperSet = false;
    std::int32_t CloseDelay = 0;
    bool FirstLaunch() const { return m_firstLaunch; }
    bool ScanComplete() const { return m_scanComplete; }
    const QDateTime& LastChangeDate() const { return m_lastChangeDate; }

private:
    QDateTime Now() const { return m_deps.Now(); }
    std::string Resolve(const std::string& path, const std::string& base) const;
    bool IsPathOnDisk(const std::string& token, const std::string& base) const;
    void RunPendingWallpaper();

    CoreDeps m_deps;
    Options m_options;
    PlacementSettings m_constants;
    std::unique_ptr<TIniFile> m_ini;
    std::unique_ptr<TWallpaperStorage> m_wStorage;
    std::unique_ptr<TWallpaperStorage> m_cmdLineWStorage;
    std::unique_ptr<TCommandQueue> m_queue;
    bool m_firstLaunch = true;
    bool m_scanComplete = true;
    QDateTime m_lastChangeDate;

    // One preparation at a time: a wallpaper asked for meanwhile (from a nested message
    // loop) waits and runs once the current one has ended; a newer request replaces it.
    bool m_preparing = false;
    struct PendingWallpaper {
        std::string path;
        TWallpaperStyle style;
        bool addToHistory;
    };
    std::optional<PendingWallpaper> m_pending;

    QImage m_prepared;          // the finished picture, handed to the desktop with the file
    TColor m_preparedColor = 0; // the background colour it was laid out on
    std::future<void> m_saving; // the output file being written while the desktop takes the pixels
    bool m_applyFailureShown = false;
};

} // namespace muralo
