#pragma once

#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace muralo {

// Where the paint box goes inside a preview panel of this size (PanPrevRightResize): a 1.3333 frame as
// large as fits, less 4 pixels on each side, centred; rounding halves to even.
QRect PreviewBoxRect(QSize panel);
// The resolution label's bit-depth text: "1b", "4b", "8b", "15b", "16b", "24b", "32b"; "" when unknown.
QString BitDepthText(int bits);
// The file size label: bytes div 1024, then " kb".
QString FileSizeText(qint64 bytes);
// The preview composed at the box's size: white, a black outline, the picture fitted inside (pboxPaint).
QImage ComposePreview(const QImage& picture, QSize box);

// A plain surface whose painting is the owner's (`pbox`).
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent) : QWidget(parent) {}
    std::function<void(QPainter&)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A one-line text that shows what does not fit with an ellipsis in the middle (the preview's path); text() and
// the tooltip keep it whole.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextInteractionFlags(Qt::NoTextInteraction);
    }
    QString ShownText() const;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A panel that tells its owner when its size changes (`PanImg`).
class TResizePanel : public QWidget {
public:
    explicit TResizePanel(QWidget* parent) : QWidget(parent) {}
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent*) override;
};

} // namespace muralo
