#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageIO.h"
#include "imaging/Placement.h"
#include "imaging/Style.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace muralo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stored 64 x 32 in four quadrants (red, green / blue, white), each a whole number of 16 x 16
// blocks, so the corners keep their colours through the compression.
QImage Quadrants(int w = 64, int h = 32) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, lower = y >= h / 2;
            image.setPixel(x, y,
                           lower ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                                 : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    return image;
}

// The quadrant colour a pixel shows: R, G, B or W, '?' when it is none of them.
char Quadrant(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    const std::pair<char, QRgb> colours[] = {
        {'R', qRgb(255, 0, 0)}, {'G', qRgb(0, 255, 0)}, {'B', qRgb(0, 0, 255)}, {'W', qRgb(255, 255, 255)}};
    for (const auto& [name, c] : colours)
        if (std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) < 90)
            return name;
    return '?';
}

// Top-left, top-right, bottom-left, bottom-right as shown.
std::string Corners(const QImage& image) {
    if (image.isNull())
        return "null";
    const int r = image.width() - 1, b = image.height() - 1;
    return {Quadrant(image, 0, 0), Quadrant(image, r, 0), Quadrant(image, 0, b), Quadrant(image, r, b)};
}

// JPEG bytes with the given APP1 payloads, written by libjpeg as a camera would place them.
Bytes EncodeWithApp1(const QImage& image, const std::vector<Bytes>& app1) {
    return test::Encode(image,
                        test::Encoding{.name = "exif", .width = image.width(), .height = image.height(), .app1 = app1});
}

// An EXIF block as cameras write it: IFD0 with a Make entry pointing at its text, then the
// orientation, then the offset of the next IFD.
Bytes ExifBlock(int orientation, bool bigEndian) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(std::uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    put(42, 2);
    put(8, 4); // IFD0 right after the header
    put(2, 2);
    put(0x010F, 2), put(2, 2), put(6, 4), put(8 + 2 + 2 * 12 + 4, 4);                    // Make, ASCII, after the IFD
    put(0x0112, 2), put(3, 2), put(1, 4), put(std::uint32_t(orientation), 2), put(0, 2); // Orientation, SHORT
    put(0, 4);
    for (char c : std::string("Phone", 6))
        b.push_back(std::uint8_t(c));
    return b;
}

// ---- the eight orientations ----

struct OrientationCase {
    const char* name;
    int orientation;
    const char* corners; // as shown: top-left, top-right, bottom-left, bottom-right
};

class ExifOrientationTest : public ::testing::TestWithParam<OrientationCase> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(ExifOrientationTest, PictureAndSizesAreUpright) {
    const OrientationCase& c = GetParam();
    const QSize upright = c.orientation >= 5 ? QSize(32, 64) : QSize(64, 32);
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola order" : "Intel order");
        const std::string path = m_dir.filePath(QStringLiteral("p.jpg")).toStdString();
        test::WriteFile(path, EncodeWithApp1(Quadrants(), {ExifBlock(c.orientation, bigEndian)}));

        QImage picture;
        LoadImage(path, picture);
        EXPECT_EQ(picture.size(), upright);
        EXPECT_EQ(Corners(picture), c.corners);
        EXPECT_EQ(ReadImageSize(path), upright);

        // A DCT-scaled preview covers the requested size the way the picture is shown.
        QSize trueSize;
        const QImage preview = LoadImagePreview(path, QSize(upright.width() / 4, upright.height() / 4), &trueSize);
        EXPECT_EQ(trueSize, upright);
        EXPECT_EQ(preview.size(), upright / 4);
        EXPECT_EQ(Corners(preview), c.corners);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExifOrientationTest,
    ::testing::Values(OrientationCase{"AsStored", 1, "RGBW"}, OrientationCase{"MirroredLeftRight", 2, "GRWB"},
                      OrientationCase{"HalfTurn", 3, "WBGR"}, OrientationCase{"MirroredTopBottom", 4, "BWRG"},
                      OrientationCase{"Transposed", 5, "RBGW"}, OrientationCase{"QuarterClockwise", 6, "BRWG"},
                      OrientationCase{"Transversed", 7, "WGBR"}, OrientationCase{"QuarterCounterClockwise", 8, "GWRB"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- damaged or foreign blocks ----

Bytes Changed(Bytes b, std::size_t at, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        b[at + i] = bytes[i];
    return b;
}
Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

struct DamagedCase {
    const char* name;
    std::vector<Bytes> app1;
};

class DamagedExifTest : public ::testing::TestWithParam<DamagedCase> {};

// Offsets into ExifBlock(6, false): TIFF header at 6, IFD0 at 14, orientation entry at 28.
TEST_P(DamagedExifTest, PictureStaysAsStored) {
    const Bytes jpeg = EncodeWithApp1(Quadrants(), GetParam().app1);
    for (const QSize atLeast : {QSize(), QSize(16, 8)}) {
        codec::JpegResult result;
        ASSERT_TRUE(codec::DecodeJpegMemory(jpeg.data(), jpeg.size(), atLeast, result)) << result.error;
        EXPECT_EQ(result.orientation, 1);
        EXPECT_EQ(result.trueSize, QSize(64, 32));
        EXPECT_EQ(Corners(result.image), "RGBW");
    }
}

const Bytes kGood = ExifBlock(6, false);

INSTANTIATE_TEST_SUITE_P(Table, DamagedExifTest,
                         ::testing::Values(DamagedCase{"NoExif", {}}, DamagedCase{"HeaderOnly", {Cut(kGood, 6)}},
                                           DamagedCase{"CutInTheTiffHeader", {Cut(kGood, 11)}},
                                           DamagedCase{"CutInTheDirectory", {Cut(kGood, 30)}},
                                           DamagedCase{"CutInTheOrientationEntry", {Cut(kGood, 36)}},
                                           DamagedCase{"DirectoryPastTheEnd",
                                                       {Changed(kGood, 10, {0xF0, 0xFF, 0xFF, 0xFF})}},
                                           DamagedCase{"DirectoryInsideTheHeader", {Changed(kGood, 10, {4, 0, 0, 0})}},
                                           DamagedCase{"EntryCountPastTheEnd", {Changed(kGood, 14, {0xFF, 0xFF})}},
                                           DamagedCase{"UnknownByteOrder", {Changed(kGood, 6, {'I', 'M'})}},
                                           DamagedCase{"ByteOrderMarkSwapped", {Changed(kGood, 6, {'M', 'M'})}},
                                           DamagedCase{"NotTiff", {Changed(kGood, 8, {43, 0})}},
                                           DamagedCase{"OrientationZero", {Changed(kGood, 36, {0, 0})}},
                                           DamagedCase{"OrientationNine", {Changed(kGood, 36, {9, 0})}},
                                           DamagedCase{"OrientationNotAShort", {Changed(kGood, 30, {4, 0})}},
                                           DamagedCase{"OrientationCountTwo", {Changed(kGood, 32, {2, 0})}},
                                           DamagedCase{"NotExif", {Changed(kGood, 0, {'E', 'x', 'i', 'F'})}},
                                           DamagedCase{"XmpOnly", {Bytes{'h', 't', 't', 'p', ':', '/', '/', 0}}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ExifTest, FirstExifBlockCountsAndXmpIsPassedOver) {
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 0};
    const Bytes jpeg = EncodeWithApp1(Quadrants(), {xmp, ExifBlock(3, true), ExifBlock(6, false)});
    codec::JpegResult result;
    ASSERT_TRUE(codec::DecodeJpegMemory(jpeg.data(), jpeg.size(), QSize(), result)) << result.error;
    EXPECT_EQ(result.orientation, 3);
    EXPECT_EQ(Corners(result.image), "WBGR");
}

// The Auto rule sees the picture as shown: a phone's portrait photo, stored sideways, is fitted by
// its height and leaves the sides to the background.
TEST(ExifTest, AutoPlacementFitsThePictureAsShown) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("portrait.jpg")).toStdString();
    test::WriteFile(path, EncodeWithApp1(Quadrants(), {ExifBlock(6, false)}));
    QImage picture;
    LoadImage(path, picture);
    PlacementContext desktop;
    desktop.ScreenSize = QSize(100, 100);
    desktop.WorkArea = TRect{0, 0, 100, 100};
    const TColor back = MakeColor(10, 20, 30);
    RenderPlacement(picture, wsAuto, back, desktop);
    ASSERT_EQ(picture.size(), QSize(100, 100));
    EXPECT_EQ(test::ColorAt(picture, 10, 50), back); // beside the 50 x 100 picture
    EXPECT_EQ(Quadrant(picture, 30, 5), 'B');        // its top-left corner as shown
    EXPECT_EQ(Quadrant(picture, 70, 95), 'G');
}

// A photograph big enough for the two-band decode comes out turned, with the same pixels as the
// single decoder gives.
TEST(ExifTest, BandDecodeIsTurnedLikeTheSingleDecode) {
    const Bytes jpeg = EncodeWithApp1(Quadrants(1600, 1280), {ExifBlock(8, false)});
    codec::JpegResult single, bands;
    ASSERT_TRUE(codec::DecodeJpegMemoryInBands(jpeg.data(), jpeg.size(), 0, single));
    int split = 0;
    ASSERT_TRUE(codec::DecodeJpegMemoryInBands(jpeg.data(), jpeg.size(), 640, bands, &split));
    EXPECT_EQ(split, 640);
    EXPECT_EQ(bands.image.size(), QSize(1280, 1600));
    EXPECT_EQ(Corners(bands.image), "GWRB");
    EXPECT_TRUE(bands.image == single.image);
}

} // namespace
} // namespace muralo
