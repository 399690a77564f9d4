#pragma once

#include "app/core/IniFile.h"

#include <QImage>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QFileSystemWatcher;
class QMenu;
class QSlider;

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

// The preview window: frameless, above other windows, with its own opacity; shows the picture stretched.
class TFormGlanceShow : public QWidget {
public:
    explicit TFormGlanceShow(GlanceServices& services);

    // Image1MouseDown: a press on the picture.
    void Image1MouseDown(Qt::MouseButton button);
    void Fullscreen1Click();
    void Setscreenaspectratio1Click();
    void PopupMenu1Popup();
    void ToggleMaximized();
    bool Maximized() const { return m_maximized; }
    // The place to save: the normal place while maximised.
    QRect NormalPlace() const;

    // Shows a new picture, stretched to the window.
    void SetPicture(QImage picture);

    QImage Picture;
    QMenu* PopupMenu1;
    QAction* Fullscreen1;
    QAction* Setscreenaspectratio1;
    QAction* Pluginsettings1;
    std::array<QAction*, 9> Transparency{};
    QAction* Disable1;
    QActionGroup* TransparencyGroup;
    std::uint32_t LastPressTick = 0;
    std::function<int()> BlendPosition; // the settings page's slider

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    GlanceServices& m_services;
    QImage m_scaled; // the picture at the window's size, made again when either changes
    bool m_maximized = false;
    QRect m_normalPlace;
    bool m_dragging = false;
    // A press started a move: the press tick is taken again when the move ends.
    bool m_moving = false;
    QPoint m_dragOffset;
};

// The settings page and the preview window behind it.
class TFormGlanceMain : public QWidget {
public:
    static constexpr const char* kSection = "Glance Plugin";

    TFormGlanceMain(std::string installPath, GlanceServices services);
    ~TFormGlanceMain() override;

    void Activate();
    void chBActiveClick();
    void tbTranspChange();
    // Writes the window's place and size; only after Activate placed it.
    void SavePos();
    // Loads the wallpaper file when it is not the one shown (or when forced); a file that cannot be read
    // keeps the picture and is logged.
    void CheckWallpaperFile(bool force = false);
    // The program is about to write a new wallpaper file: look at it once the event loop turns again, in
    // case the folder watch is not available.
    void WallpaperComing();
    std::string WallpaperPath() const { return m_installPath + "Wallpaper.bmp"; }

    QCheckBox* chBActive;
    QSlider* tbTransp;
    TFormGlanceShow* Show;
    std::function<void()> OnPluginSettings;
    int Loads = 0; // how many times the wallpaper file was read

private:
    void Write(const std::vector<IniValue>& values);
    QRect WorkArea() const;
    // The place the settings hold, the default place for missing keys.
    QRect StoredPlace();

    std::string m_installPath;
    TIniFile m_ini;
    GlanceServices m_services;
    QFileSystemWatcher* m_watcher;
    FileIdentity m_shown;
    bool m_activated = false;
    bool m_loading = false;
    bool m_stale = false; // a change arrived while the window was hidden
};

} // namespace muralo::glance
