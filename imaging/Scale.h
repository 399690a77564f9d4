#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace muralo {

// The resampling kernel of the smooth scaler; both are widened by the reduction factor when
// shrinking, so fine detail averages out instead of aliasing.
enum class ScaleKernel {
    CatmullRom, // bicubic, a = -0.5: sharp, slight overshoot at hard edges
    Lanczos3,   // three lobes: sharper still, more taps
};

// Scales the whole source into the rectangle dest of target (Format_RGB32), smoothly and ignoring
// proportions. dest may reach outside the target: only the visible part is computed and written.
// The source may be in any format; pixels outside dest are left untouched.
void ScaleInto(const QImage& source, QImage& target, const QRect& dest, ScaleKernel kernel = ScaleKernel::CatmullRom);

// A smoothly scaled copy in Format_RGB32; an empty size or source gives a null picture.
QImage ScaleSmooth(const QImage& source, QSize size, ScaleKernel kernel = ScaleKernel::CatmullRom);

} // namespace muralo
