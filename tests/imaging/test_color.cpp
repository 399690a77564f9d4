/*
 * Checks the colour helpers against hand-computed tables, and checks GetDominantColor against
 * ReferenceDominant, a slow per-pixel restatement of the same block-average-and-run rule. Several
 * expectations hold only while no Qt application exists, because ResolveColor then falls back to
 * its fixed table. The GUI test therefore builds its QGuiApplication in an inner scope and checks
 * afterwards that the table is back. TraceCapture turns log lines into a count of how often the
 * dominant colour was actually computed.
 */
#include "TestSupport.h"
#include "imaging/Color.h"
#include "imaging/ImageError.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace muralo {
namespace {

using test::Uniform;

// ---- small helpers ----

struct CloseCase {
    // This becomes the test name through the instantiation's name generator, so it must be unique
    // and a valid identifier.
    const char* name;
    TColor a, b;
    // A pair counts as close only when every channel differs by strictly less than this.
    std::uint8_t tolerance;
    bool close;
};

class ColorsCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ColorsCloseTest, ComparesEachChannelStrictly) {
    const CloseCase& c = GetParam();
    EXPECT_EQ(ColorsClose(c.a, c.b, c.tolerance), c.close);
}

// The table shows that a difference of 19 passes and 20 fails at tolerance 20, so a tolerance of 0
// rejects even equal colours. Only the first argument is resolved from a system index.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorsCloseTest,
    ::testing::Values(CloseCase{"RedBelow", MakeColor(10, 10, 10), MakeColor(29, 10, 10), 20, true},        // 19 < 20
                      CloseCase{"RedAtTolerance", MakeColor(10, 10, 10), MakeColor(30, 10, 10), 20, false}, // 20 is not
                      CloseCase{"GreenAbove", MakeColor(10, 30, 10), MakeColor(10, 10, 10), 20, false}, // either side
                      CloseCase{"BlueBelow", MakeColor(10, 10, 200), MakeColor(10, 10, 181), 20, true},
                      CloseCase{"BlueAtTolerance", MakeColor(10, 10, 200), MakeColor(10, 10, 180), 20, false},
                      CloseCase{"ZeroTolerance", MakeColor(5, 5, 5), MakeColor(5, 5, 5), 0, false}, // nothing is closer
                      // a is resolved: system colour 19 (inactive caption text) is 0x434E54 without a GUI
                      CloseCase{"SystemColourFirstIsResolved", SystemColor(19), MakeColor(0x43, 0x4E, 0x54), 1, true},
                      // b is used as it stands: the same system colour on the right is 0x13, 0, 0
                      CloseCase{"SystemColourSecondIsANumber", MakeColor(0x13, 0, 0), SystemColor(19), 1, true},
                      CloseCase{"SystemColourSecondIsNotResolved", MakeColor(0x43, 0x4E, 0x54), SystemColor(19), 20,
                                false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// AverageColor(p, n) averages entries 0..n, that is n+1 of them, with truncation. For the first
// three, red is 5/3 = 1, green 33/3 = 11 and blue 509/3 = 169. The span form averages all four:
// red 255/4 = 63, green 33/4 = 8, blue 509/4 = 127.
TEST(AverageColorTest, TruncatingMeanOfEntriesZeroToHigh) {
    const std::vector<TColor> colors = {MakeColor(1, 10, 255), MakeColor(2, 11, 254), MakeColor(2, 12, 0),
                                        MakeColor(250, 0, 0)};
    EXPECT_EQ(AverageColor(colors.data(), 2), MakeColor(1, 11, 169)); // (5/3, 33/3, 509/3)
    EXPECT_EQ(AverageColor(colors.data(), 0), colors[0]);
    EXPECT_EQ(AverageColor(std::span<const TColor>(colors)), MakeColor(63, 8, 127));
}

TEST(AverageColorTest, ResolvesSystemColoursFirst) {
    const std::vector<TColor> colors = {SystemColor(5), MakeColor(0, 0, 0)}; // window = white
    // Averaging white with black gives 255/2 = 127 in each channel.
    EXPECT_EQ(AverageColor(colors.data(), 1), MakeColor(127, 127, 127));
}

TEST(CompareIntsTest, AscendingOrder) {
    EXPECT_EQ(CompareInts(1, 2), -1);
    EXPECT_EQ(CompareInts(2, 2), 0);
    EXPECT_EQ(CompareInts(3, 2), 1);
    // The extremes still give -1, which a result computed by subtraction could not, since that
    // subtraction would overflow.
    EXPECT_EQ(CompareInts(INT32_MIN, INT32_MAX), -1);
}

TEST(ResolveColorTest, PlainColoursPassAndSystemIndicesUseTheFixedTable) {
    // This assertion guards the premise: with an application object, the palette would be used
    // instead of the fixed table.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(ResolveColor(MakeColor(1, 2, 3)), MakeColor(1, 2, 3));
    EXPECT_EQ(ResolveColor(TColor(0xFF000013)), MakeColor(0x43, 0x4E, 0x54));
    EXPECT_EQ(ResolveColor(TColor(0xFF000005)), MakeColor(255, 255, 255));
    // Only the top bit and the low-byte index count, so 0x80000005 and 0xFF000005 resolve alike.
    EXPECT_EQ(ResolveColor(TColor(0x80000005)), MakeColor(255, 255, 255)); // only the top bit and low byte count
    EXPECT_EQ(ResolveColor(TColor(0xFF000019)), 0);                        // index 25 names nothing
    EXPECT_EQ(ResolveColor(TColor(0xFF00001F)), 0);                        // past the last index
    EXPECT_EQ(ResolveColor(kColorUndefined), 0);
}

// ---- dominant colour ----

// The dominant colour exactly as described, one pixel at a time; the fast one must agree.
TColor ReferenceDominant(const QImage& image) {
    std::vector<TColor> blocks;
    // Blocks are visited column by column, so the first block is always the top-left one. Each
    // 16x16 block averages all 256 samples, with samples outside the picture counted as black.
    for (int x0 = 0; x0 < image.width(); x0 += 16)
        for (int y0 = 0; y0 < image.height(); y0 += 16) {
            std::vector<TColor> samples;
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j) {
                    const int x = x0 + i, y = y0 + j;
                    samples.push_back(x < image.width() && y < image.height() ? test::ColorAt(image, x, y) : 0);
                }
            blocks.push_back(AverageColor(samples.data(), 255));
        }
    // The anchor is taken before sorting, so the top-left block seeds the search wherever its
    // colour sorts.
    TColor anchor = blocks.front(), result = anchor;
    int best = 0, run = 0;
    std::sort(blocks.begin(), blocks.end());
    for (TColor v : blocks) {
        ++run;
        // In sorted order, run counts the blocks seen since the last change of anchor. When a
        // block is close to the anchor and its run beats the best, the anchor's colour becomes the
        // result and that block becomes the new anchor.
        if (ColorsClose(v, anchor, 20) && best < run) {
            result = anchor;
            best = run;
            anchor = v;
            run = 0;
        }
    }
    return result;
}

TEST(GetDominantColorTest, OnePixelAveragesWithBlackToBlack) {
    // One white sample out of 256 averages to 255/256, which truncates to 0.
    EXPECT_EQ(GetDominantColor(Uniform(1, 1, MakeColor(255, 255, 255))), 0);
}

TEST(GetDominantColorTest, UniformPictureGivesItsColour) {
    EXPECT_EQ(GetDominantColor(Uniform(64, 48, MakeColor(12, 200, 99))), MakeColor(12, 200, 99));
    EXPECT_EQ(GetDominantColor(Uniform(16, 16, MakeColor(255, 255, 255))), MakeColor(255, 255, 255));
}

TEST(GetDominantColorTest, PartialBlockCountsMissingSamplesAsBlack) {
    // 8 x 8 white: 64 white samples and 192 black ones, 255 * 64 / 256 = 63.75, truncated.
    EXPECT_EQ(GetDominantColor(Uniform(8, 8, MakeColor(255, 255, 255))), MakeColor(63, 63, 63));
    // 16 x 4 of 200: 200 * 64 / 256 = 50.
    EXPECT_EQ(GetDominantColor(Uniform(16, 4, MakeColor(200, 100, 40))), MakeColor(50, 25, 10));
}

// Trace: the sorted blocks are black, black, black, red(16), and the anchor is red. The first
// black is close (16 < 20), so result = red and the anchor becomes black. The next black has run
// 1, which does not beat best 1. The third has run 2, so result = black. Red then has run 1, which
// does not beat 2, so the answer is 0.
TEST(GetDominantColorTest, MajorityNearTheTopLeftBlockWins) {
    // Blocks: top-left red 16, three black. The black run follows the anchor.
    QImage image = Uniform(64, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, ColorToPixel(MakeColor(16, 0, 0)));
    EXPECT_EQ(GetDominantColor(image), 0);
}

TEST(GetDominantColorTest, AFarTopLeftBlockKeepsItsClaim) {
    // Top-left white, three black blocks: no block is close to the white anchor until the white
    // one itself, whose run then counts all four.
    QImage image = Uniform(64, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, ColorToPixel(MakeColor(255, 255, 255)));
    EXPECT_EQ(GetDominantColor(image), MakeColor(255, 255, 255));
}

TEST(GetDominantColorTest, AgreesWithThePlainDefinition) {
    struct Case {
        int w, h;
        std::uint32_t seed;
    };
    // These sizes cover a single pixel, partial blocks on both edges, and tall narrow and large
    // pictures.
    for (const Case c : {Case{1, 1, 1}, Case{17, 33, 2}, Case{640, 480, 3}, Case{1023, 769, 4}, Case{50, 3000, 5},
                         Case{300, 301, 6}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QImage photo = test::Photo(c.w, c.h, c.seed);
        EXPECT_EQ(GetDominantColor(photo), ReferenceDominant(photo));
        const QImage noise = test::Noise(c.w, c.h, c.seed);
        EXPECT_EQ(GetDominantColor(noise), ReferenceDominant(noise));
    }
}

TEST(GetDominantColorTest, OtherPixelFormatsAreReadByColour) {
    const QImage rgb = test::Photo(100, 70, 9);
    // The same colours in a 3-byte layout must give the same answer, so pixels are read by colour
    // rather than as raw words.
    EXPECT_EQ(GetDominantColor(rgb.convertToFormat(QImage::Format_RGB888)), GetDominantColor(rgb));
}

TEST(GetDominantColorTest, EmptyPictureIsAnError) {
    EXPECT_THROW(GetDominantColor(QImage()), ImageError);
    EXPECT_THROW(GetDominantColor(QImage(0, 5, QImage::Format_RGB32)), ImageError);
}

TEST(GetDominantColorTest, LogsEntryAndExit) {
    test::TraceCapture trace;
    // A 20x20 picture of the plain value 5 is enough; only the entry and exit lines of the log are
    // checked.
    GetDominantColor(Uniform(20, 20, 5));
    const std::vector<std::string> lines = trace.Lines();
    const auto in = std::find(lines.begin(), lines.end(), "GetDominantColor->");
    const auto out = std::find(lines.begin(), lines.end(), "GetDominantColor-<");
    ASSERT_NE(in, lines.end());
    ASSERT_NE(out, lines.end());
    EXPECT_LT(in, out);
}

TEST(DominantColorCacheTest, ComputesOncePerUnchangedPicture) {
    test::TraceCapture trace;
    DominantColorCache cache;
    QImage picture = test::Photo(200, 100, 3);
    const TColor first = cache.Get(picture);
    const QImage shared = picture; // a copy sharing the pixels is the same picture
    EXPECT_EQ(cache.Get(shared), first);
    EXPECT_EQ(cache.Get(picture), first);
    // Three calls to Get, on the original and on a sharing copy, logged exactly one computation.
    EXPECT_EQ(trace.Count("GetDominantColor->"), 1);
    // The direct call comes after the count, so its own log lines do not affect the check above.
    EXPECT_EQ(first, GetDominantColor(picture));
}

TEST(DominantColorCacheTest, AChangedPictureIsComputedAgain) {
    DominantColorCache cache;
    QImage picture = Uniform(32, 32, MakeColor(10, 20, 30));
    EXPECT_EQ(cache.Get(picture), MakeColor(10, 20, 30));
    picture.fill(ColorToPixel(MakeColor(200, 20, 30)));
    EXPECT_EQ(cache.Get(picture), MakeColor(200, 20, 30));
    // Writing through bits() changes neither the size nor the format, so the cache must notice the
    // changed pixels themselves.
    auto* bits = reinterpret_cast<std::uint32_t*>(picture.bits()); // writing through the pixels
    std::fill(bits, bits + 32 * 32, ColorToPixel(MakeColor(1, 2, 3)));
    EXPECT_EQ(cache.Get(picture), MakeColor(1, 2, 3));
}

} // namespace
} // namespace muralo

namespace muralo {
namespace {

TEST(ResolveColorTest, WithAGuiApplicationSystemColoursComeFromItsPalette) {
    // The offscreen platform lets a QGuiApplication start without a display; it must be set before
    // the application is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "test_imaging";
    char* argv[] = {name, nullptr};
    {
        QGuiApplication app(argc, argv);
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(1, 2, 3));
        palette.setColor(QPalette::Active, QPalette::Base, QColor(250, 240, 230));
        QGuiApplication::setPalette(palette);
        EXPECT_EQ(ResolveColor(SystemColor(13)), MakeColor(1, 2, 3));      // highlight
        EXPECT_EQ(ResolveColor(SystemColor(5)), MakeColor(250, 240, 230)); // window background
        // The desktop colour has no palette entry, so it falls back to the default table.
        EXPECT_EQ(ResolveColor(SystemColor(1)), DefaultSystemColor(1));    // the desktop is no palette colour
        EXPECT_EQ(ResolveColor(SystemColor(200)), 0);
    }
    // Once the application is gone, the fixed table is in use again.
    EXPECT_EQ(ResolveColor(SystemColor(13)), DefaultSystemColor(13));
}

// Laid on the colour in its own pixels, with no second picture: one at the decode limit is held once.
TEST(LaidOnColour, BlendsInThePicturesOwnPixels) {
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 0, 0, 128));
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(10, 20, 30, 255));
    // The pointer is taken before the move. Equality afterwards shows the result reuses the same
    // pixel buffer.
    const uchar* const pixels = picture.constBits();
    const QImage laid = LaidOnColour(std::move(picture), 0xFF204060u);
    EXPECT_EQ(laid.constBits(), pixels);
    EXPECT_EQ(laid.format(), QImage::Format_RGB32);
    // A fully transparent pixel becomes the background 0x204060 exactly, and an opaque pixel keeps
    // its own colour.
    EXPECT_EQ(laid.pixel(0, 0), qRgb(0x20, 0x40, 0x60));
    EXPECT_EQ(laid.pixel(1, 0), qRgb(10, 20, 30));
    // At alpha 128 each channel is (src*128 + bg*127 + 127) / 255, with the +127 rounding to
    // nearest. Red gives (32640 + 4064 + 127) / 255 = 144, so the expected pixel is qRgb(144, 32,
    // 48).
    EXPECT_EQ(laid.pixel(5, 5),
              qRgb((255 * 128 + 0x20 * 127 + 127) / 255, (0x40 * 127 + 127) / 255, (0x60 * 127 + 127) / 255));
}

} // namespace
} // namespace muralo
