/*
 * Places a picture of a given true size in the show area and renders the black frame the show
 * paints. PrepareFrameRect chooses the rectangle. PrepareFrame then copies the pixels when the
 * decoded image already has that size, and hands them to ScaleInto otherwise.
 */
#include "plugins/screensaver/PrepareFrame.h"

#include "imaging/Scale.h"

#include <algorithm>
#include <cstring>

namespace muralo::screensaver {

namespace {

// The height is W / r, centred vertically. For example, in 800 x 600 a 1600 x 1000 picture (r =
// 1.6) gets a = 500 and spans rows 50..550. An odd a loses one row to the halving.
TRect FitWidth(int W, int H, double r) {
    const int a = RoundHalfEven(W / r);
    return {0, H / 2 - a / 2, W, H / 2 + a / 2};
}

// The width is H * r, centred horizontally. For example, in 800 x 600 a 500 x 1000 picture (r =
// 0.5) gets a = 300 and spans columns 250..550.
TRect FitHeight(int W, int H, double r) {
    const int a = RoundHalfEven(H * r);
    return {W / 2 - a / 2, 0, W / 2 + a / 2, H};
}

} // namespace

TRect PrepareFrameRect(int W, int H, int w, int h) {
    const double r = double(w) / double(h);
    if (w <= W && h <= H) {
        // For example, 640 x 480 in 800 x 600 has sides at 0.8 of the area's and r ≈ 1.333, so it
        // is stretched to the whole area. Something 200 x 150 is only 0.25 of the width, so it
        // stays centred.
        const bool stretch = double(h) / H > 0.3 && double(w) / W > 0.3 && r > 1.33 - 0.2 && r < 1.33 + 0.2;
        if (stretch)
            return {0, 0, W, H};
        // For example, 300 x 200 in 800 x 600 gives 250, 200, 550, 400. Halving each size
        // separately keeps the width at w when w and W are both even.
        return {W / 2 - w / 2, H / 2 - h / 2, w / 2 + W / 2, h / 2 + H / 2};
    }
    if (w > W && h > H)
        return r > 1 ? FitWidth(W, H, r) : FitHeight(W, H, r);
    if (w > W)
        return FitWidth(W, H, r);
    return FitHeight(W, H, r);
}

QImage PrepareFrame(const QImage& image, QSize trueSize, QSize area) {
    // The frame is null when area is empty or the allocation fails, and is returned as it is.
    QImage frame(area, QImage::Format_RGB32);
    if (frame.isNull())
        return frame;
    frame.fill(Qt::black);
    if (image.isNull() || trueSize.width() <= 0 || trueSize.height() <= 0)
        return frame;
    const TRect t = PrepareFrameRect(area.width(), area.height(), trueSize.width(), trueSize.height());
    const QRect dest(t.Left, t.Top, t.Right - t.Left, t.Bottom - t.Top);
    if (dest.isEmpty())
        return frame;
    // When the decoded image already has the target size no scaling is needed. It is converted to
    // RGB32 so each row has the frame's layout and can be copied with memcpy, clipped to the
    // frame's rows and columns.
    if (dest.size() == image.size()) {
        // Centred at its own size: a plain copy, clipped by the frame.
        const QImage source = image.convertToFormat(QImage::Format_RGB32);
        for (int y = std::max(0, dest.top()); y < std::min(area.height(), dest.top() + dest.height()); ++y) {
            const int x0 = std::max(0, dest.left());
            const int x1 = std::min(area.width(), dest.left() + dest.width());
            if (x1 <= x0)
                break;
            std::memcpy(reinterpret_cast<QRgb*>(frame.scanLine(y)) + x0,
                        reinterpret_cast<const QRgb*>(source.constScanLine(y - dest.top())) + (x0 - dest.left()),
                        std::size_t(x1 - x0) * sizeof(QRgb));
        }
        return frame;
    }
    ScaleInto(image, frame, dest);
    return frame;
}

} // namespace muralo::screensaver
