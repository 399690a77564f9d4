#pragma once

#include <QRect>
#include <QSize>
#include <vector>

namespace muralo::platform {

// The room a panel keeps along the edges of the X screen, as _NET_WM_STRUT_PARTIAL gives it: a width
// from each edge of the root window and the span along that edge it covers.
struct Strut {
    long left = 0, right = 0, top = 0, bottom = 0;
    long leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    long topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

    bool Empty() const { return left <= 0 && right <= 0 && top <= 0 && bottom <= 0; }
};

// A strut from the 12 values of _NET_WM_STRUT_PARTIAL, or the 4 of _NET_WM_STRUT, whose spans are whole
// edges of a `screen`-sized root; an empty one for any other count.
Strut StrutFromValues(const std::vector<unsigned long>& values, const QSize& screen);

// The monitor's work area as window managers make it: each strut cuts only the monitors it overlaps,
// from the edge it stands on. A strut that would leave the monitor nothing is passed over.
QRect StrutWorkArea(const QRect& monitor, const QSize& screen, const std::vector<Strut>& struts);

} // namespace muralo::platform
