#pragma once

#include "imaging/Scale.h"

namespace muralo {

// Instruction sets of the smooth scaler, in increasing order; all give bit-identical pictures.
enum class ScaleSimd { Auto, Scalar, Sse2, Avx2 };

namespace detail {

ScaleSimd BestScaleSimd();

// ScaleInto with the instruction set and the number of threads chosen by the caller (tests and
// benchmarks); threads <= 0 lets the size of the work decide.
void ScaleInto(const QImage& source, QImage& target, const QRect& dest, ScaleKernel kernel, ScaleSimd simd,
               int threads);

} // namespace detail
} // namespace muralo
