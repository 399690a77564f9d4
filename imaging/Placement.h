#pragma once

#include "imaging/Color.h"
#include "imaging/Style.h"

#include <QImage>
#include <QSize>
#include <cstdint>

namespace muralo {

// Rectangles and points as the placement rules speak of them: Right and Bottom are exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};
struct TPoint {
    int X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The Auto rule's settings as last read from the settings file.
struct PlacementSettings {
    bool allowstretch = false;
    double StretchRange = 0.3;
    double AspectRange = 0.05;
};

// What a placement needs to know about the desktop at the moment it runs.
struct PlacementContext {
    QSize ScreenSize; // full primary screen
    TRect WorkArea;   // the part the panels leave free
    PlacementSettings Settings;
};

int RectWidth(const TRect& r);
int RectHeight(const TRect& r);
double PointAspect(TPoint p);   // X / Y, 0 when Y is 0
bool IsLandscape(double ratio); // ratio > 1
bool IsLandscape(TPoint size);  // PointAspect(size) > 1
// (W div 2 - w div 2, H div 2 - h div 2, W div 2 + w div 2, H div 2 + h div 2), div truncating.
TRect CenterRect(int W, int H, int w, int h);
// Nearest integer, halves to the even neighbour.
int RoundHalfEven(double v);

// True when size.X / size.Y lies strictly between 1.33 - range / 2 and 1.33 + range.
bool ScreenAspectRatio(TPoint size, double range);
// Both sides of the picture exceed StretchRange of the work area's, and ScreenAspectRatio holds.
bool StretchFits(TPoint picture, TPoint workArea, const PlacementSettings& settings);
// The two size tests of StretchFits alone.
bool SizeFits(TPoint picture, TPoint workArea, const PlacementSettings& settings);

// Where a source of the given size fits in an aw x ah area, relative to the area's top-left corner.
TRect FittedRect(TPoint source, int aw, int ah);

// Makes picture screen-sized with the given style (a TWallpaperStyle from imaging/Style.h) on a
// background of colour (resolved first; the undefined colour -1 resolves to black). The whole
// screen is painted with the colour first, so the strip the work area leaves out holds it too. A
// style above 3 is drawn as Center.
void RenderPlacement(QImage& picture, std::uint8_t style, TColor colour, const PlacementContext& context);

// The drawing steps of the styles: target is a Format_RGB32 picture, area the work area.
// DrawTiled and DrawStretched fill (0, 0, area width, area height) with fill first; DrawFitted fills
// the area itself and draws its one-pixel outline in outline. Center and Fit are placed inside the
// work area, its offset included: on Linux the desktops' default panels are at the top.
void DrawTiled(const QImage& source, QImage& target, const TRect& area, TColor fill);
void DrawStretched(const QImage& source, QImage& target, const TRect& area, TColor fill);
void DrawFitted(const QImage& source, QImage& target, const TRect& area, TColor fill, TColor outline);

} // namespace muralo
