#include "app/host/FilterManager.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace muralo::host {
namespace {

QRgb Rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

QImage Flat(int width, int height, QRgb colour) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

class MosaicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager.LoadFilter(MOSAIC_PATH));
        ASSERT_EQ(manager.Filters().size(), 1u);
    }
    // Every pixel of the rectangle has colour.
    static void ExpectArea(const QImage& picture, QRect area, QRgb colour) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ASSERT_EQ(picture.pixel(x, y), colour) << x << "," << y;
    }

    // A program folder of the test's own: the host keeps its call marker there, and test processes run side by
    // side (a shared folder let one test's marker pass for another's crash).
    QTemporaryDir folder;
    std::string Folder() const { return folder.path().toStdString() + "/"; }
    FilterManager manager{nullptr, Folder()};
};

TEST_F(MosaicTest, InfoRecord) {
    const FilterInfo* info = manager.Filters()[0]->Info;
    EXPECT_STREQ(info->Params, "Cell size");
    EXPECT_STREQ(info->Description, "Mosaic filter mosaics image ;)");
    EXPECT_STREQ(info->Name, "Mosaic");
    EXPECT_STREQ(info->Version, "1.0");
    EXPECT_STREQ(info->HostVersion, "3.0.0");
    EXPECT_NE(std::string(info->HomePage).find("filter_mosaic.htm"), std::string::npos);
}

TEST_F(MosaicTest, OneCellBecomesItsMeanColour) {
    QImage picture = Flat(16, 16, Rgb(0, 0, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
            picture.setPixel(x, y, Rgb(255, 101, 3)); // half the cell
    ASSERT_TRUE(manager.ApplyFilter("MOSAIC", picture));
    ExpectArea(picture, QRect(0, 0, 16, 16), Rgb(127, 50, 1)); // sums divided by 256, truncated
}

TEST_F(MosaicTest, FlatAndEdgeCells) {
    struct Case {
        int width, height;
        QRgb colour;
        std::vector<std::pair<QRect, QRgb>> areas;
    } cases[] = {
        // A size of multiples of 16 in one colour stays as it is.
        {48, 32, Rgb(10, 200, 30), {{QRect(0, 0, 48, 32), Rgb(10, 200, 30)}}},
        // Columns 16 to 19: 64 pixels over 256 positions.
        {20, 16, Rgb(160, 80, 40), {{QRect(0, 0, 16, 16), Rgb(160, 80, 40)}, {QRect(16, 0, 4, 16), Rgb(40, 20, 10)}}},
        // 63 x 47 cells: the last column 8 wide, the last row 14 high.
        {1000,
         750,
         Rgb(200, 100, 48),
         {{QRect(0, 0, 992, 736), Rgb(200, 100, 48)},
          {QRect(992, 0, 8, 736), Rgb(100, 50, 24)},
          {QRect(0, 736, 992, 14), Rgb(175, 87, 42)},
          {QRect(992, 736, 8, 14), Rgb(87, 43, 21)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QImage picture = Flat(c.width, c.height, c.colour);
        ASSERT_TRUE(manager.ApplyFilter("mosaic", picture));
        EXPECT_EQ(picture.size(), QSize(c.width, c.height));
        for (const auto& [area, colour] : c.areas)
            ExpectArea(picture, area, colour);
    }
}

// The mean of each cell computed the plain way: columns outer, 256 positions, black outside.
QImage ReferenceMosaic(const QImage& source, int width, int height) {
    QImage out = source.copy();
    for (int x0 = 0; x0 < width; x0 += 16)
        for (int y0 = 0; y0 < height; y0 += 16) {
            int r = 0, g = 0, b = 0;
            for (int x = x0; x < x0 + 16; ++x)
                for (int y = y0; y < y0 + 16; ++y)
                    if (x < width && y < height) {
                        const QRgb p = source.pixel(x, y);
                        r += qRed(p), g += qGreen(p), b += qBlue(p);
                    }
            for (int x = x0; x < std::min(x0 + 16, width); ++x)
                for (int y = y0; y < std::min(y0 + 16, height); ++y)
                    out.setPixel(x, y, qRgb(r / 256, g / 256, b / 256));
        }
    return out;
}

TEST_F(MosaicTest, NoiseGivesTheCellByCellMeanInsideTheGivenSize) {
    // Full white cells test the sums' headroom; 37 x 29 in a wider surface tests the edges and the line stride.
    for (const auto& [surface, area] :
         {std::pair{QSize(64, 48), QSize(64, 48)}, std::pair{QSize(50, 40), QSize(37, 29)}}) {
        QImage picture(surface, QImage::Format_RGB32);
        std::uint32_t seed = 12345;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                picture.setPixel(x, y, y < 16 && x < 16 ? qRgb(255, 255, 255) : (0xFF000000u | (seed >> 8)));
            }
        const QImage expected = ReferenceMosaic(picture, area.width(), area.height());
        MuraloSurface s = SurfaceOf(picture);
        ASSERT_TRUE(manager.ApplyFilter("Mosaic", &s, area.width(), area.height()));
        EXPECT_EQ(picture, expected) << area.width() << "x" << area.height();
    }
}

TEST_F(MosaicTest, AZeroSizePaintsNothing) {
    QImage picture = Flat(20, 20, Rgb(1, 2, 3));
    picture.setPixel(0, 0, Rgb(255, 255, 255));
    const QImage before = picture;
    MuraloSurface surface = SurfaceOf(picture);
    EXPECT_TRUE(manager.ApplyFilter("Mosaic", &surface, 0, 20));
    EXPECT_TRUE(manager.ApplyFilter("Mosaic", &surface, 20, 0));
    EXPECT_EQ(picture, before);
}

TEST_F(MosaicTest, ParametersLeaveTheCellsAt16) {
    auto setParams = manager.Filters()[0]->Module->Bind<SetParamsFn>("SetParams");
    ASSERT_NE(setParams, nullptr);
    const std::int32_t four[] = {4};
    EXPECT_TRUE(setParams(four, 1));
    QImage picture = Flat(16, 16, Rgb(0, 0, 0));
    picture.setPixel(15, 15, Rgb(255, 255, 255));
    ASSERT_TRUE(manager.ApplyFilter("Mosaic", picture));
    ExpectArea(picture, QRect(0, 0, 16, 16), Rgb(0, 0, 0)); // 255 / 256 truncates to 0 across the one cell
}

TEST_F(MosaicTest, ASecondUserInTheProcessDoesNotDisturbTheFirst) {
    {
        FilterManager other(nullptr, Folder());
        ASSERT_TRUE(other.LoadFilter(MOSAIC_PATH));
    } // its Free and unload
    QImage picture = Flat(32, 32, Rgb(9, 9, 9));
    EXPECT_TRUE(manager.ApplyFilter("Mosaic", picture));
    EXPECT_EQ(std::string(manager.Filters()[0]->Info->Name), "Mosaic");
}

} // namespace
} // namespace muralo::host
