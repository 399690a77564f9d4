#pragma once

#include "app/core/IniFile.h"
#include "plugins/Worker.h"
#include "tasks/Background.h"
#include "tasks/Mailbox.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class QFileSystemWatcher;
class QWidget;

namespace muralo::glance {

// What the plug-in asks of the desktop; tests hand in a hand-moved clock and made-up screens.
struct GlanceServices {
    std::function<std::uint32_t()> tick;         // a 32-bit millisecond counter
    std::function<QRect()> primaryScreen;        // geometry of the primary screen
    std::function<QRect()> primaryWorkArea;      // the part of it that panels leave free
    std::function<std::vector<QRect>()> screens; // geometry of every screen
    // Hands the move to the window manager (QWindow::startSystemMove); false where it cannot.
    std::function<bool(QWidget*)> startSystemMove;

    static GlanceServices ForSession();
};

// The transparency items of the pop-up menu, top to bottom, with the slider position each sets.
struct TransparencyItem {
    const char* name;
    const char* caption;
    int position;
};
constexpr std::array<TransparencyItem, 9> kTransparencyItems{{{"pVisible", "Visible", 255},
                                                              {"p10", "10%", 225},
                                                              {"p20", "20%", 200},
                                                              {"p30", "30%", 175},
                                                              {"p40", "40%", 150},
                                                              {"p50", "50%", 125},
                                                              {"p60", "60%", 100},
                                                              {"p70", "70%", 75},
                                                              {"p80", "80%", 50}}};
constexpr int kMinBlend = 20;
constexpr int kMaxBlend = 255;

// The item PopupMenu1Popup ticks for slider position p: the one whose range (next item's position, its own]
// holds p, the last one's reaching down to 20 exclusive; -1 when none does (p <= 20 or p > 255).
int TransparencyItemFor(int p);
// "Set screen aspect ratio": the height of a 4:3 window of that width, truncated.
int ScreenAspectHeight(int width);
// The place itself when at least a 40 x 40 piece of it lies on some screen; otherwise the same size (at
// most the primary screen's) at the primary screen's top right corner.
QRect BringOnScreen(const QRect& place, const std::vector<QRect>& screens, const QRect& primary);
// The place of a first start: 320 x 240 at the top right of the primary screen's work area.
QRect DefaultPlace(const QRect& workArea);

// Identity of the wallpaper file as last loaded: the program replaces the file by rename, so a new file is a
// new inode even within the same second.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The keys of the section "Glance Plugin" in muralo.ini.
struct GlanceSettings {
    bool active = false; // Active
    int blend = 200;     // BlendValue: the window's opacity, 20..255
    QRect place;         // Left, Top, Width, Height: brought on screen by Activate
};

// Glance without its widgets: the settings, the window's place, and the wallpaper file, read in the
// background whenever the program replaced it.
class GlanceCore {
public:
    static constexpr const char* kSection = "Glance Plugin";

    GlanceCore(std::string installPath, GlanceServices services);
    ~GlanceCore();
    GlanceCore(const GlanceCore&) = delete;
    GlanceCore& operator=(const GlanceCore&) = delete;

    // Reads the settings; a place too small to see or on no screen is corrected (and logged).
    void Activate();
    bool Activated() const { return m_activated; }
    const GlanceSettings& Settings() const { return m_settings; }
    GlanceServices& Services() { return m_services; }

    // Each change is written to the settings file.
    void SetActive(bool active);
    void SetBlend(int position);
    // The window's normal place; an unchanged place (the defaults included) is not written, nor anything
    // before Activate.
    void SavePlace(const QRect& place);

    // From now on the program's replacing of the wallpaper file is seen (a window shows it).
    void WatchWallpaper();
    // Reads the wallpaper file in the background when it is not the one shown (or when forced); while the
    // window is hidden a new file is only marked and read when it comes up. A file that cannot be read keeps
    // the picture and is logged.
    void CheckWallpaperFile(bool force = false);
    // The program is about to write a new wallpaper file: look at it once the event loop turns again, in
    // case the folder watch is not available.
    void WallpaperComing();
    // The window came up: a file that changed meanwhile is read now.
    void Shown();
    std::string WallpaperPath() const { return m_installPath + "Wallpaper.bmp"; }

    // Whether the window is on screen; set by the window's owner.
    std::function<bool()> Visible;
    // A new picture read, on the GUI thread.
    std::function<void(QImage)> OnPicture;
    int Loads() const { return m_loads; } // pictures read and handed on
    int Reads() const { return m_reads; } // reads ended, whether they gave a picture or not

private:
    void Write(const std::vector<IniValue>& values);
    QRect WorkArea() const;
    // The place the settings hold, the default place for missing keys.
    QRect StoredPlace();

    std::string m_installPath;
    TIniFile m_ini;
    GlanceServices m_services;
    GlanceSettings m_settings;
    bool m_activated = false;
    bool m_stale = false; // a change arrived while the window was hidden
    FileIdentity m_shown;
    std::uint64_t m_generation = 0; // of the last read started: an older read's picture is dropped
    int m_loads = 0;
    int m_reads = 0;
    QObject m_context; // the reads' results come back through it
    std::shared_ptr<tasks::Mailbox> m_delivery;
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace muralo::glance
