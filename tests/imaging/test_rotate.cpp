/*
 * Checks RotateFile, which turns a picture file a quarter turn in place and reports whether it
 * succeeded, whether the turn lost nothing, and an error. JPEGs made of whole blocks are turned
 * without loss, their EXIF orientation folded into the pixels and reset to 1; JPEGs with partial
 * blocks are encoded again. Other formats are turned in their own format or refused. A refusal,
 * whether for damaged data, metadata Qt cannot write back, hard links or a read-only mode, leaves
 * the bytes as they were. Many tests also check through Entries that no extra file is left in the
 * folder, and one checks that the file's thumbnails are removed.
 */
#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageIO.h"
#include "imaging/Rotate.h"
#include "imaging/Thumbnails.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace muralo::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Corners;
using test::ExifBlock;
using test::Quadrants;

class RotateTest : public ::testing::Test {
protected:
    // Each test has its own QTemporaryDir; paths are handed out as std::string for the test
    // helpers.
    std::string Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)).toStdString(); }
    // Lists plain files including hidden and system ones, so a temporary file left beside the
    // picture, even a dot file, breaks the comparisons with a single name.
    QStringList Entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    static RotateResult Turn(const std::string& path, Rotation r) {
        return RotateFile(QString::fromStdString(path), r);
    }
    // Loads through LoadImage, as the application does; the tests treat this image as the picture
    // as shown and compare its size and corners.
    static QImage Shown(const std::string& path) {
        QImage image;
        LoadImage(path, image);
        return image;
    }

    QTemporaryDir m_dir;
};

// The EXIF orientation a JPEG file says (1 when it has none).
int OrientationOf(const Bytes& jpeg) {
    // Walks the marker segments after the two-byte start of image, each an 0xFF byte, a marker and
    // a big-endian length that counts itself, and stops at the start of scan (0xDA), after which
    // the data is no longer segments.
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // The first APP1 segment decides: its payload, without the two length bytes, goes to
        // ExifOrientation whatever it holds.
        if (jpeg[at + 1] == 0xE1)
            return codec::ExifOrientation(jpeg.data() + at + 4, length - 2);
        at += 2 + length;
    }
    return 1;
}

// What a quarter turn does to the corners as shown (top-left, top-right, bottom-left, bottom-right).
std::string TurnedCorners(const std::string& c, Rotation r) {
    // Clockwise, the new top-left is the old bottom-left and so on, so RGBW becomes BRWG, as
    // LosslessTurnMovesThePixels expects; counter-clockwise, RGBW becomes GWRB.
    return r == Rotation::Clockwise90 ? std::string{c[2], c[0], c[3], c[1]} : std::string{c[1], c[3], c[0], c[2]};
}

struct LosslessCase {
    const char* name;
    int h, v; // luminance sampling: the block is 8h x 8v pixels
    int width, height;
};

class LosslessTurnTest : public RotateTest, public ::testing::WithParamInterface<LosslessCase> {};

// A turn that loses nothing can be undone exactly.
TEST_P(LosslessTurnTest, FourTurnsGiveTheSameBytesBack) {
    const LosslessCase& c = GetParam();
    const std::string path = Path("a.jpg");
    const Bytes original = test::Encode(test::Photo(c.width, c.height, 7),
                                        {.name = "p", .width = c.width, .height = c.height, .h = c.h, .v = c.v});
    test::WriteFile(path, original);
    // Four turns each way; after the clockwise four the file is the original again, so the
    // counter-clockwise run starts from the same bytes.
    for (const Rotation r : {Rotation::Clockwise90, Rotation::CounterClockwise90}) {
        for (int i = 0; i < 4; ++i) {
            const RotateResult result = Turn(path, r);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_TRUE(result.lossless);
            // After an odd number of turns, when i is even, width and height are swapped.
            EXPECT_EQ(ReadImageSize(path), i % 2 == 0 ? QSize(c.height, c.width) : QSize(c.width, c.height));
        }
        EXPECT_EQ(test::ReadFile(path), original);
    }
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("a.jpg")}); // no temporary file left behind
}

// Each size is a whole number of blocks, so every turn stays lossless: 64 x 48 in 16 x 16 blocks,
// 48 x 40 in 16 x 8, 40 x 24 in 8 x 8.
INSTANTIATE_TEST_SUITE_P(Table, LosslessTurnTest,
                         ::testing::Values(LosslessCase{"Sampling420", 2, 2, 64, 48},
                                           LosslessCase{"Sampling422", 2, 1, 48, 40},
                                           LosslessCase{"Sampling444", 1, 1, 40, 24}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RotateTest, LosslessTurnMovesThePixels) {
    const std::string path = Path("q.jpg");
    test::WriteFile(path, test::Encode(Quadrants(), {.name = "q", .width = 64, .height = 32}));
    ASSERT_EQ(Corners(Shown(path)), "RGBW");
    // A clockwise quarter turn of the 64 x 32 picture must give 32 x 64 with the corners BRWG.
    ASSERT_TRUE(Turn(path, Rotation::Clockwise90).lossless);
    EXPECT_EQ(Shown(path).size(), QSize(32, 64));
    EXPECT_EQ(Corners(Shown(path)), "BRWG");
}

struct OrientationCase {
    int orientation;
    Rotation rotation;
};

class OrientedTurnTest : public RotateTest, public ::testing::WithParamInterface<OrientationCase> {};

// The turn applies to the picture as shown, and the file then needs no orientation to show it so.
TEST_P(OrientedTurnTest, TurnsThePictureAsShownAndResetsTheOrientation) {
    const auto [orientation, rotation] = GetParam();
    const std::string path = Path("o.jpg");
    // Each orientation is written once with a little-endian and once with a big-endian EXIF block,
    // and both must turn the same way.
    for (const bool bigEndian : {false, true}) {
        test::WriteFile(
            path, test::Encode(Quadrants(),
                               {.name = "o", .width = 64, .height = 32, .app1 = {ExifBlock(orientation, bigEndian)}}));
        const QImage before = Shown(path);
        const RotateResult result = Turn(path, rotation);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.lossless);
        const Bytes after = test::ReadFile(path);
        // Orientation 1 afterwards, with the shown size swapped and the shown corners turned,
        // means the pixels now hold what the orientation used to supply.
        EXPECT_EQ(OrientationOf(after), 1);
        const QImage shown = Shown(path);
        EXPECT_EQ(shown.size(), before.size().transposed());
        EXPECT_EQ(Corners(shown), TurnedCorners(Corners(before), rotation));
    }
}

// All eight orientations in both directions, 16 cases.
INSTANTIATE_TEST_SUITE_P(Table, OrientedTurnTest, ::testing::ValuesIn([] {
                             std::vector<OrientationCase> cases;
                             for (int o = 1; o <= 8; ++o)
                                 for (const Rotation r : {Rotation::Clockwise90, Rotation::CounterClockwise90})
                                     cases.push_back({o, r});
                             return cases;
                         }()),
                         [](const auto& p) {
                             return "Orientation" + std::to_string(p.param.orientation) +
                                    (p.param.rotation == Rotation::Clockwise90 ? "Cw" : "Ccw");
                         });

// 70 x 45 in 4:2:0 is no whole number of 16 x 16 blocks either way: trimming the edge would lose pixels, so the
// picture is encoded again, whole.
TEST_F(RotateTest, PartialBlocksAreKeptByEncodingAgain) {
    const std::string path = Path("odd.jpg");
    const QImage photo = test::Photo(70, 45, 2);
    // A second APP1 block, searched for byte for byte after the turn.
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm'};
    test::WriteFile(
        path, test::Encode(photo, {.name = "odd", .width = 70, .height = 45, .app1 = {ExifBlock(3, false), xmp}}));
    // before is shown with orientation 3 applied; the re-encoded file must look like that picture
    // under orientation 6, a quarter turn clockwise, within a mean difference of 3.
    const QImage before = Shown(path);
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.lossless);
    const QImage after = Shown(path);
    // Encoding again is expected at quality 90, as LastJpegQuality reports.
    EXPECT_EQ(LastJpegQuality(), 90);
    ASSERT_EQ(after.size(), QSize(45, 70));
    EXPECT_LT(test::MeanDifference(after, codec::ApplyExifOrientation(before, 6)), 3.0);
    const Bytes bytes = test::ReadFile(path);
    EXPECT_EQ(OrientationOf(bytes), 1); // the EXIF block went along, reset
    // The second APP1 block must survive the re-encoding as well.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), xmp.begin(), xmp.end()), bytes.end());
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("odd.jpg")});
}

TEST_F(RotateTest, BitmapFourTurnsGiveTheSamePixels) {
    const std::string path = Path("b.bmp");
    // A 7 x 3 noise picture, so a turn along the wrong axis would show in the size or the pixel
    // check.
    const QImage noise = test::Noise(7, 3, 5);
    SaveImage(path, noise);
    const RotateResult one = Turn(path, Rotation::Clockwise90);
    ASSERT_TRUE(one.ok) << one.error.toStdString();
    const QImage turned = Shown(path);
    ASSERT_EQ(turned.size(), QSize(3, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x) // clockwise: the left column comes from the bottom row
            ASSERT_EQ(turned.pixel(x, y), noise.pixel(y, 2 - x)) << x << "," << y;
    // Three more clockwise turns make four and give the original pixels exactly; so do four
    // counter-clockwise turns.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Turn(path, Rotation::Clockwise90).ok);
    EXPECT_EQ(Shown(path), noise);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Turn(path, Rotation::CounterClockwise90).ok);
    EXPECT_EQ(Shown(path), noise);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("b.bmp")});
}

struct RefusedCase {
    const char* name;
    Bytes contents;
};

class RefusedTurnTest : public RotateTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused turn must report an error, leave the bytes as they were and leave no other file
// behind.
TEST_P(RefusedTurnTest, LeavesTheFileAsItWas) {
    const std::string path = Path("x.jpg");
    test::WriteFile(path, GetParam().contents);
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(test::ReadFile(path), GetParam().contents);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("x.jpg")});
}

Bytes WholeJpeg() {
    return test::Encode(test::Photo(64, 64), {.name = "c", .width = 64, .height = 64});
}

// Half of a whole 64 x 64 JPEG, so the data ends partway.
Bytes CutJpeg() {
    Bytes b = WholeJpeg();
    b.resize(b.size() / 2);
    return b;
}

// A 16 x 16 BMP written through SaveImage in a folder of its own, then cut to 100 bytes.
Bytes CutBmp() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("b.bmp")).toStdString();
    SaveImage(path, test::Photo(16, 16));
    Bytes b = test::ReadFile(path);
    b.resize(100);
    return b;
}

// JpegDeclaringTooManyPixels keeps the data of a 64 x 64 JPEG but declares 30000 x 30000. The two
// warning cases add extraneous bytes, one at a size the lossless path takes and one at a size that
// must be encoded again, so both paths must refuse.
INSTANTIATE_TEST_SUITE_P(Table, RefusedTurnTest,
                         ::testing::Values(RefusedCase{"Text", {'h', 'e', 'l', 'l', 'o'}}, RefusedCase{"Empty", {}},
                                           RefusedCase{"JpegCutShort", CutJpeg()},
                                           RefusedCase{"JpegDeclaringTooManyPixels",
                                                       test::JpegWithDeclaredSize(WholeJpeg(), 30000, 30000)},
                                           RefusedCase{"BitmapCutShort", CutBmp()},
                                           // Damaged data libjpeg would turn into grey: the original bytes stay.
                                           RefusedCase{"JpegEndingBeforeItsFrame", test::EndsBeforeItsFrame(16000)},
                                           RefusedCase{"JpegWithAWarningLossless", test::WithExtraneousBytes(32, 16)},
                                           RefusedCase{"JpegWithAWarningReencoded", test::WithExtraneousBytes(30, 20)}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the other formats ----

struct FormatTurnCase {
    const char* fixture;
    const char* refusal; // in the error of a picture that is not turned; null for one that is
};

class FormatTurnTest : public RotateTest, public ::testing::WithParamInterface<FormatTurnCase> {};

// The largest difference in any channel, alpha included, over all pixels; only a's size is walked,
// so the caller asserts both sizes are equal first.
int LargestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Turned without loss in its own format (the same pixels as shown, 16 bits and palettes kept), or refused with
// the reason and the file left as it was.
TEST_P(FormatTurnTest, TurnedWithoutLossOrRefused) {
    const FormatTurnCase& c = GetParam();
    const std::string path = Path(c.fixture);
    const Bytes before = test::ReadFile(std::string(MURALO_FORMATS_DIR) + "/" + c.fixture);
    test::WriteFile(path, before);
    const QImage shown = Shown(path);
    // The pixel format Qt gives the stored file, compared after the turn to show that 16-bit and
    // palette pictures were written back as such.
    const QImage::Format stored = QImage(QString::fromStdString(path)).format();
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    if (c.refusal) {
        EXPECT_FALSE(result.ok);
        // A refusal only needs to contain the case's words, such as 'lossy WebP', and must leave
        // the file unchanged.
        EXPECT_TRUE(result.error.contains(QString::fromLatin1(c.refusal))) << result.error.toStdString();
        EXPECT_EQ(test::ReadFile(path), before);
        EXPECT_EQ(Entries(), QStringList{QString::fromLatin1(c.fixture)});
        return;
    }
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.lossless);
    // The format named by the file name must match the one sniffed from the new bytes, so the
    // turned file stays in its own format.
    EXPECT_EQ(FormatOfName(path), SniffFormat(test::ReadFile(path).data(), test::ReadFile(path).size()));
    const QImage turned = Shown(path);
    // QTransform's rotate(90) turns clockwise on screen, matching Rotation::Clockwise90; a channel
    // difference of 1 is tolerated.
    const QImage expected = shown.transformed(QTransform().rotate(90));
    ASSERT_EQ(turned.size(), expected.size());
    EXPECT_LE(LargestDifference(turned, expected), 1);
    EXPECT_EQ(QImage(QString::fromStdString(path)).format(), stored);
    EXPECT_EQ(Entries(), QStringList{QString::fromLatin1(c.fixture)});
}

// GIF, lossy WebP, HEIC and AVIF must be refused; every other fixture must turn without loss.
INSTANTIATE_TEST_SUITE_P(Table, FormatTurnTest,
                         ::testing::Values(FormatTurnCase{"plain.png", nullptr}, FormatTurnCase{"alpha.png", nullptr},
                                           FormatTurnCase{"exif6.png", nullptr}, FormatTurnCase{"deep16.png", nullptr},
                                           FormatTurnCase{"deep16-alpha.png", nullptr},
                                           FormatTurnCase{"palette.png", nullptr}, FormatTurnCase{"grey.png", nullptr},
                                           FormatTurnCase{"plain.tif", nullptr}, FormatTurnCase{"deep16.tif", nullptr},
                                           FormatTurnCase{"exif6.tif", nullptr},
                                           FormatTurnCase{"lossless.webp", nullptr},
                                           FormatTurnCase{"alpha.webp", nullptr}, FormatTurnCase{"exif6.webp", nullptr},
                                           FormatTurnCase{"plain.gif", "GIF"},
                                           FormatTurnCase{"lossy.webp", "lossy WebP"},
                                           FormatTurnCase{"plain.heic", "HEIC"}, FormatTurnCase{"plain.avif", "AVIF"}),
                         [](const auto& p) { return test::ParamName(p.param.fixture); });

// ---- what a file carries besides its pixels ----

std::string Written(const QImage& image, const char* format) {
    // Encodes into memory through QImageWriter and returns the bytes as a string, failing the test
    // if the writer fails.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100); // lossless WebP
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return out.toStdString();
}

// A colour profile that is not the default one: the turn must not change the colours it gives.
QImage InWideColours() {
    // Rebuilt from the ICC bytes, so the colour space carries a profile the writers can store and
    // the test can compare byte for byte.
    QImage image = test::Photo(24, 16, 3);
    image.setColorSpace(QColorSpace::fromIccProfile(QColorSpace(QColorSpace::AdobeRgb).iccProfile()));
    return image;
}

std::string LittleEndian32(quint32 v) {
    // The four bytes of v, lowest first, as RIFF and little-endian TIFF store them.
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The PNG with a chunk put in before its picture data.
std::string WithPngChunk(std::string png, const std::string& type, const std::string& data) {
    // find("IDAT") lands on the chunk type; the four bytes before it are that chunk's length, so
    // the new chunk goes in just ahead of the first picture data chunk.
    png.insert(png.find("IDAT") - 4, test::PngChunk(type, data));
    return png;
}

// A lossless WebP in the extended layout, with an XMP chunk after the picture.
std::string WebPWithXmp(const QImage& image) {
    // simple.substr(12) drops the simple file's 'RIFF', size and 'WEBP', keeping its picture
    // chunk, which then follows the new VP8X chunk.
    const std::string simple = Written(image, "webp");
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    // VP8X carries 10 bytes: a flags byte and three reserved bytes, then width and height, each
    // less one, in three little-endian bytes.
    std::string vp8x = "VP8X" + LittleEndian32(10) + std::string(1, '\x04') + std::string(3, '\0');
    for (const int side : {image.width() - 1, image.height() - 1})
        vp8x += std::string{char(side), char(side >> 8), char(side >> 16)};
    std::string body = "WEBP" + vp8x + simple.substr(12) + "XMP " + LittleEndian32(quint32(xmp.size())) + xmp;
    if (xmp.size() % 2) // chunks are padded to an even length
        body += '\0';
    // The RIFF size counts the body, 'WEBP' included, but not 'RIFF' and the size field
    // themselves.
    return "RIFF" + LittleEndian32(quint32(body.size())) + body;
}

// A 2 x 2 RGB TIFF written by hand: pages copies of one page, each with extra ASCII tags.
std::string HandMadeTiff(int pages, const std::vector<std::pair<int, std::string>>& texts = {}) {
    // A little-endian header whose first-directory offset stays 0 until the directory's place is
    // known; the pixel data follows at offset 8, the per-sample depths after it.
    std::string b = "II*" + std::string(1, '\0') + LittleEndian32(0);
    const quint32 pixels = quint32(b.size());
    b += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    const quint32 depths = quint32(b.size());
    b += std::string("\x08\x00\x08\x00\x08\x00", 6);
    std::vector<std::pair<int, quint32>> textAt;
    for (const auto& [tag, text] : texts) {
        textAt.emplace_back(tag, quint32(b.size()));
        b += text + '\0';
    }
    // Padding keeps the directory at an even offset, as TIFF asks of directory offsets.
    if (b.size() % 2)
        b += '\0';
    struct Entry {
        int tag, type;
        quint32 count, value;
    };
    std::vector<Entry> entries = {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 3, depths},
                                  {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, pixels},
                                  {277, 3, 1, 3}, {278, 3, 1, 2}, {279, 4, 1, 12}};
    // Each text becomes an ASCII entry whose count includes the closing zero byte and whose value
    // is the offset where the text was written.
    for (std::size_t i = 0; i < texts.size(); ++i)
        entries.push_back({texts[i].first, 2, quint32(texts[i].second.size() + 1), textAt[i].second});
    // Directory entries must go in ascending tag order, so the texts are sorted in among the fixed
    // entries.
    std::sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) { return l.tag < r.tag; });
    // Two bytes of entry count, 12 bytes per entry, then the four-byte offset of the next
    // directory.
    const auto ifdSize = quint32(2 + 12 * entries.size() + 4);
    const auto first = quint32(b.size());
    b.replace(4, 4, LittleEndian32(first));
    for (int page = 0; page < pages; ++page) {
        // The entry count is written as one byte and a zero, which holds while there are fewer
        // than 256 entries.
        b += std::string{char(entries.size()), '\0'};
        for (const Entry& e : entries)
            b += std::string{char(e.tag), char(e.tag >> 8), char(e.type), '\0'} + LittleEndian32(e.count) +
                 LittleEndian32(e.value);
        // Pages chain one directory after another, all naming the same pixel data, and the last
        // points to 0. With 3 pages of 9 entries each directory is 2 + 108 + 4 = 114 bytes.
        b += LittleEndian32(page + 1 < pages ? first + ifdSize * quint32(page + 1) : 0);
    }
    return b;
}

struct KeptCase {
    const char* name;
    const char* format;
};

class ColourProfileTest : public RotateTest, public ::testing::WithParamInterface<KeptCase> {};

// The profile says what the numbers in the pixels mean: without it the turned picture shows other colours.
TEST_P(ColourProfileTest, TheColourProfileStays) {
    const KeptCase& c = GetParam();
    const std::string path = Path((std::string("wide.") + c.name).c_str());
    const QImage image = InWideColours();
    test::WriteFile(path, Written(image, c.format));
    // Checks the writer stored the profile at all, so a mismatch after the turn comes from the
    // turn.
    ASSERT_EQ(QImage(QString::fromStdString(path)).colorSpace(), image.colorSpace());
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const QImage turned(QString::fromStdString(path));
    // 24 x 16 turned is 16 x 24, and the ICC bytes must be the same as before.
    EXPECT_EQ(turned.size(), QSize(16, 24));
    EXPECT_EQ(turned.colorSpace().iccProfile(), image.colorSpace().iccProfile());
}

INSTANTIATE_TEST_SUITE_P(Table, ColourProfileTest,
                         ::testing::Values(KeptCase{"png", "png"}, KeptCase{"tif", "tiff"}, KeptCase{"webp", "webp"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A chunk PNG lets an editor copy into a changed picture goes along; so do the texts.
TEST_F(RotateTest, PngChunksThatMayBeCopiedStay) {
    const std::string path = Path("chunks.png");
    QImage image = test::Photo(24, 16, 4);
    image.setText(QStringLiteral("Title"), QStringLiteral("Harbour at dawn"));
    test::WriteFile(path, WithPngChunk(Written(image, "png"), "prVt", "private data"));
    const RotateResult result = Turn(path, Rotation::CounterClockwise90);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const Bytes after = test::ReadFile(path);
    const std::string bytes(after.begin(), after.end());
    EXPECT_NE(bytes.find("prVtprivate data"), std::string::npos);
    // The copied chunk must still come before the picture data, and the Title text must still read
    // back.
    EXPECT_LT(bytes.find("prVt"), bytes.find("IDAT"));
    const QImage turned(QString::fromStdString(path));
    EXPECT_EQ(turned.size(), QSize(16, 24));
    EXPECT_EQ(turned.text(QStringLiteral("Title")), QStringLiteral("Harbour at dawn"));
}

// The chromaticities a TIFF file gives instead of a profile become one, which Qt's writer keeps.
TEST_F(RotateTest, TiffChromaticitiesBecomeAColourProfile) {
    const std::string path = Path("plain.tif");
    test::WriteFile(path, test::ReadFile(std::string(MURALO_FORMATS_DIR) + "/plain.tif"));
    // The fixture gives no colour space Qt reads, so a valid one afterwards came from the turn.
    ASSERT_FALSE(QImage(QString::fromStdString(path)).colorSpace().isValid());
    ASSERT_TRUE(Turn(path, Rotation::Clockwise90).ok);
    const QColorSpace colours = QImage(QString::fromStdString(path)).colorSpace();
    EXPECT_TRUE(colours.isValid());
    EXPECT_EQ(colours.primaries(), QColorSpace::Primaries::SRgb); // what ImageMagick wrote: sRGB's
}

class LossRefusedTest : public RotateTest, public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {
protected:
    // Builds each fixture from its name, and any name not matched gets the animated PNG. There,
    // LittleEndian32(0x01000000) writes the bytes 00 00 00 01, the big-endian 1 that PNG reads.
    static std::string Contents(const std::string& which) {
        const QImage small = test::Photo(8, 6, 5);
        if (which == "pages.tif")
            return HandMadeTiff(3);
        if (which == "artist.tif")
            return HandMadeTiff(1, {{315, "A. Painter"}, {33432, "(c) A. Painter"}});
        if (which == "xmp.webp")
            return WebPWithXmp(small);
        // acTL: one frame, played once; a decoder without animation shows the picture data
        return WithPngChunk(Written(small, "png"), "acTL", LittleEndian32(0x01000000) + LittleEndian32(0));
    }
};

// What the format holds and Qt's writer cannot write again is not dropped silently: the file is left as it was,
// and the message says what would have been lost.
TEST_P(LossRefusedTest, LeavesTheFileAndSaysWhy) {
    const auto [fixture, why] = GetParam();
    const std::string path = Path(fixture);
    const std::string contents = Contents(fixture);
    test::WriteFile(path, contents);
    // Guards the fixture, so the refusal must come from what the file holds and not from a file Qt
    // cannot read.
    ASSERT_FALSE(QImage(QString::fromStdString(path)).isNull()) << "the fixture must be a picture Qt reads";
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QString::fromLatin1(why))) << result.error.toStdString();
    const Bytes after = test::ReadFile(path);
    EXPECT_EQ(std::string(after.begin(), after.end()), contents);
    EXPECT_EQ(Entries(), QStringList{QString::fromLatin1(fixture)});
}

// The messages name the loss: the page count, the TIFF tags by name, XMP metadata, or animation.
INSTANTIATE_TEST_SUITE_P(Table, LossRefusedTest,
                         ::testing::Values(std::make_tuple("pages.tif", "holds 3 pages"),
                                           std::make_tuple("artist.tif", "TIFF tags Artist, Copyright would be lost"),
                                           std::make_tuple("xmp.webp", "XMP metadata would be lost"),
                                           std::make_tuple("animated.png", "animated PNG")),
                         [](const auto& p) { return test::ParamName(std::get<0>(p.param)); });

// A turn writes a new file under the name: the file's other names would keep showing the old picture.
TEST_F(RotateTest, AFileWithAnotherNameIsNotTurned) {
    const std::string path = Path("a.jpg"), other = Path("also.jpg");
    SaveImage(path, test::Photo(32, 16));
    // ::link gives the same file a second name; afterwards the shared inode shows the file was not
    // replaced.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const Bytes before = test::ReadFile(path);
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("hard links"))) << result.error.toStdString();
    EXPECT_EQ(test::ReadFile(path), before);
    struct stat one {
    }, two{};
    ASSERT_EQ(::stat(path.c_str(), &one), 0);
    ASSERT_EQ(::stat(other.c_str(), &two), 0);
    EXPECT_EQ(one.st_ino, two.st_ino);
}

// Writable modes are turned and keep their exact permission bits; read-only ones are refused with
// 'read-only', left unchanged, and keep their mode too.
TEST_F(RotateTest, TheModeStaysAndAReadOnlyFileIsNotTurned) {
    const struct {
        const char* name;
        mode_t mode;
        bool turned;
    } cases[] = {{"a.jpg", 0640, true}, {"b.jpg", 0600, true}, {"c.jpg", 0444, false}, {"d.bmp", 0400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        SaveImage(path, test::Photo(32, 16));
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const Bytes before = test::ReadFile(path);
        const RotateResult result = Turn(path, Rotation::Clockwise90);
        EXPECT_EQ(result.ok, c.turned) << result.error.toStdString();
        if (!c.turned) {
            EXPECT_TRUE(result.error.contains(QStringLiteral("read-only"))) << result.error.toStdString();
            EXPECT_EQ(test::ReadFile(path), before);
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Only the permission bits, 07777, are compared, leaving out the file-type bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// A missing file fails and creates nothing in the folder.
TEST_F(RotateTest, MissingFileIsAnError) {
    EXPECT_FALSE(Turn(Path("none.jpg"), Rotation::Clockwise90).ok);
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(RotateTest, TheFilesThumbnailsAreForgotten) {
    // XDG_CACHE_HOME points into the temporary folder for this test and is put back at the end,
    // unset again if it was unset.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
    const std::string path = Path("t.jpg");
    SaveImage(path, test::Photo(64, 32));
    const QString file = QString::fromStdString(path);
    // A 128-pixel thumbnail is made and found on disk first, so its absence afterwards shows the
    // turn removed it.
    ASSERT_FALSE(MakeThumbnail(ThumbnailCacheRoot(), file, 128).isNull());
    ASSERT_TRUE(QFileInfo::exists(ThumbnailCachePath(ThumbnailCacheRoot(), file, 128)));
    ASSERT_TRUE(Turn(path, Rotation::Clockwise90).ok);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailCachePath(ThumbnailCacheRoot(), file, 128)));
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

} // namespace
} // namespace muralo::imaging
