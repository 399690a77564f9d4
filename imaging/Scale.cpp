#include "imaging/Scale.h"

#include "imaging/LargeImage.h"
#include "imaging/ScaleDetail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MURALO_SCALE_X86 1
#endif

namespace muralo {
namespace {

// Weights are fixed point with 14 fraction bits: a weight pair times two 8-bit samples stays
// well inside the 32-bit sums of pmaddwd, and every window's weights add up to exactly 1.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kRound = 1 << (kWeightBits - 1);

double CatmullRom(double x) {
    x = std::abs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

double Sinc(double x) {
    if (x == 0.0)
        return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double Lanczos3(double x) {
    x = std::abs(x);
    return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// The windows and weights of one axis, for the visible outputs only.
struct Axis {
    int taps = 0;                      // window length, a multiple of the path's tap group, the same for every output
    int pairs = 0;                     // taps / 2
    int paddedLength = 0;              // line length the windows may read (> source length for tiny sources)
    int widest = 0;                    // the longest window with weights, whatever the path
    std::vector<int> start;            // first source index of each output's window
    std::vector<std::int16_t> weights; // outputs x taps
};

Axis BuildAxis(int srcLen, int dstLen, int first, int count, ScaleKernel kernel, int tapMultiple) {
    const double scale = double(srcLen) / double(dstLen);
    const double filterScale = std::max(scale, 1.0);
    const double radius = kernel == ScaleKernel::Lanczos3 ? 3.0 : 2.0;
    const double support = radius * filterScale;
    const int maxN = int(std::ceil(support * 2.0)) + 2;
    double (*k)(double) = kernel == ScaleKernel::Lanczos3 ? Lanczos3 : CatmullRom;

    std::vector<int> lo(static_cast<std::size_t>(count)), n(static_cast<std::size_t>(count));
    std::vector<double> raw(std::size_t(count) * std::size_t(maxN), 0.0);
    int widest = 1;
    for (int i = 0; i < count; ++i) {
        const double center = (double(first + i) + 0.5) * scale;
        int a = std::max(0, int(std::floor(center - support + 0.5)));
        int b = std::min({srcLen, int(std::floor(center + support + 0.5)), a + maxN});
        double* w = &raw[std::size_t(i) * std::size_t(maxN)];
        double sum = 0.0;
        for (int j = a; j < b; ++j) {
            w[j - a] = k((double(j) + 0.5 - center) / filterScale);
            sum += w[j - a];
        }
        if (b <= a || sum == 0.0) { // cannot happen with these kernels; keep the nearest sample
            a = std::clamp(int(center), 0, srcLen - 1);
            b = a + 1;
            w[0] = sum = 1.0;
        }
        for (int j = 0; j < b - a; ++j)
            w[j] /= sum;
        lo[std::size_t(i)] = a;
        n[std::size_t(i)] = b - a;
        widest = std::max(widest, b - a);
    }

    Axis axis;
    axis.widest = widest;
    axis.taps = (widest + tapMultiple - 1) / tapMultiple * tapMultiple;
    axis.pairs = axis.taps / 2;
    axis.paddedLength = std::max(srcLen, axis.taps);
    axis.start.resize(std::size_t(count));
    axis.weights.assign(std::size_t(count) * std::size_t(axis.taps), 0);
    std::vector<int> q(static_cast<std::size_t>(maxN));
    for (int i = 0; i < count; ++i) {
        const double* w = &raw[std::size_t(i) * std::size_t(maxN)];
        const int len = n[std::size_t(i)];
        int total = 0, largest = 0;
        for (int j = 0; j < len; ++j) {
            q[std::size_t(j)] = int(std::lround(w[j] * kWeightOne));
            total += q[std::size_t(j)];
            if (std::abs(q[std::size_t(j)]) > std::abs(q[std::size_t(largest)]))
                largest = j;
        }
        q[std::size_t(largest)] += kWeightOne - total;
        // Windows near the end slide left (with leading zero weights) so that every read of
        // `taps` samples stays inside the line. Zero weights change no sum, so the tap group
        // of the path never changes the result.
        const int start = std::max(0, std::min(lo[std::size_t(i)], axis.paddedLength - axis.taps));
        axis.start[std::size_t(i)] = start;
        std::int16_t* dst = &axis.weights[std::size_t(i) * std::size_t(axis.taps)];
        for (int j = 0; j < len; ++j)
            dst[lo[std::size_t(i)] - start + j] = std::int16_t(q[std::size_t(j)]);
    }
    return axis;
}

inline std::int32_t PackPair(std::int16_t a, std::int16_t b) {
    return std::int32_t(std::uint32_t(std::uint16_t(a)) | (std::uint32_t(std::uint16_t(b)) << 16));
}

// Each weight pair repeated four times (once per channel): outputs x pairs x 4.
std::vector<std::int32_t> ExpandPairs(const Axis& ax, int outputs) {
    std::vector<std::int32_t> out(std::size_t(outputs) * std::size_t(ax.pairs) * 4);
    for (int i = 0; i < outputs; ++i) {
        const std::int16_t* wi = &ax.weights[std::size_t(i) * std::size_t(ax.taps)];
        std::int32_t* oi = &out[std::size_t(i) * std::size_t(ax.pairs) * 4];
        for (int p = 0; p < ax.pairs; ++p)
            std::fill_n(oi + 4 * p, 4, PackPair(wi[2 * p], wi[2 * p + 1]));
    }
    return out;
}

// For the AVX2 horizontal pass, which computes two outputs side by side (one per 128-bit lane):
// per output pair and weight pair, the first output's four copies then the second's.
std::vector<std::int32_t> InterleavePairs(const Axis& ax, int outputs) {
    const int groups = (outputs + 1) / 2;
    std::vector<std::int32_t> out(std::size_t(groups) * std::size_t(ax.pairs) * 8, 0);
    for (int i = 0; i < outputs; ++i) {
        const std::int16_t* wi = &ax.weights[std::size_t(i) * std::size_t(ax.taps)];
        std::int32_t* oi = &out[std::size_t(i / 2) * std::size_t(ax.pairs) * 8 + std::size_t(i % 2) * 4];
        for (int p = 0; p < ax.pairs; ++p)
            std::fill_n(oi + 8 * p, 4, PackPair(wi[2 * p], wi[2 * p + 1]));
    }
    return out;
}

inline std::uint8_t ClampByte(std::int32_t v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

// The line handed to a horizontal pass starts at source column `base`.
struct Line {
    const std::uint8_t* data;
    int base;
    const std::uint8_t* At(int column) const { return data + std::size_t(column - base) * 4; }
};

// ---- scalar paths (any machine; the SIMD paths give bit-identical results) ----

void HorizontalScalar(Line line, std::uint8_t* out, int count, const Axis& ax) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = line.At(ax.start[std::size_t(i)]);
        const std::int16_t* w = &ax.weights[std::size_t(i) * std::size_t(ax.taps)];
        std::int32_t s[4] = {0, 0, 0, 0};
        for (int k = 0; k < ax.taps; ++k)
            for (int c = 0; c < 4; ++c)
                s[c] += std::int32_t(p[4 * k + c]) * w[k];
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = ClampByte((s[c] + kRound) >> kWeightBits);
    }
}

// Pixels [from, to) of a vertical pass; the fourth byte comes out opaque.
void VerticalScalar(const std::uint8_t* const* rows, const std::int16_t* w, int taps, std::uint8_t* out, int from,
                    int to) {
    for (int x = from * 4; x < to * 4; ++x) {
        std::int32_t s = 0;
        for (int k = 0; k < taps; ++k)
            s += std::int32_t(rows[k][x]) * w[k];
        out[x] = (x & 3) == 3 ? 0xFF : ClampByte((s + kRound) >> kWeightBits);
    }
}

#if defined(MURALO_SCALE_X86)

inline __m128i HorizontalPairSse2(const std::uint8_t* p, const std::int32_t* w, __m128i acc) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    v = _mm_unpacklo_epi8(v, _mm_srli_epi64(v, 32)); // b0 b1 g0 g1 r0 r1 x0 x1
    v = _mm_unpacklo_epi8(v, zero);
    return _mm_add_epi32(acc, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))));
}

inline std::uint32_t FinishPixel(__m128i acc) {
    acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(kRound)), kWeightBits);
    const __m128i p16 = _mm_packs_epi32(acc, acc);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(p16, p16)));
}

void HorizontalSse2(Line line, std::uint8_t* out, int count, const Axis& ax, const std::int32_t* wx) {
    auto* o = reinterpret_cast<std::uint32_t*>(out);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = line.At(ax.start[std::size_t(i)]);
        const std::int32_t* w = wx + std::size_t(i) * std::size_t(ax.pairs) * 4;
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < ax.pairs; ++k)
            acc = HorizontalPairSse2(p + 8 * k, w + 4 * k, acc);
        o[i] = FinishPixel(acc);
    }
}

// Two outputs at once, one per 128-bit lane, four taps per step (the taps come in fours here).
__attribute__((target("avx2"))) void HorizontalAvx2(Line line, std::uint8_t* out, int count, const Axis& ax,
                                                    const std::int32_t* wx) {
    // Per lane: four pixels regrouped as b0 b1 g0 g1 r0 r1 x0 x1 | b2 b3 g2 g3 r2 r3 x2 x3.
    const __m256i shuffle = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                             7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(kRound);
    const std::size_t groupInts = std::size_t(ax.pairs) * 8;
    auto* o = reinterpret_cast<std::uint32_t*>(out);
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const std::uint8_t* pa = line.At(ax.start[std::size_t(i)]);
        const std::uint8_t* pb = line.At(ax.start[std::size_t(i) + 1]);
        const std::int32_t* w = wx + std::size_t(i / 2) * groupInts;
        __m256i acc = zero;
        for (int k = 0; k < ax.pairs; k += 2) {
            __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 8 * k))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 8 * k)), 1);
            v = _mm256_shuffle_epi8(v, shuffle);
            const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8 * k));
            const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8 * k + 8));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w0));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w1));
        }
        acc = _mm256_srai_epi32(_mm256_add_epi32(acc, round), kWeightBits);
        const __m256i p16 = _mm256_packs_epi32(acc, acc);
        const __m256i p8 = _mm256_packus_epi16(p16, p16);
        o[i] = std::uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(p8)));
        o[i + 1] = std::uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(p8, 1)));
    }
    if (i < count) { // an odd last output: its weights are the first half of its group
        const std::uint8_t* p = line.At(ax.start[std::size_t(i)]);
        const std::int32_t* w = wx + std::size_t(i / 2) * groupInts;
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < ax.pairs; ++k)
            acc = HorizontalPairSse2(p + 8 * k, w + 8 * k, acc);
        o[i] = FinishPixel(acc);
    }
}

// Four output pixels (16 bytes) from `pairs` pairs of rows at byte offset x.
inline __m128i VerticalBlockSse2(const std::uint8_t* const* rows, const std::int32_t* w, int pairs, std::size_t x) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int k = 0; k < pairs; ++k) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k] + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * k + 1] + x));
        const __m128i wk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * k));
        const __m128i lo = _mm_unpacklo_epi8(va, vb);
        const __m128i hi = _mm_unpackhi_epi8(va, vb);
        a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wk));
        a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wk));
        a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wk));
        a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wk));
    }
    const __m128i r = _mm_set1_epi32(kRound);
    a0 = _mm_srai_epi32(_mm_add_epi32(a0, r), kWeightBits);
    a1 = _mm_srai_epi32(_mm_add_epi32(a1, r), kWeightBits);
    a2 = _mm_srai_epi32(_mm_add_epi32(a2, r), kWeightBits);
    a3 = _mm_srai_epi32(_mm_add_epi32(a3, r), kWeightBits);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
    return _mm_or_si128(packed, _mm_set1_epi32(int(0xFF000000u)));
}

// Pixels [from, pixels) of one row, whole blocks only; returns where it stopped.
int VerticalSse2(const std::uint8_t* const* rows, const std::int32_t* w, int pairs, std::uint8_t* out, int from,
                 int pixels) {
    int i = from;
    for (; i + 4 <= pixels; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         VerticalBlockSse2(rows, w, pairs, std::size_t(i) * 4));
    return i;
}

__attribute__((target("avx2"))) int VerticalAvx2(const std::uint8_t* const* rows, const std::int32_t* w, int pairs,
                                                 std::uint8_t* out, int pixels) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i r = _mm256_set1_epi32(kRound);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const std::size_t x = std::size_t(i) * 4;
        __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < pairs; ++k) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k] + x));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k + 1] + x));
            const __m256i wk =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * k)));
            const __m256i lo = _mm256_unpacklo_epi8(va, vb);
            const __m256i hi = _mm256_unpackhi_epi8(va, vb);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wk));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wk));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wk));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wk));
        }
        a0 = _mm256_srai_epi32(_mm256_add_epi32(a0, r), kWeightBits);
        a1 = _mm256_srai_epi32(_mm256_add_epi32(a1, r), kWeightBits);
        a2 = _mm256_srai_epi32(_mm256_add_epi32(a2, r), kWeightBits);
        a3 = _mm256_srai_epi32(_mm256_add_epi32(a3, r), kWeightBits);
        // Every step stays inside its 128-bit lane, so the pixels come out in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(packed, opaque));
    }
    return VerticalSse2(rows, w, pairs, out, i, pixels);
}

#endif // MURALO_SCALE_X86

ScaleSimd DetectSimd() {
#if defined(MURALO_SCALE_X86)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ScaleSimd::Avx2 : ScaleSimd::Sse2;
#else
    return ScaleSimd::Scalar;
#endif
}

struct Job {
    const QImage* source = nullptr;
    uchar* targetBits = nullptr; // taken once: QImage::scanLine() would detach from every thread
    qsizetype targetStride = 0;
    QRect visible;
    Axis ax, ay;
    std::vector<std::int32_t> wx, wy; // weight layouts of the SIMD paths
    ScaleSimd simd = ScaleSimd::Scalar;
    bool verticalFirst = false;
};

void HorizontalRow(const Job& job, Line line, std::uint8_t* out) {
    const int count = job.visible.width();
    switch (job.simd) {
#if defined(MURALO_SCALE_X86)
    case ScaleSimd::Avx2:
        HorizontalAvx2(line, out, count, job.ax, job.wx.data());
        return;
    case ScaleSimd::Sse2:
        HorizontalSse2(line, out, count, job.ax, job.wx.data());
        return;
#endif
    default:
        HorizontalScalar(line, out, count, job.ax);
    }
}

// One output row of the vertical pass over `pixels` pixels; rows holds the window's `taps` lines.
void VerticalRow(const Job& job, int i, const std::uint8_t* const* rows, std::uint8_t* out, int pixels) {
    const std::int16_t* raw = &job.ay.weights[std::size_t(i) * std::size_t(job.ay.taps)];
    int done = 0;
#if defined(MURALO_SCALE_X86)
    const std::int32_t* w = job.wy.data() + std::size_t(i) * std::size_t(job.ay.pairs) * 4;
    if (job.simd == ScaleSimd::Avx2)
        done = VerticalAvx2(rows, w, job.ay.pairs, out, pixels);
    else if (job.simd == ScaleSimd::Sse2)
        done = VerticalSse2(rows, w, job.ay.pairs, out, 0, pixels);
#endif
    // The last few pixels one at a time: nothing is read past the end of a line.
    VerticalScalar(rows, raw, job.ay.taps, out, done, pixels);
}

std::uint8_t* TargetRow(const Job& job, int i) {
    return job.targetBits + job.targetStride * (job.visible.top() + i) + qsizetype(job.visible.left()) * 4;
}

// Horizontal first: each source row is filtered once into a ring of `taps` rows, from which the
// output rows are combined; no full-size intermediate picture is ever made.
void RunBandHorizontalFirst(const Job& job, int begin, int end) {
    const QImage& src = *job.source;
    const int taps = job.ay.taps;
    const int width = job.visible.width();
    const std::size_t stride = (std::size_t(width) * 4 + 31) & ~std::size_t(31);
    std::vector<std::uint8_t> ring(stride * std::size_t(taps), 0);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(taps));
    std::vector<std::uint8_t> padded;
    if (job.ax.paddedLength > src.width())
        padded.assign(std::size_t(job.ax.paddedLength) * 4, 0);

    int next = 0; // the next source row to filter
    for (int i = begin; i < end; ++i) {
        const int s = job.ay.start[std::size_t(i)];
        for (int r = std::max(next, s); r < s + taps; ++r) {
            std::uint8_t* slot = &ring[std::size_t(r % taps) * stride];
            if (r >= src.height()) { // tiny source: windows reach past its last row with zero weight
                std::memset(slot, 0, stride);
                continue;
            }
            const std::uint8_t* line = src.constScanLine(r);
            if (!padded.empty()) {
                std::memcpy(padded.data(), line, std::size_t(src.width()) * 4);
                line = padded.data();
            }
            HorizontalRow(job, Line{line, 0}, slot);
        }
        next = std::max(next, s + taps);
        for (int k = 0; k < taps; ++k)
            rows[std::size_t(k)] = &ring[std::size_t((s + k) % taps) * stride];
        VerticalRow(job, i, rows.data(), TargetRow(job, i), width);
    }
}

// Vertical first: the window's source rows are combined straight from the picture into one line
// of the needed columns, which is then filtered horizontally into the target.
void RunBandVerticalFirst(const Job& job, int begin, int end) {
    const QImage& src = *job.source;
    const int taps = job.ay.taps;
    const int c0 = job.ax.start.front();
    const int c1 = job.ax.start.back() + job.ax.taps; // may pass the source's width for tiny sources
    const int real = std::min(c1, src.width()) - c0;
    std::vector<std::uint8_t> line(std::size_t(c1 - c0) * 4, 0); // columns past the source stay zero
    std::vector<std::uint8_t> zeroRow;
    if (job.ay.paddedLength > src.height())
        zeroRow.assign(line.size(), 0);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(taps));
    for (int i = begin; i < end; ++i) {
        const int s = job.ay.start[std::size_t(i)];
        for (int k = 0; k < taps; ++k)
            rows[std::size_t(k)] =
                s + k < src.height() ? src.constScanLine(s + k) + std::size_t(c0) * 4 : zeroRow.data();
        VerticalRow(job, i, rows.data(), line.data(), real);
        HorizontalRow(job, Line{line.data(), c0}, TargetRow(job, i));
    }
}

void RunBand(const Job& job, int begin, int end) {
    if (job.verticalFirst)
        RunBandVerticalFirst(job, begin, end);
    else
        RunBandHorizontalFirst(job, begin, end);
}

} // namespace

namespace detail {

ScaleSimd BestScaleSimd() {
    static const ScaleSimd best = DetectSimd();
    return best;
}

void ScaleInto(const QImage& source, QImage& target, const QRect& dest, ScaleKernel kernel, ScaleSimd simd, int threads,
               ScaleOrder order) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0 || dest.width() <= 0 || dest.height() <= 0)
        return;
    // Scaling a picture into itself reads from a copy taken before anything is written.
    const bool readable = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    const bool direct = readable && &source != &target;
    const QImage converted = direct     ? QImage()
                             : readable ? source.copy()
                                        : source.convertToFormat(QImage::Format_RGB32);
    if (target.format() != QImage::Format_RGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    const QRect visible = dest.intersected(target.rect());
    if (visible.isEmpty())
        return;

    if (simd == ScaleSimd::Auto || simd > BestScaleSimd())
        simd = BestScaleSimd();
    Job job;
    job.source = direct ? &source : &converted;
    job.targetBits = target.bits();
    job.targetStride = target.bytesPerLine();
    job.visible = visible;
    job.simd = simd;
    job.ax = BuildAxis(source.width(), dest.width(), visible.left() - dest.left(), visible.width(), kernel,
                       simd == ScaleSimd::Avx2 ? 4 : 2);
    job.ay = BuildAxis(source.height(), dest.height(), visible.top() - dest.top(), visible.height(), kernel, 2);
    if (simd == ScaleSimd::Avx2)
        job.wx = InterleavePairs(job.ax, visible.width());
    else if (simd == ScaleSimd::Sse2)
        job.wx = ExpandPairs(job.ax, visible.width());
    if (simd != ScaleSimd::Scalar)
        job.wy = ExpandPairs(job.ay, visible.height());

    // The horizontal pass costs about twice the vertical one per tap; do it on whichever side
    // has fewer rows. (The two orders round their 8-bit intermediate differently, so the choice
    // depends on the sizes alone, never on the instruction set.)
    const double w = visible.width(), h = visible.height();
    const double sourceRows = std::min<double>(source.height(), h * source.height() / dest.height() + job.ay.widest);
    const double sourceCols = std::min<double>(source.width(), w * source.width() / dest.width() + job.ax.widest);
    const double horizontalFirst = sourceRows * w * job.ax.widest * 2 + h * w * job.ay.widest;
    const double verticalFirst = h * sourceCols * job.ay.widest + h * w * job.ax.widest * 2;
    job.verticalFirst =
        order == ScaleOrder::Auto ? verticalFirst < horizontalFirst : order == ScaleOrder::VerticalFirst;

    const int rowsTotal = visible.height();
    if (threads <= 0) {
        // Worth a second core only for screen-sized work; capped so a preparation never floods the machine.
        const qint64 work = qint64(visible.width()) * visible.height() + qint64(source.width()) * source.height();
        threads = work < (1 << 20) ? 1 : int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    }
    threads = std::clamp(threads, 1, std::max(1, rowsTotal / 16));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        const int b = int(qint64(rowsTotal) * t / threads), e = int(qint64(rowsTotal) * (t + 1) / threads);
        try {
            workers.emplace_back(RunBand, std::cref(job), b, e);
        } catch (const std::system_error&) {
            RunBand(job, b, e); // no thread to be had: do the band here
        }
    }
    RunBand(job, 0, int(qint64(rowsTotal) / threads));
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace detail

void ScaleInto(const QImage& source, QImage& target, const QRect& dest, ScaleKernel kernel) {
    detail::ScaleInto(source, target, dest, kernel, ScaleSimd::Auto, 0);
}

QImage ScaleSmooth(const QImage& source, QSize size, ScaleKernel kernel) {
    if (source.isNull() || size.isEmpty())
        return QImage();
    QImage out = NewLargeImage(size, QImage::Format_RGB32);
    if (out.isNull())
        return QImage();
    ScaleInto(source, out, QRect(QPoint(0, 0), size), kernel);
    return out;
}

} // namespace muralo
