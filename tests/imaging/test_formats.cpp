// Every format of the table through the program's decode entry points, against reference rasters; and hostile
// files of each, refused with ImageError.

#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/Decoders.h"
#include "imaging/ImageError.h"
#include "imaging/ImageIO.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace muralo {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string FixturePath(const std::string& name) {
    return std::string(MURALO_FORMATS_DIR) + "/" + name;
}

QImage Reference(const char* name) {
    QImage image(QString::fromStdString(FixturePath(name)));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The reference as a grey picture stores it (Rec. 709 luma, as ImageMagick makes grey).
QImage Grey(const QImage& image) {
    QImage out = image;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            const int l = int(0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p) + 0.5);
            out.setPixel(x, y, qRgba(l, l, l, qAlpha(p)));
        }
    return out;
}

enum class Ref { Opaque, Alpha, Cutout, Grey };

struct Fixture {
    const char* file;
    Ref reference;
    int tolerance; // the largest difference of a channel; lossy formats differ near the quarters' edges
};

std::ostream& operator<<(std::ostream& os, const Fixture& f) {
    return os << f.file;
}

constexpr int kLossless = 0;
constexpr int kLossy = 64;

const Fixture kFixtures[] = {
    {"plain.jpg", Ref::Opaque, kLossy},
    {"exif6.jpg", Ref::Opaque, kLossy},
    {"plain.bmp", Ref::Opaque, kLossless},
    {"plain.dib", Ref::Opaque, kLossless},
    {"plain.png", Ref::Opaque, kLossless},
    {"alpha.png", Ref::Alpha, kLossless},
    {"exif6.png", Ref::Opaque, kLossless},
    {"deep16.png", Ref::Opaque, kLossless},
    {"deep16-alpha.png", Ref::Alpha, kLossless},
    {"palette.png", Ref::Opaque, kLossless},
    {"palette-cutout.png", Ref::Cutout, kLossless},
    {"grey.png", Ref::Grey, 1},
    {"plain.gif", Ref::Opaque, kLossless},
    {"cutout.gif", Ref::Cutout, kLossless},
    {"animated.gif", Ref::Opaque, kLossless},
    {"lossless.webp", Ref::Opaque, kLossless},
    {"alpha.webp", Ref::Alpha, kLossless},
    {"lossy.webp", Ref::Opaque, kLossy},
    {"exif6.webp", Ref::Opaque, kLossless},
    {"plain.tif", Ref::Opaque, kLossless},
    {"alpha.tif", Ref::Alpha, 1}, // Qt's TIFF reader premultiplies
    {"exif6.tif", Ref::Opaque, kLossless},
    {"deep16.tif", Ref::Opaque, kLossless},
    {"cmyk.tif", Ref::Opaque, 1},
    {"grey.tif", Ref::Grey, 1},
    {"plain.heic", Ref::Opaque, kLossy},
    {"alpha.heic", Ref::Alpha, kLossy},
    {"irot6.heic", Ref::Opaque, kLossy},
    {"plain.avif", Ref::Opaque, kLossy},
    {"alpha.avif", Ref::Alpha, kLossy},
};

QImage ExpectedOf(Ref reference) {
    switch (reference) {
    case Ref::Alpha:
        return Reference("reference-alpha.png");
    case Ref::Cutout:
        return Reference("reference-cutout.png");
    case Ref::Grey:
        return Grey(Reference("reference.png"));
    case Ref::Opaque:
        break;
    }
    return Reference("reference.png");
}

// The largest difference of a channel; colour only where the expected pixel is not transparent. A lossy codec
// blurs the quarters' edges (chroma is stored at half resolution), so only their inner parts are compared.
int LargestDifference(const QImage& actual, const QImage& expected, bool lossy) {
    const int qw = expected.width() / 2, qh = expected.height() / 2, margin = lossy ? 4 : 0;
    int worst = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            if (x % qw < margin || x % qw >= qw - margin || y % qh < margin || y % qh >= qh - margin)
                continue;
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            worst = std::max(worst, std::abs(qAlpha(a) - qAlpha(e)));
            if (qAlpha(e) != 0)
                worst = std::max({worst, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                  std::abs(qBlue(a) - qBlue(e))});
        }
    return worst;
}

class FormatTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(FormatTest, DecodesToTheReference) {
    const Fixture& f = GetParam();
    const std::string path = FixturePath(f.file);
    ASSERT_TRUE(CanDecode(FormatOfName(path))) << WhyCannotDecode(FormatOfName(path));
    const QImage expected = ExpectedOf(f.reference);
    const bool alpha = f.reference == Ref::Alpha || f.reference == Ref::Cutout;

    QImage loaded;
    LoadImage(path, loaded);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    ASSERT_EQ(loaded.size(), expected.size());
    EXPECT_LE(LargestDifference(loaded, expected, f.tolerance == kLossy), f.tolerance);
    if (f.tolerance == kLossy) { // and on the whole close, not just within bounds
        EXPECT_LT(test::MeanDifference(loaded, expected), 8.0);
    }

    // The memory entry, the preview entry and the header agree with it.
    const Bytes bytes = test::ReadFile(path);
    EXPECT_EQ(DecodePicture(bytes.data(), bytes.size(), f.file), loaded);
    QSize trueSize;
    const QSize preview = LoadImagePreview(path, QSize(8, 8), &trueSize).size();
    EXPECT_TRUE(preview.width() >= 8 && preview.height() >= 8 && preview.width() <= expected.width());
    EXPECT_EQ(trueSize, expected.size());
    EXPECT_EQ(ReadImageSize(path), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormatTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& param) { return test::ParamName(param.param.file); });

TEST(FormatTable, TheFormatsDebianBuildsDecodeHere) {
    for (const PictureFormatInfo& info : PictureFormats())
        EXPECT_TRUE(CanDecode(info.format)) << info.name << ": " << WhyCannotDecode(info.format);
}

// ---- hostile files ----

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

Bytes Truncated(const char* file) {
    Bytes b = test::ReadFile(FixturePath(file));
    b.resize(b.size() / 2);
    return b;
}

// The middle third overwritten.
Bytes Damaged(const char* file) {
    Bytes b = test::ReadFile(FixturePath(file));
    for (std::size_t i = b.size() / 3; i < 2 * b.size() / 3; ++i)
        b[i] = std::uint8_t(b[i] * 7 + 0x55);
    return b;
}

// A PNG whose header declares width x height, with a correct CRC, over the data of a small one.
Bytes PngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes b = test::ReadFile(FixturePath("plain.png"));
    PutBig32(b, 16, width);
    PutBig32(b, 20, height);
    PutBig32(b, 29, Crc32(b.data() + 12, 17));
    return b;
}

// A PNG with a text chunk after its header that declares length bytes, far more than the file holds.
Bytes PngWithLongChunk(std::uint32_t length) {
    Bytes b = test::ReadFile(FixturePath("plain.png"));
    Bytes chunk = {0, 0, 0, 0, 't', 'E', 'X', 't', 'a', 0, 'b'};
    PutBig32(chunk, 0, length);
    b.insert(b.begin() + 33, chunk.begin(), chunk.end());
    return b;
}

// A GIF of frames frames of 1 x 1 pixel on a screen of width x height.
Bytes GifOfFrames(int frames, int width, int height) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    test::Put16(b, 6, std::uint32_t(width));
    test::Put16(b, 8, std::uint32_t(height));
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t frame[] = {0x21, 0xF9, 4,    0,    1, 0, 0, 0,       // a delay of 1/100 s
                                      0x2C, 0,    0,    0,    0, 1, 0, 1, 0, 0, // 1 x 1 at 0,0
                                      2,    2,    0x44, 0x01, 0};               // clear, 0, end
        b.insert(b.end(), std::begin(frame), std::end(frame));
    }
    b.push_back(0x3B);
    return b;
}

// A little-endian TIFF of 64 x 64 grey pixels in one tile whose declared size is absurd.
Bytes TiffWithTiles(std::uint32_t tileSide) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {{256, 4, 64}, {257, 4, 64},       {258, 3, 8},        {259, 3, 1}, {262, 3, 1},
                             {277, 3, 1},  {322, 4, tileSide}, {323, 4, tileSide}, {324, 4, 0}, {325, 4, 4096}};
    const std::size_t count = std::size(entries);
    const std::size_t dataAt = 8 + 2 + count * 12 + 4;
    Bytes b(dataAt + 4096, 0x80);
    b[0] = 'I', b[1] = 'I', b[2] = 42, b[3] = 0;
    test::Put32(b, 4, 8);
    test::Put16(b, 8, std::uint32_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 10 + i * 12;
        test::Put16(b, at, entries[i].tag);
        test::Put16(b, at + 2, entries[i].type);
        test::Put32(b, at + 4, 1);
        test::Put32(b, at + 8, entries[i].tag == 324 ? std::uint32_t(dataAt) : entries[i].value);
    }
    test::Put32(b, 10 + count * 12, 0);
    return b;
}

struct Hostile {
    const char* name; // its extension names the format it claims
    Bytes (*make)();
};

std::ostream& operator<<(std::ostream& os, const Hostile& h) {
    return os << h.name;
}

const Hostile kHostile[] = {
    {"truncated.png", [] { return Truncated("plain.png"); }},
    {"damaged.png", [] { return Damaged("plain.png"); }},
    {"truncated.webp", [] { return Truncated("lossless.webp"); }},
    {"damaged.webp", [] { return Damaged("lossless.webp"); }},
    {"truncated.gif", [] { return Truncated("plain.gif"); }},
    {"damaged.gif", [] { return Damaged("plain.gif"); }},
    {"truncated.tif", [] { return Truncated("plain.tif"); }},
    {"damaged.tif", [] { return Damaged("plain.tif"); }},
    {"truncated.heic", [] { return Truncated("plain.heic"); }},
    {"damaged.heic", [] { return Damaged("plain.heic"); }},
    {"truncated.avif", [] { return Truncated("plain.avif"); }},
    {"huge.png", [] { return PngDeclaring(100000, 100000); }},
    {"long-chunk.png", [] { return PngWithLongChunk(0x6E000000); }},
    {"wide.png", [] { return PngDeclaring(40000, 1); }},
    {"huge-screen.gif", [] { return GifOfFrames(10000, 40000, 40000); }},
    {"tiles.tif", [] { return TiffWithTiles(1u << 30); }},
    {"empty.png", [] { return Bytes(); }},
    {"text.webp", [] { return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}; }},
};

class HostileTest : public ::testing::TestWithParam<Hostile> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(HostileTest, RefusedWithImageError) {
    const Hostile& h = GetParam();
    const Bytes bytes = h.make();
    EXPECT_THROW(DecodePicture(bytes.data(), bytes.size(), h.name), ImageError);
    const std::string path = m_dir.filePath(QString::fromLatin1(h.name)).toStdString();
    test::WriteFile(path, bytes);
    QImage picture;
    try {
        LoadImage(path, picture);
        ADD_FAILURE() << "no ImageError";
    } catch (const ImageError& e) {
        // Names the file and the format it claims.
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::string(InfoOf(FormatOfName(path)).name)), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(picture.isNull());
    EXPECT_THROW(LoadImagePreview(path, QSize(64, 64)), ImageError);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& param) { return test::ParamName(param.param.name); });

// Only the first frame is decoded, and the frames are never counted.
TEST(GifFrames, TenThousandFramesGiveTheFirstOne) {
    const Bytes bytes = GifOfFrames(10000, 2, 2);
    const QImage picture = DecodePicture(bytes.data(), bytes.size(), "frames.gif");
    EXPECT_EQ(picture.size(), QSize(2, 2));
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// libpng would allocate what the chunk declares (1.8 GB) before it found the data missing.
TEST(DecodeBudget, AChunkReachingPastTheEndIsRefusedBeforeItIsAllocated) {
    const Bytes bytes = PngWithLongChunk(0x6E000000);
    const long before = PeakKilobytes();
    EXPECT_THROW(DecodePicture(bytes.data(), bytes.size(), "long.png"), ImageError);
    EXPECT_LT(PeakKilobytes() - before, 256L * 1024);
}

// A budget smaller than the picture refuses it before it is decoded (as thumbnails decode).
TEST(DecodeBudget, APictureOverTheBudgetIsRefused) {
    const Bytes bytes = test::ReadFile(FixturePath("plain.png"));
    EXPECT_NO_THROW(DecodePicture(bytes.data(), bytes.size(), "plain.png", 48 * 32 * 4));
    EXPECT_THROW(DecodePicture(bytes.data(), bytes.size(), "plain.png", 48 * 32 * 4 - 1), ImageError);
    const Bytes heic = test::ReadFile(FixturePath("plain.heic"));
    EXPECT_THROW(DecodePicture(heic.data(), heic.size(), "plain.heic", 100), ImageError);
}

} // namespace
} // namespace muralo
