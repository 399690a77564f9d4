#pragma once

#include "imaging/Scale.h"

namespace muralo {

// Instruction sets of the smooth scaler, in increasing order; all give bit-identical pictures.
enum class ScaleSimd { Auto, Scalar, Sse2, Avx2 };

// Which pass runs first; the two orders round their 8-bit intermediate differently.
enum class ScaleOrder { Auto, HorizontalFirst, VerticalFirst };

namespace detail {

ScaleSimd BestScaleSimd();

// ScaleInto with the instruction set, the number of threads and the order of the passes chosen
// by the caller (tests and benchmarks); threads <= 0 lets the size of the work decide.
void ScaleInto(const QImage& source, QImage& target, const QRect& dest, ScaleKernel kernel, ScaleSimd simd, int threads,
               ScaleOrder order = ScaleOrder::Auto);

} // namespace detail
} // namespace muralo
