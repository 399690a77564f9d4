// The real program with the real Placer module on a private X server: rules written to the program
// folder decide the style, the background colour and a filter of the wallpaper on the root window.
#include "plugins/placer/Rules.h"
#include "tests/e2e/ProgramFixture.h"

#include <fstream>
#include <gtest/gtest.h>

namespace muralo::testing {
namespace {

using placer::TRule;

const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210),
           kYellow = qRgb(230, 220, 30);

QImage Quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow));
    return img;
}

class PlacerEndToEnd : public XServerFixture<320, 240> {
protected:
    // The Placer active, the page's colour a user colour unless main says otherwise, and the given rules.
    void Write(const placer::RuleList& rules,
               const char* main = "BColorMode=1\r\nBColorUser=0\r\nWallpaperStyle=pCenter") {
        std::ofstream(home / "muralo.ini", std::ios::binary) << "[main]\r\n"
                                                             << main << "\r\n[Placer Plugin]\r\nActive=1\r\n";
        std::ofstream(home / "rules.dat", std::ios::binary) << placer::EncodeRules(rules);
    }
    QImage Run(const std::string& picture) {
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
        auto p = Start({QString::fromStdString(picture)}, env);
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_NE(Log().find("ProcessPlugin:Wallpaper Placer"), std::string::npos) << Log();
        return s_x->RootPixmap();
    }
};

placer::TCondition If(const char* kind, const char* sign, const char* value, const char* link = "") {
    return placer::TCondition{kind, sign, value, 0, link};
}

TEST_F(PlacerEndToEnd, StyleRuleStretchesASmallPicture) {
    Write({TRule{1, {"Set wallpaper style", "Stretch", 0}, {If("Image width", "<", "Screen width")}}});
    const QImage shown = Run(Pic("small.jpg", Quadrants(160, 120)));
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_TRUE(Near(shown.pixel(10, 10), kRed));
    EXPECT_TRUE(Near(shown.pixel(310, 10), kGreen));
    EXPECT_TRUE(Near(shown.pixel(10, 230), kBlue));
    EXPECT_TRUE(Near(shown.pixel(310, 230), kYellow));
}

TEST_F(PlacerEndToEnd, UserColourRuleFillsAroundACentredPicture) {
    // 0x00BBGGRR: a pure green.
    Write({TRule{1,
                 {"Set background color", "User color", 0x00FF00},
                 {If("Image type", "=", "Jpeg image"), If("Image Path", "Contains", "SMALL", "AND")}},
           TRule{1, {"Set wallpaper style", "Center", 0}, {If("Screen Resolution", "=", "320x240")}}});
    const QImage shown = Run(Pic("small.jpg", Quadrants(160, 120)));
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_TRUE(Near(shown.pixel(5, 5), qRgb(0, 255, 0))) << std::hex << shown.pixel(5, 5);
    EXPECT_TRUE(Near(shown.pixel(100, 80), kRed));
    EXPECT_TRUE(Near(shown.pixel(220, 160), kYellow));
}

TEST_F(PlacerEndToEnd, DefaultDesktopColourKeepsTheMenuStyle) {
    // The default colour mode, "Desktop color", must not stop the preparation before the placement.
    Write({}, "WallpaperStyle=pStretch");
    const QImage shown = Run(Pic("small.jpg", Quadrants(300, 200)));
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_TRUE(Near(shown.pixel(5, 5), kRed));
    EXPECT_TRUE(Near(shown.pixel(315, 235), kYellow));
    EXPECT_EQ(QImage(QString::fromStdString((home / "Wallpaper.bmp").string())).size(), QSize(320, 240));
}

TEST_F(PlacerEndToEnd, MosaicRuleEvensOutFineDetail) {
    // Black and white lines one pixel wide: the mosaic's 16 x 16 cells turn them grey.
    QImage lines(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            lines.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    Write({TRule{1, {"Apply filter", "Mosaic", 0}, {If("Image Aspect Ratio", "=", "Like screen")}},
           TRule{1, {"Set wallpaper style", "Stretch", 0}, {If("Image width", "=", "320")}}});
    const QImage shown = Run(Pic("lines.bmp", lines));
    ASSERT_EQ(shown.size(), QSize(320, 240));
    for (const QPoint p : {QPoint(40, 40), QPoint(41, 40), QPoint(200, 100)})
        EXPECT_TRUE(Near(shown.pixel(p), qRgb(128, 128, 128), 8))
            << p.x() << "," << p.y() << " " << std::hex << shown.pixel(p);
}

} // namespace
} // namespace muralo::testing
