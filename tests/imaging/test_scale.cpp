/*
 * Checks the separable image scaler. Every SIMD path and thread count must reproduce the
 * single-threaded scalar result bit for bit, and the two pass orders must agree within rounding.
 * Uniform and same-size inputs must come through unchanged, and clipped or empty destinations must
 * leave the target alone outside the visible part. ScaledWith is the common entry for the detailed
 * tests; it paints a fixed background first, so any pixel written outside the destination shows
 * up. A second group measures quality against Qt's smooth scaling, on a band-limited pattern and
 * on stripes that can only alias.
 */
#include "TestSupport.h"
#include "imaging/Scale.h"
#include "imaging/ScaleDetail.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace muralo {
namespace {

// Fills the target with 0xFF010203 before scaling, so pixels outside dest keep a colour the tests
// can recognise; UniformStaysUniform compares against exactly this value.
QImage ScaledWith(const QImage& source, QSize size, const QRect& dest, ScaleSimd simd, int threads,
                  ScaleKernel kernel = ScaleKernel::CatmullRom, ScaleOrder order = ScaleOrder::Auto) {
    QImage target(size, QImage::Format_RGB32);
    target.fill(0xFF010203u);
    detail::ScaleInto(source, target, dest, kernel, simd, threads, order);
    return target;
}

// Starts with the scalar path and adds each vector path the running CPU reports. The >= tests rely
// on ScaleSimd being ordered from least to most capable, so an AVX2 machine yields three paths and
// an SSE2-only one yields two.
std::vector<ScaleSimd> AvailablePaths() {
    std::vector<ScaleSimd> paths = {ScaleSimd::Scalar};
    if (detail::BestScaleSimd() >= ScaleSimd::Sse2)
        paths.push_back(ScaleSimd::Sse2);
    if (detail::BestScaleSimd() >= ScaleSimd::Avx2)
        paths.push_back(ScaleSimd::Avx2);
    return paths;
}

// One geometry: the source size, the target image size, and the destination rectangle in the
// target, which may reach past the target's edges and is then clipped.
struct ScaleCase {
    QSize source;
    QSize target;
    QRect dest;
};

// Labels a case by source size and destination rectangle, e.g. "300x200 -> 300x200 at -13,-7"; the
// target size is not part of the label.
std::string Name(const ScaleCase& c) {
    return std::to_string(c.source.width()) + "x" + std::to_string(c.source.height()) + " -> " +
           std::to_string(c.dest.width()) + "x" + std::to_string(c.dest.height()) + " at " +
           std::to_string(c.dest.x()) + "," + std::to_string(c.dest.y());
}

// Covers a 1x1 source, tiny upscales, cases that shrink one axis while growing the other, and
// three destinations that stick out of the target, the last a same-size copy shifted up by 15
// rows.
const std::vector<ScaleCase> kCases = {
    {{1, 1}, {7, 5}, {0, 0, 7, 5}},
    {{2, 3}, {50, 40}, {0, 0, 50, 40}},
    {{3, 1}, {9, 2}, {0, 0, 9, 2}},
    {{640, 480}, {333, 251}, {0, 0, 333, 251}},
    {{333, 251}, {640, 480}, {0, 0, 640, 480}},
    {{1000, 10}, {37, 90}, {0, 0, 37, 90}},
    {{37, 1}, {1000, 3}, {0, 0, 1000, 3}},
    {{1200, 900}, {97, 61}, {0, 0, 97, 61}},
    {{300, 200}, {250, 150}, {-13, -7, 300, 200}}, // cut on the top and left
    {{300, 200}, {250, 150}, {40, 30, 400, 300}},  // cut on the right and bottom
    {{1024, 768}, {1024, 768}, {0, -15, 1024, 768}},
};

// The scalar, single-threaded result for each kernel and order is the reference. Every available
// path at 1 and 3 threads must equal it exactly, so neither vector code nor splitting rows across
// threads may change any rounding.
TEST(ScaleTest, EveryInstructionSetAndThreadCountGivesTheSamePicture) {
    for (const ScaleCase& c : kCases) {
        SCOPED_TRACE(Name(c));
        const QImage source = test::Noise(c.source.width(), c.source.height(), 7);
        for (ScaleKernel kernel : {ScaleKernel::CatmullRom, ScaleKernel::Lanczos3})
            for (ScaleOrder order : {ScaleOrder::HorizontalFirst, ScaleOrder::VerticalFirst}) {
                const QImage reference = ScaledWith(source, c.target, c.dest, ScaleSimd::Scalar, 1, kernel, order);
                for (ScaleSimd simd : AvailablePaths())
                    for (int threads : {1, 3})
                        ASSERT_EQ(ScaledWith(source, c.target, c.dest, simd, threads, kernel, order), reference)
                            << "path " << int(simd) << ", threads " << threads << ", order " << int(order);
            }
    }
}

// The two orders differ only in how the 8-bit intermediate is rounded.
TEST(ScaleTest, BothOrdersAgreeWithinRounding) {
    for (const ScaleCase& c : kCases) {
        SCOPED_TRACE(Name(c));
        const QImage source = test::Photo(c.source.width(), c.source.height(), 8);
        // Both calls pass Auto and 0 threads with the same kernel, so only the pass order differs
        // between a and b.
        const QImage a = ScaledWith(source, c.target, c.dest, ScaleSimd::Auto, 0, ScaleKernel::CatmullRom,
                                    ScaleOrder::HorizontalFirst);
        const QImage b = ScaledWith(source, c.target, c.dest, ScaleSimd::Auto, 0, ScaleKernel::CatmullRom,
                                    ScaleOrder::VerticalFirst);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // The summed absolute difference over the three channels may reach 6 per pixel,
                // about 2 levels per channel.
                ASSERT_LE(std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)),
                          6)
                    << x << "," << y;
            }
    }
}

TEST(ScaleTest, SameSizeIsAnExactCopy) {
    const QImage source = test::Noise(123, 77, 3);
    // Noise makes neighbouring pixels differ, so any blur or half-pixel shift in a 1:1 scale would
    // break the equality.
    EXPECT_EQ(ScaleSmooth(source, source.size()), source);
}

TEST(ScaleTest, UniformStaysUniform) {
    for (const ScaleCase& c : kCases) {
        SCOPED_TRACE(Name(c));
        const QImage source = test::Uniform(c.source.width(), c.source.height(), 0x00C08040);
        const QImage out = ScaledWith(source, c.target, c.dest, ScaleSimd::Auto, 0);
        // Inside the visible part every pixel must be exactly the uniform colour, so edge handling
        // may not darken or tint it. Outside it the background from ScaledWith must survive; for
        // the cut cases this checks that clipping writes nothing beyond the target's part of dest.
        const QRect visible = c.dest.intersected(out.rect());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                ASSERT_EQ(out.pixel(x, y), visible.contains(x, y) ? ColorToPixel(0x00C08040) : 0xFF010203u)
                    << x << "," << y;
    }
}

TEST(ScaleTest, OtherFormatsAndEmptyInputs) {
    const QImage source = test::Photo(90, 60, 2);
    // An RGB888 copy of the same picture must scale to exactly the RGB32 result, so reading other
    // formats adds no rounding of its own.
    EXPECT_EQ(ScaleSmooth(source.convertToFormat(QImage::Format_RGB888), QSize(45, 30)),
              ScaleSmooth(source, QSize(45, 30)));
    // A null source, or a target size with zero width, yields a null image.
    EXPECT_TRUE(ScaleSmooth(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(ScaleSmooth(source, QSize(0, 10)).isNull());
    QImage target = test::Uniform(10, 10, 5);
    ScaleInto(source, target, QRect(20, 20, 5, 5)); // entirely outside: nothing changes
    EXPECT_EQ(target, test::Uniform(10, 10, 5));
}

TEST(ScaleTest, APictureScaledIntoItselfReadsTheOriginal) {
    const QImage original = test::Photo(64, 48, 4);
    QImage picture = original.copy();
    // Source and target are the same image. The result must equal scaling from an untouched copy
    // into another copy, so the scaler may not read pixels it has already overwritten in the
    // top-left quarter.
    ScaleInto(picture, picture, QRect(0, 0, 32, 24));
    QImage expected = original.copy();
    ScaleInto(original, expected, QRect(0, 0, 32, 24));
    EXPECT_EQ(picture, expected);
}

// ---- quality against Qt's smooth transformation ----

// A smooth pattern, well below the target's Nyquist limit, at continuous coordinates (u, v) in [0, 1).
double Smooth(double u, double v, int channel) {
    // Values stay within 128 ± 90, so the clamp in SmoothPicture never cuts them. The fastest term
    // has 5 cycles across u, far fewer than the 400 pixels of the narrowest target in the quality
    // test.
    const double k = 2.0 * std::numbers::pi;
    return 128.0 + 60.0 * std::sin(k * (5.0 * u + 1.0 * channel)) * std::cos(k * 4.0 * v) +
           30.0 * std::sin(k * (3.0 * u + 7.0 * v));
}

QImage SmoothPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Samples at pixel centres, e.g. u = 0.5/400 = 0.00125 for the first of 400 columns.
            // ErrorAgainstPattern uses the same mapping at the scaled size, so source and result
            // agree on where each pixel lies.
            const double u = (x + 0.5) / size.width(), v = (y + 0.5) / size.height();
            int c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = std::clamp(int(std::lround(Smooth(u, v, i))), 0, 255);
            // Packs an opaque 0xAARRGGBB value with channel 0 in the red byte.
            image.setPixel(x, y, 0xFF000000u | (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2]);
        }
    return image;
}

// Root mean square distance of a scaled picture from the pattern sampled at its own pixel centres.
double ErrorAgainstPattern(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double u = (x + 0.5) / image.width(), v = (y + 0.5) / image.height();
            const QRgb p = image.pixel(x, y);
            const double d[3] = {qRed(p) - Smooth(u, v, 0), qGreen(p) - Smooth(u, v, 1), qBlue(p) - Smooth(u, v, 2)};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    // Averages the squared error over all three channels of every pixel before the square root, so
    // the result is in 8-bit levels.
    return std::sqrt(sum / (3.0 * image.width() * image.height()));
}

TEST(ScaleQualityTest, FollowsASmoothPictureAtLeastAsWellAsQt) {
    struct Case {
        QSize from, to;
    };
    // Two downscales, one by an exact factor of 3 and one by an uneven factor, and two upscales;
    // ours must be no worse than Qt on each.
    for (const Case c : {Case{{1200, 900}, {400, 300}}, Case{{1200, 900}, {517, 389}}, Case{{200, 150}, {640, 480}},
                         Case{{640, 480}, {1000, 700}}}) {
        const QImage source = SmoothPicture(c.from);
        const double ours = ErrorAgainstPattern(ScaleSmooth(source, c.to));
        const double qt = ErrorAgainstPattern(source.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        EXPECT_LE(ours, qt) << c.from.width() << " -> " << c.to.width();
    }
}

// Detail finer than the target can show must turn into flat grey, not into false patterns.
TEST(ScaleQualityTest, AliasesLessThanQt) {
    // One-pixel stripes alternate in x and shift by one column every 7 rows. That is far finer
    // than a 321-wide target can show after the roughly 3.1 times reduction.
    QImage stripes(999, 600, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, (x + y / 7) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    // Standard deviation of the green channel. A well-filtered result is close to one grey
    // everywhere, so any moiré left over raises it.
    auto spread = [](const QImage& image) {
        double sum = 0, sq = 0;
        const int n = image.width() * image.height();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double g = qGreen(image.pixel(x, y));
                sum += g;
                sq += g * g;
            }
        return std::sqrt(sq / n - (sum / n) * (sum / n));
    };
    const QSize to(321, 200);
    const double ours = spread(ScaleSmooth(stripes, to));
    const double qt = spread(stripes.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    EXPECT_LT(ours, qt);
    // An absolute bound as well, so the test also fails when both scalers alias badly.
    EXPECT_LT(ours, 8.0);
}

} // namespace
} // namespace muralo
