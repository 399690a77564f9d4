#pragma once

#include "app/core/IniFile.h"
#include "platform/Idle.h"
#include "plugins/Worker.h"
#include "tasks/Background.h"
#include "tasks/Mailbox.h"

#include <QObject>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWindow;

namespace muralo::screensaver {

// The slide show's window as the show's logic drives it.
class ShowView {
public:
    virtual ~ShowView() = default;
    // Full screen on geometry, above the others; pointer motion from here on counts as input.
    virtual void Present(const QRect& geometry) = 0;
    // Shows the picture (a black frame when it cannot be read).
    virtual void ShowPicture(const std::string& path) = 0;
    virtual void Dismiss() = 0;
    // The window on screen, for desktops that tie the screensaver's hold to a surface.
    virtual QWindow* Window() = 0;
    // Set by the show's logic: a key, a click or a move of the pointer.
    std::function<void()> OnUserInput;
};

// What the show asks of the desktop; tests hand in fakes and a hand-moved clock.
struct ScreensaverServices {
    std::unique_ptr<platform::IdleTime> idle; // nullptr: this desktop cannot tell idle time
    std::string idleMissing;                  // why, shown on the settings page
    std::unique_ptr<platform::ScreenSaverInhibitor> inhibitor;
    std::function<std::uint32_t()> tick;            // a 32-bit millisecond counter
    std::function<std::size_t(std::size_t)> random; // uniform in [0, count)
    std::function<QRect()> screen;                  // the primary screen's geometry
    // Runs on a worker thread: the pictures below a folder (ScanFolderPictures).
    std::function<bool(const std::string& folder, bool subFolders, std::vector<std::string>& files,
                       const tasks::CancelToken& cancelled)>
        scanFolder;
    // The show's window, made when a show first starts.
    std::function<std::unique_ptr<ShowView>()> makeShow;

    // The real desktop of this session.
    static ScreensaverServices ForSession();
};

// The keys of the section "Screensaver Plugin" in muralo.ini, with their defaults.
struct ScreensaverSettings {
    bool active = false;              // Active
    bool subFolders = true;           // Subfolders
    bool selFromCurrentFolder = true; // SelFromCurrentFolder
    int activTime = 60;               // ActivTime, seconds
    int interval = 5;                 // Interval, seconds
    std::string folder;               // Folder
};

// The slide show without its widgets: the settings, the pictures (the program's list or a folder scanned
// in the background), the idle polling and the show's start and end. The services are asked for only when
// first needed, so a run that never polls never reaches the desktop's idle or screensaver services.
class ScreensaverCore {
public:
    static constexpr const char* kSection = "Screensaver Plugin";
    static constexpr int kPollMs = 500;

    // canShow: a show window can be made (a run with widgets); without it Activate only reads the settings.
    ScreensaverCore(std::string installPath, std::function<ScreensaverServices()> makeServices, bool canShow);
    ~ScreensaverCore();
    ScreensaverCore(const ScreensaverCore&) = delete;
    ScreensaverCore& operator=(const ScreensaverCore&) = delete;

    // Reads the settings and acts on them: polling when active, the pictures of the chosen source.
    void Activate();
    const ScreensaverSettings& Settings() const { return m_settings; }

    // Each change is written to the settings file and acted on.
    void SetActive(bool active);
    void SetSubFolders(bool subFolders);
    void SetSelFromCurrentFolder(bool fromList);
    void SetActivTime(int seconds);
    void SetInterval(int seconds);
    // A confirmed folder text: scanned when it is a folder; false (and nothing changes) when it is not.
    bool SetFolder(const std::string& folder);

    // One turn of the idle polling (the 500 ms timer's work).
    void Poll();
    // The next picture of a running show (the interval timer's work).
    void NextPicture();
    void StartShow();
    void CloseShow();

    // Whole seconds since the last input; nothing when the desktop cannot tell.
    std::optional<std::int64_t> IdleSeconds();
    bool Showing() const { return m_showing; }
    bool Polling() const { return m_poll.isActive(); }
    bool Changing() const { return m_next.isActive(); }
    // The time between pictures: the setting, but never below a second.
    int IntervalMs() const;
    bool Scanning() const { return m_scanning; }
    std::vector<std::string>& FileList() { return m_fileList; }
    ShowView* Show() { return m_show.get(); }
    // Why the desktop cannot tell idle time; nothing while it can (or has not been asked).
    const std::optional<std::string>& IdleMissing() const { return m_idleMissing; }
    // Told when the idle time turns out to be unavailable.
    std::function<void(const std::string& why)> OnIdleMissing;
    ScreensaverServices& Services();

private:
    void Write(const char* key, const std::string& value);
    void StartScan(const std::string& folder);
    void CancelScan();
    void LoadPictureList();
    // The program's picture list again when its file changed; with rescanFolder also the own folder.
    void RefreshPictures(bool rescanFolder);
    void NoteIdleMissing(const std::string& why);
    std::string PictureListPath() const { return m_installPath + "picturelist.lst"; }

    std::string m_installPath;
    TIniFile m_ini;
    std::function<ScreensaverServices()> m_makeServices;
    std::optional<ScreensaverServices> m_services;
    bool m_canShow;
    ScreensaverSettings m_settings;
    std::vector<std::string> m_fileList;
    std::optional<std::string> m_idleMissing;
    std::unique_ptr<ShowView> m_show;
    QTimer m_poll;
    QTimer m_next;
    bool m_showing = false;
    std::uint32_t m_showStartTick = 0;
    bool m_heldOnce = false; // the desktop's screensaver was held off at least once
    bool m_scanning = false;
    bool m_scannedOnce = false;
    std::string m_scannedFolder;
    std::string m_listStamp; // size and time of the picture list last read
    QObject m_context;       // the scan's list comes back through it
    tasks::CancelToken m_scanCancel;
    std::shared_ptr<tasks::Mailbox> m_scanDelivery;
};

} // namespace muralo::screensaver
