#include "platform/x11/Struts.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace muralo::platform {

namespace {

int Clamped(long value) {
    return static_cast<int>(std::clamp<long>(value, INT_MIN / 4, INT_MAX / 4));
}

// The rectangle of the root window a span of `width` along one edge keeps; from and to are inclusive.
QRect Band(long x, long y, long width, long height) {
    if (width <= 0 || height <= 0)
        return {};
    return QRect(Clamped(x), Clamped(y), Clamped(width), Clamped(height));
}

} // namespace

Strut StrutFromValues(const std::vector<unsigned long>& values, const QSize& screen) {
    Strut strut;
    // Format-32 items arrive as unsigned longs; a negative width is none.
    const auto at = [&values](std::size_t i) { return static_cast<long>(static_cast<std::int32_t>(values[i])); };
    if (values.size() != 12 && values.size() != 4)
        return strut;
    strut.left = at(0);
    strut.right = at(1);
    strut.top = at(2);
    strut.bottom = at(3);
    if (values.size() == 12) {
        strut.leftStartY = at(4);
        strut.leftEndY = at(5);
        strut.rightStartY = at(6);
        strut.rightEndY = at(7);
        strut.topStartX = at(8);
        strut.topEndX = at(9);
        strut.bottomStartX = at(10);
        strut.bottomEndX = at(11);
    } else {
        strut.leftEndY = strut.rightEndY = screen.height() - 1;
        strut.topEndX = strut.bottomEndX = screen.width() - 1;
    }
    return strut;
}

QRect StrutWorkArea(const QRect& monitor, const QSize& screen, const std::vector<Strut>& struts) {
    QRect area = monitor;
    for (const Strut& s : struts) {
        const long width = screen.width();
        const long height = screen.height();
        QRect cut = area;
        if (const QRect band = Band(0, s.leftStartY, s.left, s.leftEndY - s.leftStartY + 1); band.intersects(monitor))
            cut.setLeft(std::max(cut.left(), band.right() + 1));
        if (const QRect band = Band(width - s.right, s.rightStartY, s.right, s.rightEndY - s.rightStartY + 1);
            band.intersects(monitor))
            cut.setRight(std::min(cut.right(), band.left() - 1));
        if (const QRect band = Band(s.topStartX, 0, s.topEndX - s.topStartX + 1, s.top); band.intersects(monitor))
            cut.setTop(std::max(cut.top(), band.bottom() + 1));
        if (const QRect band = Band(s.bottomStartX, height - s.bottom, s.bottomEndX - s.bottomStartX + 1, s.bottom);
            band.intersects(monitor))
            cut.setBottom(std::min(cut.bottom(), band.top() - 1));
        // A panel along an inner edge reaches across the neighbouring monitor too: that one keeps its room.
        if (!cut.isEmpty())
            area = cut;
    }
    return area;
}

} // namespace muralo::platform
