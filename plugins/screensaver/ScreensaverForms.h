#pragma once

#include "app/core/IniFile.h"
#include "platform/Idle.h"

#include <QImage>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace muralo::screensaver {

// What the plug-in asks of the desktop; tests hand in fakes and a hand-moved clock.
struct ScreensaverServices {
    std::unique_ptr<platform::IdleTime> idle; // nullptr: this desktop cannot tell idle time
    std::string idleMissing;                  // why, shown on the settings page
    std::unique_ptr<platform::ScreenSaverInhibitor> inhibitor;
    std::function<std::uint32_t()> tick;            // a 32-bit millisecond counter
    std::function<std::size_t(std::size_t)> random; // uniform in [0, count)
    std::function<QRect()> screen;                  // the primary screen's geometry
    // Runs on a worker thread: the pictures below a folder (ScanFolderPictures).
    std::function<bool(const std::string& folder, bool subFolders, std::vector<std::string>& files,
                       const std::atomic<bool>* cancelled)>
        scanFolder;

    // The real desktop of this session.
    static ScreensaverServices ForSession();
};

// The show window: black, frameless, full screen on the primary screen, above other windows, no pointer.
class TFormscreensaverShow : public QWidget {
public:
    TFormscreensaverShow();

    // LoadImage: decodes the file at the size the show needs (a JPEG at 1/2, 1/4 or 1/8 when that still
    // covers its place) and composes FrameBitmap for the window's size. A file that cannot be read gives a
    // black frame and a log line.
    void LoadImage(const std::string& path);
    void ClearImage();
    // The frame for the current window size (pboxPaint's first step).
    const QImage& PrepareFrame();

    // Pointer motion from here on counts as input.
    void WatchPointer() { m_pointerSeen.reset(); }

    QImage ImageBitmap;
    QSize ImageTrueSize;
    QImage FrameBitmap;
    std::function<void()> OnUserInput;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    bool m_frameValid = false;
    std::optional<QPointF> m_pointerSeen; // where the pointer was first seen over the show
};

// The settings page and the whole slide show behind it.
class TFormscreensaverMain : public QWidget {
public:
    static constexpr const char* kSection = "Screensaver Plugin";
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 323;

    TFormscreensaverMain(std::string installPath, ScreensaverServices services);
    ~TFormscreensaverMain() override;

    // Reads the settings and sets the controls in their order, then loads the program's picture list when
    // that is the source.
    void Activate();

    void ChbActiveClick();
    void ChbSubfoldersClick();
    void radioSelClick();
    void seTimeChange();
    void seIntervalChange();
    // The folder text was confirmed: scan it, or say it is no folder.
    void DEdChange();
    void Button1Click();
    void TimActivateTimer();
    void TimIntervalTimer();
    void LoadPictureList(const std::string& path);
    // Whole seconds since the last input; nothing when the desktop cannot tell.
    std::optional<std::int64_t> IdleSeconds();
    void StartShow();
    void CloseShow();

    QCheckBox* ChbActive;
    QSpinBox* seTime;
    QSpinBox* seInterval;
    QPushButton* Button1;
    QGroupBox* GroupBox1;
    QRadioButton* radioSel;
    QRadioButton* radioSpec;
    QLineEdit* DEd;
    QPushButton* DEdBrowse;
    QLabel* lbInfo;
    QLabel* lbIdle;
    QCheckBox* ChbSubfolders;
    QTimer* TimActivate;
    QTimer* TimInterval;
    std::unique_ptr<TFormscreensaverShow> Show;

    std::vector<std::string> FileList;
    bool Showing = false;
    // The own folder is being scanned on a worker.
    bool Scanning() const { return m_scan != nullptr; }

private:
    struct Scan;
    // The page's warning that the show cannot start by itself here, with the reason.
    void ShowIdleMissing(const std::string& why);
    // Scans folder on a worker; its list replaces FileList when it arrives.
    void StartScan(const std::string& folder);
    void CancelScan();
    // The program's picture list again when its file changed; with "show" also the own folder.
    void RefreshPictures(bool rescanFolder);

    void Write(const char* key, const std::string& value);
    void WriteBool(const char* key, bool value);
    void WriteInteger(const char* key, int value);
    std::string PictureListPath() const;

    std::string m_installPath;
    TIniFile m_ini;
    ScreensaverServices m_services;
    std::uint32_t m_showStartTick = 0;
    bool m_loading = false;  // Activate sets the controls: their handlers must not write back what was read
    bool m_heldOnce = false; // the desktop's screensaver was held off at least once
    std::string m_scannedFolder;
    std::string m_listStamp; // size and time of the picture list last read
    std::shared_ptr<Scan> m_scan;
};

} // namespace muralo::screensaver
