/*
 * Checks that the EXIF orientation in a JPEG's APP1 blocks is applied by every path that reads a
 * picture: loading, header size, DCT-scaled preview, memory decode, band decode and Auto
 * placement. Each file is built in memory from a four-coloured quadrant picture with chosen APP1
 * payloads. The result's corner colours are then compared with the expected layout. One table runs
 * all eight orientations in both TIFF byte orders. Another feeds cut or altered blocks that must
 * leave the picture as stored.
 */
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
using test::Corners;
using test::ExifBlock;
using test::Quadrant;
using test::Quadrants;

// JPEG bytes with the given APP1 payloads, written by libjpeg as a camera would place them.
Bytes EncodeWithApp1(const QImage& image, const std::vector<Bytes>& app1) {
    // Only the encoding name, the picture's own size and the APP1 payloads are set; every other
    // field of test::Encoding keeps its default.
    return test::Encode(image,
                        test::Encoding{.name = "exif", .width = image.width(), .height = image.height(), .app1 = app1});
}

// ---- the eight orientations ----

struct OrientationCase {
    // Becomes the test's name through the lambda at the end of the table, so it must stay usable
    // as a gtest name.
    const char* name;
    int orientation;
    const char* corners; // as shown: top-left, top-right, bottom-left, bottom-right
};

// Each case gets its own temporary folder, removed with the fixture.
class ExifOrientationTest : public ::testing::TestWithParam<OrientationCase> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(ExifOrientationTest, PictureAndSizesAreUpright) {
    const OrientationCase& c = GetParam();
    // Orientations 5 to 8 swap the axes, so the stored 64 x 32 picture is shown as 32 x 64;
    // orientations 1 to 4 keep its shape.
    const QSize upright = c.orientation >= 5 ? QSize(32, 64) : QSize(64, 32);
    // The same orientation is written little-endian and big-endian, and the result must not depend
    // on the order.
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola order" : "Intel order");
        // The same name is rewritten on each pass, so the big-endian file replaces the
        // little-endian one.
        const std::string path = m_dir.filePath(QStringLiteral("p.jpg")).toStdString();
        test::WriteFile(path, EncodeWithApp1(Quadrants(), {ExifBlock(c.orientation, bigEndian)}));

        QImage picture;
        LoadImage(path, picture);
        EXPECT_EQ(picture.size(), upright);
        EXPECT_EQ(Corners(picture), c.corners);
        // The header-only size must agree with the decoded picture, so callers that read just the
        // size also see the shown shape.
        EXPECT_EQ(ReadImageSize(path), upright);

        // A DCT-scaled preview covers the requested size the way the picture is shown.
        QSize trueSize;
        // A quarter of the shown size: for orientation 6 that is 8 x 16, while the stored picture
        // is 64 x 32.
        const QImage preview = LoadImagePreview(path, QSize(upright.width() / 4, upright.height() / 4), &trueSize);
        // trueSize reports the full shown size, not the preview's.
        EXPECT_EQ(trueSize, upright);
        EXPECT_EQ(preview.size(), upright / 4);
        EXPECT_EQ(Corners(preview), c.corners);
    }
}

// Corners run top-left, top-right, bottom-left, bottom-right; QuarterClockwise brings the stored
// bottom-left B to the top-left, so RGBW becomes BRWG.
INSTANTIATE_TEST_SUITE_P(
    Table, ExifOrientationTest,
    ::testing::Values(OrientationCase{"AsStored", 1, "RGBW"}, OrientationCase{"MirroredLeftRight", 2, "GRWB"},
                      OrientationCase{"HalfTurn", 3, "WBGR"}, OrientationCase{"MirroredTopBottom", 4, "BWRG"},
                      OrientationCase{"Transposed", 5, "RBGW"}, OrientationCase{"QuarterClockwise", 6, "BRWG"},
                      OrientationCase{"Transversed", 7, "WGBR"}, OrientationCase{"QuarterCounterClockwise", 8, "GWRB"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- damaged or foreign blocks ----

Bytes Changed(Bytes b, std::size_t at, std::vector<std::uint8_t> bytes) {
    // b is taken by value, so each case changes its own copy and kGood stays intact.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        b[at + i] = bytes[i];
    return b;
}
// Keeps a copy's first size bytes, cutting the block at a chosen point.
Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

struct DamagedCase {
    const char* name;
    // Empty means the JPEG has no APP1 segment; otherwise each payload becomes one segment.
    std::vector<Bytes> app1;
};

class DamagedExifTest : public ::testing::TestWithParam<DamagedCase> {};

// Offsets into ExifBlock(6, false): TIFF header at 6, IFD0 at 14, orientation entry at 28.
TEST_P(DamagedExifTest, PictureStaysAsStored) {
    // Every case starts from the same stored picture, so a rejected block must leave orientation
    // 1, 64 x 32 and the RGBW corners.
    const Bytes jpeg = EncodeWithApp1(Quadrants(), GetParam().app1);
    // An empty size decodes at full scale; 16 x 8, a quarter of the stored size, checks the
    // size-limited decode as well.
    for (const QSize atLeast : {QSize(), QSize(16, 8)}) {
        codec::JpegResult result;
        ASSERT_TRUE(codec::DecodeJpegMemory(jpeg.data(), jpeg.size(), atLeast, result)) << result.error;
        EXPECT_EQ(result.orientation, 1);
        EXPECT_EQ(result.trueSize, QSize(64, 32));
        EXPECT_EQ(Corners(result.image), "RGBW");
    }
}

// Table offsets count from the payload's start: the IFD0 offset lies at 10, four bytes into the
// TIFF header at 6. The orientation entry at 28 holds its type at 30, its count at 32 and its
// value at 36, in TIFF's 12-byte entry layout.
const Bytes kGood = ExifBlock(6, false);

// DirectoryInsideTheHeader points IFD0 at offset 4, inside the 8-byte TIFF header.
// ByteOrderMarkSwapped claims big-endian order for little-endian data, so the header's 42 no
// longer reads as 42.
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

// The XMP block comes first, then orientation 3 in big-endian order, then orientation 6; the half
// turn must win, so the earlier EXIF block counts and the XMP one is skipped.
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
    // Stored 64 x 32 with orientation 6, so it is shown 32 x 64.
    test::WriteFile(path, EncodeWithApp1(Quadrants(), {ExifBlock(6, false)}));
    QImage picture;
    LoadImage(path, picture);
    PlacementContext desktop;
    desktop.ScreenSize = QSize(100, 100);
    desktop.WorkArea = TRect{0, 0, 100, 100};
    const TColor back = MakeColor(10, 20, 30);
    // Fitting 32 x 64 into 100 x 100 by height gives 50 x 100 centred from x 25 to 75, so x 10
    // lies in the background.
    RenderPlacement(picture, wsAuto, back, desktop);
    ASSERT_EQ(picture.size(), QSize(100, 100));
    EXPECT_EQ(test::ColorAt(picture, 10, 50), back); // beside the 50 x 100 picture
    // x 30, y 5 lies in the shown top-left quarter, which orientation 6 fills with B; x 70, y 95
    // lies in the bottom-right, G.
    EXPECT_EQ(Quadrant(picture, 30, 5), 'B');        // its top-left corner as shown
    EXPECT_EQ(Quadrant(picture, 70, 95), 'G');
}

// A photograph big enough for the two-band decode comes out turned, with the same pixels as the
// single decoder gives.
TEST(ExifTest, BandDecodeIsTurnedLikeTheSingleDecode) {
    // Stored 1600 x 1280 with orientation 8, so it is shown 1280 x 1600 with the corners GWRB.
    const Bytes jpeg = EncodeWithApp1(Quadrants(1600, 1280), {ExifBlock(8, false)});
    codec::JpegResult single, bands;
    // With 0 as the split, this call gives the picture that the comparison below treats as the
    // single decode.
    ASSERT_TRUE(codec::DecodeJpegMemoryInBands(jpeg.data(), jpeg.size(), 0, single));
    int split = 0;
    // Asks for a split at row 640 and reads back the split used, which must be the same.
    ASSERT_TRUE(codec::DecodeJpegMemoryInBands(jpeg.data(), jpeg.size(), 640, bands, &split));
    EXPECT_EQ(split, 640);
    EXPECT_EQ(bands.image.size(), QSize(1280, 1600));
    EXPECT_EQ(Corners(bands.image), "GWRB");
    // Pixel-for-pixel equality, so the turn must come out the same across the band boundary.
    EXPECT_TRUE(bands.image == single.image);
}

} // namespace
} // namespace muralo
