/*
 * Provides helpers and small widgets for the picture preview. The helpers compute the paint box's
 * place, the labels' texts and the composed preview image. The widgets hand painting and resizing
 * to callbacks set by their owner.
 */
#include "app/shell/PreviewPanel.h"

#include "imaging/Placement.h"

#include <QPainter>

namespace muralo {

QRect PreviewBoxRect(QSize panel) {
    // The design's own constant, not 4/3.
    constexpr double kRatio = 1.3333;
    const int W = panel.width(), H = panel.height();
    int w = 0, h = 0;
    // For a 500×300 panel, 300×1.3333 is about 400, which is not above 500. So h=292 and w=400
    // (taken from the panel height, not h), placed at (50, 4). For a 200×300 panel, w=192 and
    // h=144, placed at (4, 78).
    if (H * kRatio > W) {
        w = W - 8;
        h = RoundHalfEven(w / kRatio);
    } else {
        h = H - 8;
        w = RoundHalfEven(H * kRatio);
    }
    // The sizes are clamped at zero. A 6×6 panel gives w=-2 and h=-2, and ends as an empty rect.
    return QRect((W - w) / 2, (H - h) / 2, std::max(w, 0), std::max(h, 0));
}

QString BitDepthText(int bits) {
    switch (bits) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32:
        return QString::number(bits) + QLatin1Char('b');
    default:
        return {};
    }
}

QString FileSizeText(qint64 bytes) {
    // Integer division drops the remainder: 1536 bytes gives "1 kb" and 1023 bytes gives "0 kb".
    return QString::number(bytes / 1024) + QStringLiteral(" kb");
}

QImage ComposePreview(const QImage& picture, QSize box) {
    if (box.isEmpty())
        return {};
    QImage buffer(box, QImage::Format_RGB32);
    if (picture.isNull()) {
        // Nothing loaded (a damaged file): the empty frame.
        buffer.fill(Qt::white);
        QPainter p(&buffer);
        p.setPen(Qt::black);
        p.drawRect(0, 0, box.width() - 1, box.height() - 1);
        return buffer;
    }
    // The picture is converted to RGB32 to match the buffer. The two colours are 0xRRGGBB values.
    DrawFitted(picture.convertToFormat(QImage::Format_RGB32), buffer, TRect{0, 0, box.width(), box.height()}, 0xFFFFFF,
               0x000000);
    return buffer;
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (OnPaint)
        OnPaint(painter);
}

QString TElidedLabel::ShownText() const {
    // Elided only when drawn, to the contents width, so text() keeps the whole path.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()), ShownText());
}

void TResizePanel::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, so the callback sees the new size.
    QWidget::resizeEvent(event);
    if (OnResize)
        OnResize();
}

} // namespace muralo
