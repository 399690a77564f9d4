#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageIO.h"
#include "imaging/Rotate.h"
#include "imaging/Thumbnails.h"

#include <QDir>
#include <QFileInfo>
#include <QTransform>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace muralo::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Corners;
using test::ExifBlock;
using test::Quadrants;

class RotateTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)).toStdString(); }
    QStringList Entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    static RotateResult Turn(const std::string& path, Rotation r) {
        return RotateFile(QString::fromStdString(path), r);
    }
    static QImage Shown(const std::string& path) {
        QImage image;
        LoadImage(path, image);
        return image;
    }

    QTemporaryDir m_dir;
};

// The EXIF orientation a JPEG file says (1 when it has none).
int OrientationOf(const Bytes& jpeg) {
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xE1)
            return codec::ExifOrientation(jpeg.data() + at + 4, length - 2);
        at += 2 + length;
    }
    return 1;
}

// What a quarter turn does to the corners as shown (top-left, top-right, bottom-left, bottom-right).
std::string TurnedCorners(const std::string& c, Rotation r) {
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
    for (const Rotation r : {Rotation::Clockwise90, Rotation::CounterClockwise90}) {
        for (int i = 0; i < 4; ++i) {
            const RotateResult result = Turn(path, r);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_TRUE(result.lossless);
            EXPECT_EQ(ReadImageSize(path), i % 2 == 0 ? QSize(c.height, c.width) : QSize(c.width, c.height));
        }
        EXPECT_EQ(test::ReadFile(path), original);
    }
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("a.jpg")}); // no temporary file left behind
}

INSTANTIATE_TEST_SUITE_P(Table, LosslessTurnTest,
                         ::testing::Values(LosslessCase{"Sampling420", 2, 2, 64, 48},
                                           LosslessCase{"Sampling422", 2, 1, 48, 40},
                                           LosslessCase{"Sampling444", 1, 1, 40, 24}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RotateTest, LosslessTurnMovesThePixels) {
    const std::string path = Path("q.jpg");
    test::WriteFile(path, test::Encode(Quadrants(), {.name = "q", .width = 64, .height = 32}));
    ASSERT_EQ(Corners(Shown(path)), "RGBW");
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
    for (const bool bigEndian : {false, true}) {
        test::WriteFile(
            path, test::Encode(Quadrants(),
                               {.name = "o", .width = 64, .height = 32, .app1 = {ExifBlock(orientation, bigEndian)}}));
        const QImage before = Shown(path);
        const RotateResult result = Turn(path, rotation);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.lossless);
        const Bytes after = test::ReadFile(path);
        EXPECT_EQ(OrientationOf(after), 1);
        const QImage shown = Shown(path);
        EXPECT_EQ(shown.size(), before.size().transposed());
        EXPECT_EQ(Corners(shown), TurnedCorners(Corners(before), rotation));
    }
}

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
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm'};
    test::WriteFile(
        path, test::Encode(photo, {.name = "odd", .width = 70, .height = 45, .app1 = {ExifBlock(3, false), xmp}}));
    const QImage before = Shown(path);
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.lossless);
    const QImage after = Shown(path);
    EXPECT_EQ(LastJpegQuality(), 90);
    ASSERT_EQ(after.size(), QSize(45, 70));
    EXPECT_LT(test::MeanDifference(after, codec::ApplyExifOrientation(before, 6)), 3.0);
    const Bytes bytes = test::ReadFile(path);
    EXPECT_EQ(OrientationOf(bytes), 1); // the EXIF block went along, reset
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), xmp.begin(), xmp.end()), bytes.end());
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("odd.jpg")});
}

TEST_F(RotateTest, BitmapFourTurnsGiveTheSamePixels) {
    const std::string path = Path("b.bmp");
    const QImage noise = test::Noise(7, 3, 5);
    SaveImage(path, noise);
    const RotateResult one = Turn(path, Rotation::Clockwise90);
    ASSERT_TRUE(one.ok) << one.error.toStdString();
    const QImage turned = Shown(path);
    ASSERT_EQ(turned.size(), QSize(3, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x) // clockwise: the left column comes from the bottom row
            ASSERT_EQ(turned.pixel(x, y), noise.pixel(y, 2 - x)) << x << "," << y;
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

Bytes CutJpeg() {
    Bytes b = WholeJpeg();
    b.resize(b.size() / 2);
    return b;
}

Bytes CutBmp() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("b.bmp")).toStdString();
    SaveImage(path, test::Photo(16, 16));
    Bytes b = test::ReadFile(path);
    b.resize(100);
    return b;
}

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
    const QImage::Format stored = QImage(QString::fromStdString(path)).format();
    const RotateResult result = Turn(path, Rotation::Clockwise90);
    if (c.refusal) {
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains(QString::fromLatin1(c.refusal))) << result.error.toStdString();
        EXPECT_EQ(test::ReadFile(path), before);
        EXPECT_EQ(Entries(), QStringList{QString::fromLatin1(c.fixture)});
        return;
    }
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.lossless);
    EXPECT_EQ(FormatOfName(path), SniffFormat(test::ReadFile(path).data(), test::ReadFile(path).size()));
    const QImage turned = Shown(path);
    const QImage expected = shown.transformed(QTransform().rotate(90));
    ASSERT_EQ(turned.size(), expected.size());
    EXPECT_LE(LargestDifference(turned, expected), 1);
    EXPECT_EQ(QImage(QString::fromStdString(path)).format(), stored);
    EXPECT_EQ(Entries(), QStringList{QString::fromLatin1(c.fixture)});
}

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
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

TEST_F(RotateTest, MissingFileIsAnError) {
    EXPECT_FALSE(Turn(Path("none.jpg"), Rotation::Clockwise90).ok);
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(RotateTest, TheFilesThumbnailsAreForgotten) {
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
    const std::string path = Path("t.jpg");
    SaveImage(path, test::Photo(64, 32));
    const QString file = QString::fromStdString(path);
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
