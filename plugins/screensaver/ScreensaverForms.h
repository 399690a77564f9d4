#pragma once

#include "plugins/screensaver/ScreensaverCore.h"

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

// The show window: black, frameless, full screen on the primary screen, above other windows, no pointer.
class TFormscreensaverShow : public QWidget, public ShowView {
public:
    TFormscreensaverShow();

    void Present(const QRect& geometry) override;
    void ShowPicture(const std::string& path) override;
    void Dismiss() override;
    QWindow* Window() override { return windowHandle(); }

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

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    bool m_frameValid = false;
    std::optional<QPointF> m_pointerSeen; // where the pointer was first seen over the show
};

// The settings page: shows the core's settings and hands each change to it.
class TFormscreensaverMain : public QWidget {
public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 323;

    explicit TFormscreensaverMain(ScreensaverCore& core);

    // Sets the controls from the core's settings, without writing them back.
    void Activate();
    // The folder text was confirmed: scan it, or say it is no folder.
    void DEdChange();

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

private:
    // The page's warning that the show cannot start by itself here, with the reason.
    void ShowIdleMissing(const std::string& why);
    void ShowSource(bool ownFolder);

    ScreensaverCore& m_core;
};

} // namespace muralo::screensaver
