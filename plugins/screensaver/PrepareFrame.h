#pragma once

#include "imaging/Placement.h"

#include <QImage>
#include <QSize>

namespace muralo::screensaver {

// Where an image of w x h goes in a W x H show area (Right and Bottom exclusive):
// - it fits: stretched to the whole area when both sides exceed 0.3 of the area's and its ratio lies
//   strictly between 1.13 and 1.53, else centred at its own size;
// - too big both ways: fitted to the width when landscape (ratio > 1), else to the height, by the
//   orientation alone, so a picture may overflow and be cut off by the frame;
// - too wide only: fitted to the width; too high only: fitted to the height.
// Fitted sides are rounded to the nearest integer, halves to even. w and h must be positive.
TRect PrepareFrameRect(int W, int H, int w, int h);

// The frame the show paints: W x H black, the image drawn smoothly into PrepareFrameRect. trueSize is the
// size of the file's picture (a JPEG may come decoded smaller than it); a null image gives a black frame.
QImage PrepareFrame(const QImage& image, QSize trueSize, QSize area);

} // namespace muralo::screensaver
