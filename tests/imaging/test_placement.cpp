/*
 * Tests the placement geometry helpers and RenderPlacement, which draws a picture onto a
 * screen-sized image in centre, tile, stretch or auto style inside the work area and fills the
 * rest with a background colour. The geometry tests pin down rounding, truncation and the
 * aspect-ratio bounds with exact numbers. The rendering tests compare output pixels with source
 * pixels at worked-out offsets, mostly on a 1024x768 screen whose work area is 1024x738. The last
 * tests call DrawFitted and DrawTiled on their own.
 */
#include "TestSupport.h"
#include "imaging/CommandQueue.h"
#include "imaging/Placement.h"
#include "imaging/Style.h"

#include <gtest/gtest.h>
#include <string>

namespace muralo {
namespace {

using test::ColorAt;
using test::Uniform;

// ---- geometry ----

TEST(GeometryTest, RectSizesAndAspect) {
    // TRect is left, top, right, bottom; width and height are the differences, so 110 − 10 = 100.
    EXPECT_EQ(RectWidth(TRect{10, 20, 110, 70}), 100);
    EXPECT_EQ(RectHeight(TRect{10, 20, 110, 70}), 50);
    EXPECT_DOUBLE_EQ(PointAspect(TPoint{1024, 768}), 1024.0 / 768.0);
    // A zero height gives aspect 0 instead of dividing by zero, so IsLandscape is false for it.
    EXPECT_EQ(PointAspect(TPoint{5, 0}), 0.0);
    // Landscape means strictly wider than high; a square at exactly 1.0 does not count.
    EXPECT_TRUE(IsLandscape(1.0001));
    EXPECT_FALSE(IsLandscape(1.0));
    EXPECT_FALSE(IsLandscape(TPoint{100, 100}));
    EXPECT_TRUE(IsLandscape(TPoint{101, 100}));
    EXPECT_FALSE(IsLandscape(TPoint{101, 0}));
}

TEST(GeometryTest, CenterRectHalvesEachSideWithTruncation) {
    // Each edge is half the area plus or minus half the picture, each half truncated on its own:
    // 512 − 150 = 362 and 369 − 100 = 269.
    EXPECT_EQ(CenterRect(1024, 738, 300, 200), (TRect{362, 269, 662, 469}));
    EXPECT_EQ(CenterRect(1024, 738, 301, 201), (TRect{362, 269, 662, 469})); // odd sizes lose a pixel
    // A picture larger than the area gets negative left and top.
    EXPECT_EQ(CenterRect(100, 100, 301, 201), (TRect{-100, -50, 200, 150}));
    EXPECT_EQ(CenterRect(-7, 7, 3, -3), (TRect{-4, 4, -2, 2})); // div truncates toward zero
}

TEST(GeometryTest, RoundHalfEven) {
    // Exact halves go to the even neighbour; anything above the half rounds up; infinity gives 0.
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(2.5000001), 3);
    EXPECT_EQ(RoundHalfEven(767.9999999), 768);
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()), 0);
}

struct AspectCase {
    int x, y;
    bool accepted;
};
class ScreenAspectRatioTest : public ::testing::TestWithParam<AspectCase> {};

// With range 0.05 the table places the lower bound between 1.304 and 1.306 and the upper between
// 1.379 and 1.381, further above 4/3 than below it; a zero height is refused.
TEST_P(ScreenAspectRatioTest, AsymmetricBoundsAround133) {
    EXPECT_EQ(ScreenAspectRatio(TPoint{GetParam().x, GetParam().y}, 0.05), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenAspectRatioTest,
    ::testing::Values(AspectCase{130, 100, false}, AspectCase{131, 100, true}, AspectCase{137, 100, true},
                      AspectCase{139, 100, false}, AspectCase{1024, 768, true}, // 1.333..., not 4/3 exactly but inside
                      AspectCase{1304, 1000, false}, AspectCase{1306, 1000, true}, AspectCase{1379, 1000, true},
                      AspectCase{1381, 1000, false}, AspectCase{100, 0, false}),
    [](const auto& testInfo) { return std::to_string(testInfo.param.x) + "x" + std::to_string(testInfo.param.y); });

// Each call logs its width, height and range once in this fixed text form.
TEST(ScreenAspectRatioTest, LogsTheQuestion) {
    test::TraceCapture trace;
    ScreenAspectRatio(TPoint{1024, 768}, 0.05);
    EXPECT_EQ(trace.Count("ScreenAspectRatio X:1024 Y:768 range:0.05"), 1);
}

TEST(FitTest, StretchFitsAndSizeFits) {
    const PlacementSettings s; // 0.3 and 0.05
    const TPoint wa{1024, 738};
    // SizeFits needs both width and height to reach 0.3 of the work area, and StretchFits also
    // needs proportions that ScreenAspectRatio accepts.
    EXPECT_TRUE(SizeFits(TPoint{1024, 768}, wa, s));
    EXPECT_TRUE(StretchFits(TPoint{1024, 768}, wa, s));
    EXPECT_FALSE(SizeFits(TPoint{300, 200}, wa, s)); // 300 / 1024 = 0.29
    EXPECT_FALSE(SizeFits(TPoint{400, 221}, wa, s)); // 221 / 738 = 0.2995
    EXPECT_TRUE(SizeFits(TPoint{400, 222}, wa, s));
    EXPECT_TRUE(SizeFits(TPoint{2000, 1000}, wa, s));
    EXPECT_FALSE(StretchFits(TPoint{2000, 1000}, wa, s)); // proportions
    // An empty work area never fits.
    EXPECT_FALSE(SizeFits(TPoint{100, 100}, TPoint{0, 0}, s));
}

// 300x225 fails the width test (300/1024 < 0.3), so nothing is logged; 400x300 passes both sizes,
// so the aspect question is asked and logged.
TEST(FitTest, StretchFitsAsksTheProportionsOnlyAfterBothSizes) {
    test::TraceCapture trace;
    StretchFits(TPoint{300, 225}, TPoint{1024, 738}, PlacementSettings{});
    EXPECT_TRUE(trace.Lines().empty());
    StretchFits(TPoint{400, 300}, TPoint{1024, 738}, PlacementSettings{});
    EXPECT_EQ(trace.Count("ScreenAspectRatio X:400 Y:300 range:0.05"), 1);
}

struct FittedCase {
    const char* name;
    TPoint source;
    int aw, ah;
    TRect expected;
};
class FittedRectTest : public ::testing::TestWithParam<FittedCase> {};

TEST_P(FittedRectTest, Destination) {
    const FittedCase& c = GetParam();
    EXPECT_EQ(FittedRect(c.source, c.aw, c.ah), c.expected) << c.name;
}

// A source wider than the area but not taller fills its width, one taller but not wider fills its
// height, and otherwise landscape fills the width and square or portrait fills the height. For
// example, 300x400 scaled to height 738 is 553.5 → 554 wide, centred at (1024 − 554) / 2 = 235.
INSTANTIATE_TEST_SUITE_P(
    Table, FittedRectTest,
    ::testing::Values(
        FittedCase{"worked example", {1024, 768}, 1024, 738, {0, -15, 1024, 753}},
        FittedCase{
            "both smaller, portrait fills height", {300, 400}, 1024, 738, {235, 0, 789, 738}}, // w = 553.5 -> 554
        FittedCase{"both larger, square fills height", {2000, 2000}, 1000, 700, {150, 0, 850, 700}},
        FittedCase{"only wider: fills width even when portrait", {1200, 2000}, 1000, 2500, {0, 417, 1000, 2083}},
        FittedCase{
            "only higher: fills height even when landscape", {900, 800}, 1000, 700, {106, 0, 894, 700}}, // 787.5 -> 788
        // halves go to the even neighbour: 10 / 4 = 2.5 -> 2, 14 / 4 = 3.5 -> 4
        FittedCase{"half down to even", {40, 10}, 10, 100, {0, 49, 10, 51}},
        FittedCase{"half up to even", {40, 10}, 14, 100, {0, 48, 14, 52}},
        // ah * r: 5 * 0.5 = 2.5 -> 2, 7 * 0.5 = 3.5 -> 4
        FittedCase{"height fit, half down", {10, 20}, 100, 5, {49, 0, 51, 5}},
        FittedCase{"height fit, half up", {10, 20}, 100, 7, {48, 0, 52, 7}},
        FittedCase{"empty source", {0, 0}, 100, 50, {50, 0, 50, 50}}),
    [](const auto& testInfo) { return test::ParamName(testInfo.param.name); });

// ---- rendering ----

PlacementContext Desktop(bool allowstretch = false, TRect workArea = {0, 0, 1024, 738}) {
    // A 1024x768 screen whose default work area leaves a 30-row strip at the bottom, with
    // stretching off unless asked for.
    PlacementContext c;
    c.ScreenSize = QSize(1024, 768);
    c.WorkArea = workArea;
    c.Settings.allowstretch = allowstretch;
    return c;
}

constexpr TColor kBack = 0x00336699;

// True only if every pixel in row y equals c.
bool RowIs(const QImage& image, int y, TColor c) {
    for (int x = 0; x < image.width(); ++x)
        if (ColorAt(image, x, y) != c)
            return false;
    return true;
}

// 1024 wide into 1024 wide keeps the scale; the 768 rows centred on 738 start at −15, and rows 753
// to 767 are background.
TEST(RenderPlacementTest, AutoFitsTheWorkedExample) {
    const QImage source = test::Photo(1024, 768, 11);
    QImage picture = source;
    RenderPlacement(picture, wsAuto, kBack, Desktop());
    ASSERT_EQ(picture.size(), QSize(1024, 768));
    ASSERT_EQ(picture.format(), QImage::Format_RGB32);
    // Destination (0, -15, 1024, 753) at the picture's own scale: row y shows source row y + 15.
    for (int y : {0, 100, 500, 737, 752})
        for (int x : {0, 1, 511, 1023})
            ASSERT_EQ(ColorAt(picture, x, y), ColorAt(source, x, y + 15)) << x << "," << y;
    for (int y = 753; y < 768; ++y)
        ASSERT_TRUE(RowIs(picture, y, kBack)) << y;
}

// A 4:3 picture big enough for the size tests is stretched over the whole 1024x738 work area when
// stretching is allowed.
TEST(RenderPlacementTest, AutoStretchesTheWorkedExampleWhenAllowed) {
    QImage picture = Uniform(1024, 768, MakeColor(200, 10, 10));
    RenderPlacement(picture, wsAuto, kBack, Desktop(true));
    for (int y : {0, 369, 737})
        EXPECT_TRUE(RowIs(picture, y, MakeColor(200, 10, 10))) << y;
    for (int y = 738; y < 768; ++y) // the strip below the work area holds the colour
        ASSERT_TRUE(RowIs(picture, y, kBack)) << y;
}

// At 300 wide it is under 0.3 of 1024, so auto centres it even with stretching allowed; CenterRect
// gives (362, 269, 662, 469), and the checks sit on the picture's corners and one pixel beyond
// each edge.
TEST(RenderPlacementTest, AutoCentresASmallPicture) {
    const QImage source = test::Photo(300, 200, 12);
    QImage picture = source;
    RenderPlacement(picture, wsAuto, kBack, Desktop(true));
    EXPECT_EQ(ColorAt(picture, 362, 269), ColorAt(source, 0, 0));
    EXPECT_EQ(ColorAt(picture, 661, 468), ColorAt(source, 299, 199));
    EXPECT_EQ(ColorAt(picture, 361, 269), kBack);
    EXPECT_EQ(ColorAt(picture, 362, 268), kBack);
    EXPECT_EQ(ColorAt(picture, 662, 468), kBack);
    EXPECT_EQ(ColorAt(picture, 661, 469), kBack);
    EXPECT_EQ(ColorAt(picture, 0, 767), kBack);
}

TEST(RenderPlacementTest, CenterCutsALargePictureEvenlyInsideTheWorkArea) {
    const QImage source = test::Photo(1224, 900, 13);
    QImage picture = source;
    RenderPlacement(picture, wsCenter, kBack, Desktop(false, TRect{50, 30, 1074, 768}));
    // CenterRect(1024, 738, 1224, 900) = (-100, -81, ...), moved by the work area's (50, 30).
    EXPECT_EQ(ColorAt(picture, 0, 0), ColorAt(source, 50, 51));
    // The same offset at the far corner: 1023 − 50 + 100 = 1073 and 767 − 30 + 81 = 818.
    EXPECT_EQ(ColorAt(picture, 1023, 767), ColorAt(source, 1073, 818));
}

// Whether or not the centred picture covers the whole screen, every pixel is the picture's
// (shifted by CenterRect inside the work area) or the colour.
TEST(RenderPlacementTest, CentredPicturesPixelByPixel) {
    struct Case {
        QSize picture;
        TRect workArea;
    } cases[] = {
        {{1024, 768}, {0, 0, 1024, 768}},  // exactly the screen
        {{1300, 1001}, {0, 0, 1024, 738}}, // covers it with room to spare
        {{1024, 770}, {0, 0, 1024, 738}},  // centred on the work area, short of the screen's bottom
        {{1023, 768}, {0, 0, 1024, 768}},  // one column short
        {{300, 200}, {0, 29, 1024, 768}},  // below a top panel: even bands above and below
        {{1024, 768}, {0, 29, 1024, 768}}, // a screen-sized picture under a top panel: its top row shows at 29
        {{400, 300}, {48, 0, 1024, 768}},  // beside a panel on the left
    };
    for (const Case& c : cases) {
        const QImage source = test::Photo(c.picture.width(), c.picture.height(), 21);
        QImage picture = source;
        RenderPlacement(picture, wsCenter, kBack, Desktop(false, c.workArea));
        ASSERT_EQ(picture.size(), QSize(1024, 768));
        const TRect r = CenterRect(RectWidth(c.workArea), RectHeight(c.workArea), source.width(), source.height());
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) {
                // Maps each screen pixel back to the source by removing the work-area origin and
                // the centring offset; anything that falls outside the source must be background.
                const int sx = x - c.workArea.Left - r.Left, sy = y - c.workArea.Top - r.Top;
                const bool inside = sx >= 0 && sy >= 0 && sx < source.width() && sy < source.height();
                ASSERT_EQ(ColorAt(picture, x, y), inside ? ColorAt(source, sx, sy) : kBack)
                    << c.picture.width() << "x" << c.picture.height() << " at " << x << "," << y;
            }
    }
}

// XFCE's default top panel: the fitted picture sits in the work area, so the bands of colour above and
// below it are even instead of the picture's top hiding under the panel.
TEST(RenderPlacementTest, FitKeepsThePictureBelowATopPanel) {
    const QImage source = Uniform(1600, 900, MakeColor(200, 10, 10)); // 16:9 on a 1024x739 area: 1024x576
    QImage picture = source;
    PlacementContext desktop = Desktop(false, TRect{0, 29, 1024, 768});
    desktop.Settings.StretchRange = 0.3;
    RenderPlacement(picture, wsAuto, kBack, desktop);
    // FittedRect(1600x900, 1024, 739) = (0, 81, 1024, 657), then down by 29.
    EXPECT_TRUE(RowIs(picture, 109, kBack));
    EXPECT_TRUE(RowIs(picture, 110, MakeColor(200, 10, 10)));
    EXPECT_TRUE(RowIs(picture, 685, MakeColor(200, 10, 10)));
    EXPECT_TRUE(RowIs(picture, 686, kBack));
    EXPECT_TRUE(RowIs(picture, 28, kBack));
}

// Tiles start at the work area's top-left corner, so screen (250, 175) is (250 % 100, 145 % 70) =
// (50, 5) in the source.
TEST(RenderPlacementTest, TileRepeatsFromTheWorkAreaCorner) {
    const QImage source = test::Photo(100, 70, 14);
    QImage picture = source;
    RenderPlacement(picture, wsTile, kBack, Desktop(false, TRect{0, 30, 1024, 768}));
    EXPECT_EQ(ColorAt(picture, 0, 30), ColorAt(source, 0, 0));
    EXPECT_EQ(ColorAt(picture, 250, 30 + 145), ColorAt(source, 50, 5));
    EXPECT_EQ(ColorAt(picture, 1023, 767), ColorAt(source, 23, 37)); // (1023 % 100, 737 % 70)
    EXPECT_TRUE(RowIs(picture, 0, kBack));                           // above the work area: the colour
    EXPECT_TRUE(RowIs(picture, 29, kBack));
}

// The 40x30 picture is scaled over the work area from (100, 30) to the screen's corner, and
// columns to the left and rows above it keep the colour.
TEST(RenderPlacementTest, StretchCoversTheWorkArea) {
    QImage picture = Uniform(40, 30, MakeColor(0, 250, 0));
    RenderPlacement(picture, wsStretch, kBack, Desktop(false, TRect{100, 30, 1024, 768}));
    EXPECT_EQ(ColorAt(picture, 100, 30), MakeColor(0, 250, 0));
    EXPECT_EQ(ColorAt(picture, 1023, 767), MakeColor(0, 250, 0));
    EXPECT_EQ(ColorAt(picture, 99, 400), kBack);
    EXPECT_EQ(ColorAt(picture, 500, 29), kBack);
}

// Style 7 matches no known style and gives exactly the centred result.
TEST(RenderPlacementTest, UnknownStyleIsDrawnAsCenter) {
    const QImage source = test::Photo(300, 200, 15);
    QImage center = source, other = source;
    RenderPlacement(center, wsCenter, kBack, Desktop());
    RenderPlacement(other, 7, kBack, Desktop());
    EXPECT_EQ(other, center);
}

// kColorUndefined fills with black, and a SystemColor reference is resolved to its colour value
// before filling.
TEST(RenderPlacementTest, ColourIsResolvedAndUndefinedMeansBlack) {
    QImage picture = Uniform(10, 10, 0x00FFFFFF);
    RenderPlacement(picture, wsCenter, kColorUndefined, Desktop());
    EXPECT_EQ(ColorAt(picture, 0, 0), 0);
    picture = Uniform(10, 10, 0x00FFFFFF);
    RenderPlacement(picture, wsCenter, SystemColor(19), Desktop());
    EXPECT_EQ(ColorAt(picture, 0, 0), DefaultSystemColor(19));
}

// A null picture in any style becomes a full screen of background.
TEST(RenderPlacementTest, EmptyPictureBecomesTheColouredScreen) {
    for (std::uint8_t style : {wsCenter, wsTile, wsStretch, wsAuto}) {
        QImage picture;
        RenderPlacement(picture, style, kBack, Desktop());
        ASSERT_EQ(picture.size(), QSize(1024, 768));
        EXPECT_TRUE(RowIs(picture, 0, kBack) && RowIs(picture, 767, kBack)) << int(style);
    }
}

// The host supplies the screen, work area and settings, with stretching allowed. The 120x90
// picture passes the size and 4:3 tests, so it is stretched over the 200x90 work area, and rows 90
// to 99 are background.
TEST(RenderPlacementTest, HostOverloadAsksTheHost) {
    struct Host : ImagingHost {
        QSize ScreenSize() override { return QSize(200, 100); }
        TRect WorkArea() override { return TRect{0, 0, 200, 90}; }
        PlacementSettings Constants() override { return PlacementSettings{true, 0.3, 0.05}; }
        void ShowMessage(const std::string&) override {}
        void ApplyFilter(const std::string&, QImage&) override {}
        TColor RandomColor() override { return 0; }
    } host;
    QImage picture = Uniform(120, 90, MakeColor(9, 9, 9)); // 4:3, big enough: stretched
    RenderPlacement(picture, wsAuto, kBack, host);
    EXPECT_EQ(picture.size(), QSize(200, 100));
    EXPECT_TRUE(RowIs(picture, 0, MakeColor(9, 9, 9)));
    EXPECT_TRUE(RowIs(picture, 89, MakeColor(9, 9, 9)));
    EXPECT_TRUE(RowIs(picture, 90, kBack));
}

// ---- the drawing steps on their own ----

TEST(DrawFittedTest, PreviewGetsWhiteFillAndBlackOutline) {
    QImage target(100, 80, QImage::Format_RGB32);
    target.fill(0xFF123456u);
    const QImage source = Uniform(50, 10, MakeColor(255, 0, 0)); // landscape: full width, h = 20
    DrawFitted(source, target, TRect{0, 0, 100, 80}, 0x00FFFFFF, 0);
    // 50x10 is landscape, so it is drawn 100x20 and centred in rows 30 to 49. The rectangle is
    // filled white with a black outline, and the picture overwrites the outline at the sides.
    EXPECT_EQ(ColorAt(target, 50, 0), 0);                     // outline top
    EXPECT_EQ(ColorAt(target, 50, 79), 0);                    // outline bottom
    EXPECT_EQ(ColorAt(target, 50, 10), 0x00FFFFFF);           // fill
    EXPECT_EQ(ColorAt(target, 0, 40), MakeColor(255, 0, 0));  // the picture covers the side outline
    EXPECT_EQ(ColorAt(target, 50, 30), MakeColor(255, 0, 0)); // rows 30..49
    EXPECT_EQ(ColorAt(target, 50, 49), MakeColor(255, 0, 0));
    EXPECT_EQ(ColorAt(target, 50, 50), 0x00FFFFFF);
}

// Tiling covers only a 30x20 area at the target's corner, and pixels beyond it keep the fill.
// ColorAt reads the opaque black fill as 0.
TEST(DrawTiledTest, FillsOnlyTheAreaSizedCorner) {
    QImage target(60, 40, QImage::Format_RGB32);
    target.fill(0xFF000000u);
    DrawTiled(Uniform(7, 7, MakeColor(1, 1, 1)), target, TRect{0, 0, 30, 20}, MakeColor(5, 5, 5));
    EXPECT_EQ(ColorAt(target, 29, 19), MakeColor(1, 1, 1));
    EXPECT_EQ(ColorAt(target, 30, 19), 0);
    EXPECT_EQ(ColorAt(target, 29, 20), 0);
}

} // namespace
} // namespace muralo
