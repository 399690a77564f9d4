#pragma once

#include "plugins/glance/GlanceCore.h"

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
    std::function<int()> BlendPosition; // the blend setting, 20..255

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

// The preview window wired to Glance's logic: made when the plug-in is activated in a run with widgets.
class GlanceWindow {
public:
    explicit GlanceWindow(GlanceCore& core);
    ~GlanceWindow();
    GlanceWindow(const GlanceWindow&) = delete;
    GlanceWindow& operator=(const GlanceWindow&) = delete;

    // Reads the settings, places the window and shows it when active; reads the wallpaper file once.
    void Activate();
    // Each writes its setting and changes the window.
    void SetActive(bool active);
    void SetBlend(int position);
    // Writes the window's place and size; only after Activate placed it.
    void SavePos();

    TFormGlanceShow* Show;
    std::function<void()> OnPluginSettings;
    // The settings changed from the window (its menu) or were read again: the settings page follows.
    std::function<void()> OnChanged;

private:
    GlanceCore& m_core;
};

// The settings page: shows the settings and hands each change to the window.
class TFormGlanceMain : public QWidget {
public:
    explicit TFormGlanceMain(GlanceWindow& window, GlanceCore& core);

    // Sets the controls from the settings, without writing them back.
    void Sync();

    QCheckBox* chBActive;
    QSlider* tbTransp;

private:
    GlanceWindow& m_window;
    GlanceCore& m_core;
};

} // namespace muralo::glance
