/*
 * Turns a picture into a screen-sized wallpaper according to a placement style. RenderPlacement
 * converts the source to RGB32 and resolves the style, with Auto choosing Stretch, Fit or Center
 * from size and aspect tests. If a centred picture would cover the whole screen, the picture
 * itself is returned. Otherwise a screen image is filled with the background colour and the
 * picture is drawn into the work area by Tile, ScaleInto, Fit or Center. The fill and copy helpers
 * write 32-bit scanlines directly and clip to the target, and the public Draw functions run the
 * same steps on a target the caller supplies.
 */
#include "imaging/Placement.h"

#include "imaging/ImageError.h"
#include "imaging/LargeImage.h"
#include "imaging/Scale.h"
#include "imaging/Style.h"
#include "log/Trace.h"

#include <QRect>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace muralo {
namespace {

// std::to_chars writes the shortest text that reads back as v, without regard to locale, and 32
// bytes hold any double in that form.
std::string FloatText(double v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

QRect ToQRect(const TRect& r) {
    // TRect's Right and Bottom are exclusive, so the width is Right - Left, and QRect's inclusive
    // right() comes out as Right - 1.
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

QImage AsRgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

void EnsureRgb32(QImage& image) {
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
}

void FillRect(QImage& target, const QRect& rect, std::uint32_t pixel) {
    const QRect r = rect.intersected(target.rect());
    if (r.isEmpty())
        return;
    // The target must be 32 bits a pixel. The loop runs to bottom() inclusive because QRect's
    // bottom edge is inclusive.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(target.scanLine(y));
        std::fill_n(line + r.left(), r.width(), pixel);
    }
}

// Copies source unscaled with its top-left corner at (x, y), keeping only what falls inside clip
// and the target.
void CopyAt(const QImage& source, QImage& target, int x, int y, const QRect& clip) {
    const QRect r = QRect(x, y, source.width(), source.height()).intersected(clip).intersected(target.rect());
    if (r.isEmpty())
        return;
    for (int row = r.top(); row <= r.bottom(); ++row) {
        // r lies inside the placed rectangle, so row - y and r.left() - x are never negative
        // offsets into source.
        const auto* from = reinterpret_cast<const std::uint32_t*>(source.constScanLine(row - y)) + (r.left() - x);
        auto* to = reinterpret_cast<std::uint32_t*>(target.scanLine(row)) + r.left();
        std::memcpy(to, from, std::size_t(r.width()) * 4);
    }
}

void Tile(const QImage& source, QImage& target, const QRect& rect) {
    if (source.width() <= 0 || source.height() <= 0)
        return;
    const QRect r = rect.intersected(target.rect());
    if (r.isEmpty())
        return;
    // Start with the copy that covers the first visible pixel; the grid stays anchored at rect's corner.
    const int x0 = rect.left() + (r.left() - rect.left()) / source.width() * source.width();
    const int y0 = rect.top() + (r.top() - rect.top()) / source.height() * source.height();
    for (int y = y0; y <= r.bottom(); y += source.height())
        for (int x = x0; x <= r.right(); x += source.width())
            CopyAt(source, target, x, y, r);
}

// Where a centred picture's top-left corner lands: centred in the work area, which a panel at the top
// or the left moves away from the screen's corner.
TPoint CenteredAt(const QImage& source, const TRect& area) {
    // Example: area (0, 30, 1920, 1080) and a 1000x800 picture give CenterRect(1920, 1050, 1000,
    // 800) = (460, 125, ...), so the corner lands at (460, 155).
    const TRect r = CenterRect(RectWidth(area), RectHeight(area), source.width(), source.height());
    return TPoint{area.Left + r.Left, area.Top + r.Top};
}

void Center(const QImage& source, QImage& target, const TRect& area) {
    const TPoint at = CenteredAt(source, area);
    CopyAt(source, target, at.X, at.Y, target.rect());
}

// A centred picture that covers the whole screen leaves nothing of the fill to see: the
// wallpaper is the picture itself, or the part of it the screen shows.
bool CenterCovers(const QImage& source, const QSize& screen, const TRect& area, QImage& result) {
    const TPoint at = CenteredAt(source, area);
    // A positive corner or a short right or bottom edge would leave background showing. Example: a
    // 2000x1200 picture on a full 1920x1080 screen sits at (-40, -60) and passes the test.
    if (screen.isEmpty() || at.X > 0 || at.Y > 0 || at.X + source.width() < screen.width() ||
        at.Y + source.height() < screen.height())
        return false;
    // The copy starts at the part under the screen's corner, here (40, 60) in the example. A null
    // copy, when memory runs out, falls back to the normal path.
    result = source.size() == screen ? source : source.copy(-at.X, -at.Y, screen.width(), screen.height());
    return !result.isNull();
}

void Fit(const QImage& source, QImage& target, const TRect& area) {
    const QRect box = ToQRect(FittedRect(TPoint{source.width(), source.height()}, RectWidth(area), RectHeight(area)));
    ScaleInto(source, target, box.translated(area.Left, area.Top));
}

void Outline(QImage& target, const QRect& rect, std::uint32_t pixel) {
    // Each of the four one-pixel lines follows QRect's inclusive edges, and FillRect clips any
    // part outside the target.
    if (rect.isEmpty())
        return;
    FillRect(target, QRect(rect.left(), rect.top(), rect.width(), 1), pixel);
    FillRect(target, QRect(rect.left(), rect.bottom(), rect.width(), 1), pixel);
    FillRect(target, QRect(rect.left(), rect.top(), 1, rect.height()), pixel);
    FillRect(target, QRect(rect.right(), rect.top(), 1, rect.height()), pixel);
}

} // namespace

int RectWidth(const TRect& r) {
    return r.Right - r.Left;
}
int RectHeight(const TRect& r) {
    return r.Bottom - r.Top;
}

double PointAspect(TPoint p) {
    // With a zero height the ratio is 0, which IsLandscape treats as not landscape.
    return p.Y == 0 ? 0.0 : double(p.X) / double(p.Y);
}

bool IsLandscape(double ratio) {
    return ratio > 1.0;
}
bool IsLandscape(TPoint size) {
    return PointAspect(size) > 1.0;
}

TRect CenterRect(int W, int H, int w, int h) {
    // Each half is truncated separately, so odd sizes lose a pixel: W 1920 and w 1001 give
    // 460..1460, a width of 1000.
    return {W / 2 - w / 2, H / 2 - h / 2, W / 2 + w / 2, H / 2 + h / 2};
}

int RoundHalfEven(double v) {
    if (!std::isfinite(v))
        return 0;
    // Clamping keeps int(r) inside int's range, and non-finite input has already returned 0.
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    const double f = std::floor(v);
    const double diff = v - f;
    double r = f;
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, fmod -1) gives
    // -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0))
        r = f + 1.0;
    return int(std::min(r, 2147483647.0));
}

bool ScreenAspectRatio(TPoint size, double range) {
    Trace("ScreenAspectRatio X:" + std::to_string(size.X) + " Y:" + std::to_string(size.Y) +
          " range:" + FloatText(range));
    const double ratio = double(size.X) / double(size.Y);
    // The window is lopsided: with range 0.05 it is 1.305 < ratio < 1.38, so 4:3 (1.333) passes
    // and 16:9 (1.778) does not.
    return 1.33 - range / 2 < ratio && ratio < 1.33 + range;
}

bool SizeFits(TPoint picture, TPoint workArea, const PlacementSettings& settings) {
    if (workArea.X <= 0 || workArea.Y <= 0) // no usable work area: nothing counts as big enough
        return false;
    // With the default 0.3 and a 1920x1080 area, a 640x480 picture gives 0.333 and 0.444 and
    // counts as big enough.
    return double(picture.X) / double(workArea.X) > settings.StretchRange &&
           double(picture.Y) / double(workArea.Y) > settings.StretchRange;
}

bool StretchFits(TPoint picture, TPoint workArea, const PlacementSettings& settings) {
    return SizeFits(picture, workArea, settings) && ScreenAspectRatio(picture, settings.AspectRange);
}

TRect FittedRect(TPoint source, int aw, int ah) {
    const double r = PointAspect(source);
    const bool wide = source.X >= aw;
    const bool high = source.Y >= ah;
    // If the picture is at least the area's size on both sides, or on neither, its orientation
    // decides. Otherwise the side it already fills wins. Example: 3000x1000 in 1920x1080 fills the
    // width, h = 640, giving (0, 220, 1920, 860).
    const bool fillWidth = wide == high ? IsLandscape(r) : wide;
    if (fillWidth) {
        const int h = RoundHalfEven(double(aw) / r);
        return {0, ah / 2 - h / 2, aw, ah / 2 + h / 2};
    }
    const int w = RoundHalfEven(double(ah) * r);
    return {aw / 2 - w / 2, 0, aw / 2 + w / 2, ah};
}

void DrawTiled(const QImage& source, QImage& target, const TRect& area, TColor fill) {
    EnsureRgb32(target);
    FillRect(target, QRect(0, 0, RectWidth(area), RectHeight(area)), ColorToPixel(ResolveColor(fill)));
    Tile(AsRgb32(source), target, ToQRect(area));
}

void DrawStretched(const QImage& source, QImage& target, const TRect& area, TColor fill) {
    EnsureRgb32(target);
    FillRect(target, QRect(0, 0, RectWidth(area), RectHeight(area)), ColorToPixel(ResolveColor(fill)));
    ScaleInto(source, target, ToQRect(area));
}

void DrawFitted(const QImage& source, QImage& target, const TRect& area, TColor fill, TColor outline) {
    EnsureRgb32(target);
    const QRect box = ToQRect(area);
    FillRect(target, box, ColorToPixel(ResolveColor(fill)));
    // Fit runs after the outline, so whatever it draws lies on top of it.
    Outline(target, box, ColorToPixel(ResolveColor(outline)));
    Fit(source, target, area);
}

void RenderPlacement(QImage& picture, std::uint8_t style, TColor colour, const PlacementContext& context) {
    const TRect& wa = context.WorkArea;
    const int waW = RectWidth(wa);
    const int waH = RectHeight(wa);
    // Tile and CopyAt copy raw 32-bit rows, so the source is converted once here.
    const QImage source = AsRgb32(picture);
    const TPoint size{source.width(), source.height()};
    const TPoint area{waW, waH};

    // Auto decides once (the aspect test writes a log line).
    enum class Layout { Tile, Stretch, Fit, Center };
    Layout layout = Layout::Center; // also any style number nothing defines: the picture stays visible, unscaled
    if (style == wsTile)
        layout = Layout::Tile;
    else if (style == wsStretch)
        layout = Layout::Stretch;
    else if (style == wsAuto)
        layout = context.Settings.allowstretch && StretchFits(size, area, context.Settings) ? Layout::Stretch
                 : SizeFits(size, area, context.Settings)                                   ? Layout::Fit
                                                                                            : Layout::Center;
    if (layout == Layout::Center) {
        QImage covered;
        // Returning early avoids allocating and filling a screen-sized image.
        if (CenterCovers(source, context.ScreenSize, wa, covered)) {
            picture = std::move(covered);
            return;
        }
    }

    QImage screen = NewLargeImage(context.ScreenSize, QImage::Format_RGB32);
    // An empty screen size gives a null image as well, so only a null result for a non-empty size
    // counts as running out of memory.
    if (screen.isNull() && !context.ScreenSize.isEmpty())
        throw ImageError("Not enough memory for a " + std::to_string(context.ScreenSize.width()) + "x" +
                         std::to_string(context.ScreenSize.height()) + " wallpaper");
    screen.fill(ColorToPixel(ResolveColor(colour)));
    switch (layout) {
    case Layout::Tile:
        Tile(source, screen, ToQRect(wa));
        break;
    case Layout::Stretch:
        ScaleInto(source, screen, ToQRect(wa));
        break;
    case Layout::Fit:
        Fit(source, screen, wa);
        break;
    case Layout::Center:
        Center(source, screen, wa);
        break;
    }
    // The caller's picture is replaced by the screen-sized result, whatever size it had.
    picture = std::move(screen);
}

} // namespace muralo
