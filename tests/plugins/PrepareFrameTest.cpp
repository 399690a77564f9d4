/*
 * Checks PrepareFrameRect, which places a w by h picture in a W by H area, and PrepareFrame, which
 * draws the picture at that place on a black frame the size of the area. Right and Bottom are
 * exclusive edges. For example, 800x400 centred in 1024x768 gives left (1024-800)/2 = 112 and top
 * (768-400)/2 = 184. The red pixels therefore run from 112 to 911 across and from 184 to 583 down.
 */
#include "plugins/screensaver/PrepareFrame.h"

#include <gtest/gtest.h>

namespace muralo::screensaver {
namespace {

struct FrameCase {
    const char* what;
    int W, H, w, h;
    TRect expected;
};

TEST(PrepareFrame, PlacesEachCaseAsTheRulesSay) {
    // Fitting to the width: 2000x1000 into a width of 1024 gives a height of 512 and a top of
    // (768-512)/2 = 128. 1600x1500 gives a height of 960 and a top of -96, spilling past both
    // edges. Portrait 1200x2000 fitted to 768 becomes 460 wide, starting at 282.
    const FrameCase cases[] = {
        // fits, 4:3-like and both sides above 0.3 of the area: stretched
        {"800x600 fills 1024x768", 1024, 768, 800, 600, {0, 0, 1024, 768}},
        {"ratio 1.5 is inside the stretch band", 1024, 768, 600, 400, {0, 0, 1024, 768}},
        // fits but not stretched: centred at its own size
        {"800x400 (ratio 2) centred", 1024, 768, 800, 400, {112, 184, 912, 584}},
        {"200x150 (ratio 0.195 of the area) centred", 1024, 768, 200, 150, {412, 309, 612, 459}},
        {"ratio 1.6 is outside the band", 1024, 768, 640, 400, {192, 184, 832, 584}},
        {"a side at exactly 0.3 of the area is not above it", 1000, 1000, 400, 300, {300, 350, 700, 650}},
        {"odd sizes lose their odd pixel", 1024, 768, 801, 401, {112, 184, 912, 584}},
        {"the area itself", 1024, 768, 1024, 768, {0, 0, 1024, 768}},
        // too big both ways: by orientation alone
        {"2000x1000 fitted to the width", 1024, 768, 2000, 1000, {0, 128, 1024, 640}},
        {"1600x1500 landscape overflows above and below", 1024, 768, 1600, 1500, {0, -96, 1024, 864}},
        {"1200x2000 portrait fitted to the height", 1024, 768, 1200, 2000, {282, 0, 742, 768}},
        {"square counts as portrait", 1024, 768, 2000, 2000, {128, 0, 896, 768}},
        // one side too big
        {"only the width: 1100x500", 1024, 768, 1100, 500, {0, 152, 1024, 616}},
        {"only the height: 1000x1200", 1024, 768, 1000, 1200, {192, 0, 832, 768}},
        // rounding halves to even: 2.5 -> 2, 3.5 -> 4
        {"only the width, 2.5 rounds down", 10, 200, 400, 100, {0, 99, 10, 101}},
        {"only the width, 3.5 rounds up", 14, 200, 400, 100, {0, 98, 14, 102}},
        {"only the height, 2.5 rounds down", 200, 10, 25, 100, {99, 0, 101, 10}},
        {"both, landscape, 2.5 rounds down", 10, 10, 400, 100, {0, 4, 10, 6}},
        {"both, portrait, 3.5 rounds up", 10, 14, 25, 100, {3, 0, 7, 14}},
    };
    for (const auto& c : cases) {
        // Each case is checked against the exact rectangle; the message prints the one received.
        const TRect r = PrepareFrameRect(c.W, c.H, c.w, c.h);
        EXPECT_EQ(r, c.expected) << c.what << ": got " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
}

TEST(PrepareFrame, DrawsThePictureOnBlackAtItsPlace) {
    QImage red(800, 400, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    const QImage frame = PrepareFrame(red, red.size(), QSize(1024, 768));
    ASSERT_EQ(frame.size(), QSize(1024, 768));
    EXPECT_EQ(frame.pixel(0, 0), qRgb(0, 0, 0));
    // Column 111 is the last black column left of the picture.
    EXPECT_EQ(frame.pixel(111, 400), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(112, 184), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(911, 583), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(912, 583), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(500, 584), qRgb(0, 0, 0));
}

TEST(PrepareFrame, UsesTheFilesTrueSizeForADecodeMadeSmaller) {
    // A 2000x1000 JPEG decoded at 1/2 still takes the width of the area, not its own 1000x500 centred.
    QImage green(1000, 500, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    // Placement comes from the true size 2000x1000, which fits to rows 128 to 639, and the
    // 1000x500 image is scaled into that place. Row 127 stays black.
    const QImage frame = PrepareFrame(green, QSize(2000, 1000), QSize(1024, 768));
    EXPECT_EQ(frame.pixel(0, 300), qRgb(0, 255, 0));
    EXPECT_EQ(frame.pixel(0, 127), qRgb(0, 0, 0));
}

TEST(PrepareFrame, NoPictureGivesABlackFrame) {
    // An empty image with an empty size still yields a full black frame the size of the area.
    const QImage frame = PrepareFrame(QImage(), QSize(), QSize(64, 48));
    ASSERT_EQ(frame.size(), QSize(64, 48));
    EXPECT_EQ(frame.pixel(32, 24), qRgb(0, 0, 0));
}

} // namespace
} // namespace muralo::screensaver
