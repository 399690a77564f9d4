/*
 * Tests the program's picture reading and writing: LoadImage, SaveImage, LoadImagePreview,
 * ReadImageSize, the prefetch calls and the in-memory BMP reader. JPEG input is written here with
 * libjpeg directly in several variants, and BMP input is built field by field with test::MakeBmp.
 * Results are compared by size, pixel format, single pixels, mean difference or exact equality,
 * and a trace capture counts the log lines each call writes. The error rules are pinned down: a
 * damaged or missing JPEG logs one error and leaves an empty picture, while a damaged or missing
 * BMP throws an ImageError naming the file. A failed or refused save leaves no file behind.
 */
#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/ImageIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace muralo {
namespace {

using test::ColorAt;
using Bytes = std::vector<std::uint8_t>;
using test::BmpLayout;
using test::JpegWithDeclaredSize;
using test::MakeBmp;
using test::MeanDifference;
using test::Put16;
using test::Put32;

// Gives each test a fresh temporary folder; Path names a file in it, and Entries lists what is
// left there.
class ImageIOTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)).toStdString(); }
    // Files only, hidden and system ones included, so a leftover temporary file of any name shows
    // up while folders do not.
    QStringList Entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir m_dir;
};

// ---- helpers that write test files ----

struct JpegOptions {
    // Passed to jpeg_set_quality with force_baseline set, so the quantization values stay within 1
    // to 255.
    int quality = 90;
    bool progressive = false;
    // gray is tested before cmyk, so gray wins when both are set.
    bool gray = false;
    bool cmyk = false;
};

// Writes a picture with libjpeg itself, so the loader is tested against files it did not make.
void WriteTestJpeg(const std::string& path, const QImage& image, const JpegOptions& o) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    // Grey input is one byte a pixel; colour and CMYK input are four, which is what the row buffer
    // below holds.
    cinfo.input_components = o.gray ? 1 : 4;
    // JCS_EXT_BGRX takes a Format_RGB32 pixel's bytes as they lie in memory on a little-endian
    // machine: blue, green, red and an unused byte.
    cinfo.in_color_space = o.gray ? JCS_GRAYSCALE : (o.cmyk ? JCS_CMYK : JCS_EXT_BGRX);
    // jpeg_set_defaults must come after in_color_space, since it chooses the file's colour space
    // from it; quality and progression then change those defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    // TRUE writes all tables, so the file stands on its own.
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t(image.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are read as 32-bit words, so image must be in a 32-bit format such as Format_RGB32.
        const auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(int(cinfo.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            const std::uint32_t p = in[x];
            const std::uint8_t r = std::uint8_t(p >> 16), g = std::uint8_t(p >> 8), b = std::uint8_t(p);
            if (o.gray) {
                // Grey output keeps only green; the grey expectation in
                // ProgressiveGreyAndCmykJpegsDecode is built the same way.
                row[std::size_t(x)] = g;
            } else if (o.cmyk) { // inverted, as Photoshop writes it (libjpeg adds the Adobe marker)
                // k is the brightest channel, and each channel is stretched by 255 / k. For r 100,
                // g 50, b 0 the bytes are 255, 127, 0 and k 100, and scaling back by k / 255 gives
                // about 100, 50, 0. A black pixel stores zeros.
                const std::uint8_t k = std::max({r, g, b});
                std::uint8_t* px = &row[std::size_t(x) * 4];
                px[0] = std::uint8_t(k ? r * 255 / k : 0);
                px[1] = std::uint8_t(k ? g * 255 / k : 0);
                px[2] = std::uint8_t(k ? b * 255 / k : 0);
                px[3] = k;
            } else {
                // The four bytes go in unchanged, for the BGRX layout set above.
                std::memcpy(&row[std::size_t(x) * 4], &p, 4);
            }
        }
        // One row per call; next_scanline advances with each row written and ends the loop.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing before destroying writes the last data and the end marker; the file is closed only
    // after both.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// ---- JPEG ----

TEST_F(ImageIOTest, JpegRoundTripKeepsSizeAndReadsQuality90Back) {
    // Counts the log lines written by the save and the load; each step must happen exactly once.
    test::TraceCapture trace;
    const QImage source = test::Photo(320, 200, 4);
    SaveImage(Path("a.jpg"), source);
    EXPECT_EQ(trace.Count("jpg assign"), 1);
    EXPECT_EQ(trace.Count("jpg save"), 1);
    QImage loaded;
    LoadImage(Path("a.jpg"), loaded);
    ASSERT_EQ(loaded.size(), source.size());
    EXPECT_EQ(loaded.format(), QImage::Format_RGB32);
    // The quality figure found by the last load must equal the 90 a save uses.
    EXPECT_EQ(LastJpegQuality(), 90);
    EXPECT_LT(MeanDifference(loaded, source), 4.0);
    EXPECT_EQ(trace.Count("jpeg load"), 1);
    EXPECT_EQ(trace.Count("bmp assign"), 1);
    EXPECT_EQ(loaded.pixel(5, 5) >> 24, 0xFFu); // opaque, as Format_RGB32 requires
}

TEST_F(ImageIOTest, QualityFigureOfOtherFiles) {
    const QImage source = test::Photo(64, 48, 5);
    // The figure must come back right from very low quality to 100; JpegOptions{q} sets only the
    // quality.
    for (int q : {5, 30, 50, 75, 95, 100}) {
        WriteTestJpeg(Path("q.jpg"), source, JpegOptions{q});
        QImage loaded;
        LoadImage(Path("q.jpg"), loaded);
        ASSERT_FALSE(loaded.isNull());
        EXPECT_EQ(LastJpegQuality(), q);
    }
}

TEST_F(ImageIOTest, ProgressiveGreyAndCmykJpegsDecode) {
    const QImage source = test::Photo(120, 90, 6);
    struct Case {
        const char* name;
        JpegOptions options;
        double tolerance;
    };
    QImage grey = source; // what a grey file of it should look like: every channel the green one
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qGreen(grey.pixel(x, y));
            grey.setPixel(x, y, qRgb(g, g, g));
        }
    // Each case sets only the leading JpegOptions fields: progressive is the second, gray the
    // third and cmyk the fourth.
    for (const Case& c : {Case{"progressive", {90, true}, 4.0}, Case{"grey", {90, false, true}, 4.0},
                          Case{"cmyk", {95, false, false, true}, 6.0}}) {
        SCOPED_TRACE(c.name);
        WriteTestJpeg(Path("v.jpg"), source, c.options);
        QImage loaded;
        LoadImage(Path("v.jpg"), loaded);
        ASSERT_EQ(loaded.size(), source.size());
        // A grey file is compared with the green-only picture, and the others with the source.
        EXPECT_LT(MeanDifference(loaded, c.options.gray ? grey : source), c.tolerance);
        // Every variant, CMYK included, must come out opaque.
        EXPECT_EQ(loaded.pixel(3, 3) >> 24, 0xFFu);
    }
}

TEST_F(ImageIOTest, ExtensionIsComparedInLowerCase) {
    const QImage source = test::Photo(40, 30, 7);
    // The upper-case extension must still choose JPEG, which the start-of-image marker FF D8
    // confirms.
    SaveImage(Path("upper.JPG"), source);
    const Bytes data = test::ReadFile(Path("upper.JPG"));
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0], 0xFF); // written as JPEG too
    EXPECT_EQ(data[1], 0xD8);
    QImage loaded;
    LoadImage(Path("upper.JPG"), loaded);
    EXPECT_EQ(loaded.size(), source.size());
    // BMP is lossless, so the mixed-case round trip must match exactly.
    SaveImage(Path("mixed.Bmp"), source);
    LoadImage(Path("mixed.Bmp"), loaded);
    EXPECT_EQ(loaded, source);
}

// A name of no picture format is decoded by what the file holds; one that holds no picture (or is missing) gives an
// empty picture.
TEST_F(ImageIOTest, NamesOfNoPictureFormatAreDecodedByWhatTheyHold) {
    WriteTestJpeg(Path("real.jpg"), test::Photo(20, 20, 8), JpegOptions{});
    const Bytes jpeg = test::ReadFile(Path("real.jpg"));
    // None of these names is a picture format; each holds the same JPEG, and the loader must find
    // it by its content.
    for (const char* name : {"photo.txt", "photo", "photo.jpg.part"}) {
        SCOPED_TRACE(name);
        test::WriteFile(Path(name), jpeg);
        QImage picture;
        LoadImage(Path(name), picture);
        EXPECT_EQ(picture.size(), QSize(20, 20));
    }
    test::WriteFile(Path("notes.txt"), Bytes{'t', 'e', 'x', 't'});
    // folder.jpg does not exist, so this path names a file under a missing folder.
    for (const char* name : {"notes.txt", "folder.jpg/photo"}) {
        SCOPED_TRACE(name);
        // Filled in advance, so a null result shows that the loader cleared it.
        QImage picture = test::Photo(5, 5, 1);
        LoadImage(Path(name), picture);
        EXPECT_TRUE(picture.isNull());
    }
    // Every other picture name is decoded, a mislabelled one by what it holds.
    for (const char* name : {"photo.jpeg", "photo.JFIF", "photo.png", "photo.webp"}) {
        SCOPED_TRACE(name);
        test::WriteFile(Path(name), jpeg);
        QImage picture;
        LoadImage(Path(name), picture);
        EXPECT_EQ(picture.size(), QSize(20, 20));
    }
}

TEST_F(ImageIOTest, DctScaledPreviewCoversTheRequestedSize) {
    WriteTestJpeg(Path("big.jpg"), test::Photo(800, 600, 9), JpegOptions{});
    QSize trueSize;
    // 800 x 600 at a quarter gives exactly 200 x 150.
    EXPECT_EQ(LoadImagePreview(Path("big.jpg"), QSize(200, 150), &trueSize).size(), QSize(200, 150));
    EXPECT_EQ(trueSize, QSize(800, 600));
    // One pixel wider than a quarter: a quarter gives 200, short of 201, so the next scale, 3/8,
    // gives 300 x 225.
    EXPECT_EQ(LoadImagePreview(Path("big.jpg"), QSize(201, 150)).size(), QSize(300, 225));
    // A request larger than the picture is not enlarged.
    EXPECT_EQ(LoadImagePreview(Path("big.jpg"), QSize(5000, 5000)).size(), QSize(800, 600));
    EXPECT_EQ(LoadImagePreview(Path("big.jpg"), QSize()).size(), QSize(800, 600));
    test::WriteFile(Path("bad.jpg"), std::string("not a picture"));
    // Unlike LoadImage on a damaged JPEG, the preview throws.
    EXPECT_THROW(LoadImagePreview(Path("bad.jpg"), QSize(10, 10)), ImageError);
    // The screensaver's decode: a frame whose data ends long before it does is refused, not filled with grey.
    test::WriteFile(Path("giant.jpg"), test::EndsBeforeItsFrame(16000));
    EXPECT_THROW(LoadImagePreview(Path("giant.jpg"), QSize(1920, 1080)), ImageError);
}

TEST_F(ImageIOTest, ReadImageSizeFromTheHeader) {
    WriteTestJpeg(Path("s.jpg"), test::Photo(81, 19, 1), JpegOptions{});
    SaveImage(Path("s.bmp"), test::Photo(17, 23, 1));
    EXPECT_EQ(ReadImageSize(Path("s.jpg")), QSize(81, 19));
    EXPECT_EQ(ReadImageSize(Path("s.bmp")), QSize(17, 23));
    // A missing file gives an invalid size instead of an exception, and so does s.png, which is
    // never written.
    EXPECT_FALSE(ReadImageSize(Path("missing.bmp")).isValid());
    EXPECT_FALSE(ReadImageSize(Path("s.png")).isValid());
}

// ---- damaged files ----

TEST_F(ImageIOTest, DamagedJpegsAreLoggedAndGiveAnEmptyPicture) {
    WriteTestJpeg(Path("good.jpg"), test::Photo(300, 200, 2), JpegOptions{});
    const Bytes good = test::ReadFile(Path("good.jpg"));
    struct Case {
        const char* name;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"zero bytes", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"cut in half", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"header only", Bytes(good.begin(), good.begin() + 20)},
        {"huge declared size", JpegWithDeclaredSize(good, 60000, 60000)},
        {"too many pixels", JpegWithDeclaredSize(good, 30000, 30000)},
        {"data ending before its frame", JpegWithDeclaredSize(good, 4000, 4000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TraceCapture trace;
        test::WriteFile(Path("bad.jpg"), c.data);
        QImage picture = test::Photo(4, 4, 1);
        // A damaged JPEG does not throw. It logs one jpeg load error, never reaches bmp assign,
        // and resets the quality figure to 0.
        EXPECT_NO_THROW(LoadImage(Path("bad.jpg"), picture));
        EXPECT_TRUE(picture.isNull());
        EXPECT_EQ(trace.Count("jpeg load error"), 1);
        EXPECT_EQ(trace.Count("bmp assign"), 0);
        EXPECT_EQ(LastJpegQuality(), 0);
    }
    QImage picture;
    test::TraceCapture trace;
    // A missing JPEG also logs exactly one error instead of throwing.
    LoadImage(Path("missing.jpg"), picture);
    EXPECT_EQ(trace.Count("jpeg load error"), 1);
}

// What LoadImage gives and logs, whether the picture was decoded ahead of time or not.
struct Outcome {
    QImage picture;
    // The exception's message, or empty when nothing was thrown.
    std::string error;
    // Every log line of the load, compared in order.
    std::vector<std::string> log;
};

Outcome Load(const std::string& path) {
    Outcome o;
    test::TraceCapture trace;
    // Any std::exception is caught, so an ImageError and any other error alike become text to
    // compare.
    try {
        LoadImage(path, o.picture);
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    o.log = trace.Lines();
    return o;
}

TEST_F(ImageIOTest, APrefetchedPictureLoadsAsAPlainLoadWould) {
    WriteTestJpeg(Path("photo.jpg"), test::Photo(300, 200, 2), JpegOptions{});
    const std::string formats = MURALO_FORMATS_DIR;
    // Half of a valid PNG, half of a valid JPEG and a BMP of its signature plus two bytes make
    // three damaged files.
    test::WriteFile(Path("cut.png"), [&] {
        Bytes png = test::ReadFile(formats + "/plain.png");
        png.resize(png.size() / 2);
        return png;
    }());
    test::WriteFile(Path("cut.jpg"), [&] {
        Bytes jpg = test::ReadFile(Path("photo.jpg"));
        jpg.resize(jpg.size() / 2);
        return jpg;
    }());
    test::WriteFile(Path("cut.bmp"), Bytes{'B', 'M', 0, 0});
    // Good files of several formats, the three damaged ones and a missing path, so errors and logs
    // must match as well as pictures.
    const std::vector<std::string> paths = {
        Path("photo.jpg"),       formats + "/plain.png", formats + "/alpha.webp",
        formats + "/plain.heic", formats + "/plain.bmp", Path("cut.png"),
        Path("cut.jpg"),         Path("cut.bmp"),        Path("missing.png"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Outcome plain = Load(path);
        // Starts a decode ahead of time; the next load must give the same picture, format, error
        // and log as the plain load before it.
        PrefetchImage(path);
        const Outcome prefetched = Load(path);
        EXPECT_EQ(prefetched.error, plain.error);
        EXPECT_EQ(prefetched.log, plain.log);
        EXPECT_EQ(prefetched.picture.format(), plain.picture.format());
        EXPECT_TRUE(prefetched.picture == plain.picture);
    }
}

TEST_F(ImageIOTest, APrefetchIsTakenOnlyForItsOwnUnchangedFile) {
    const std::string formats = MURALO_FORMATS_DIR;
    const std::string path = Path("wallpaper.png");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(formats + "/plain.png"), QString::fromStdString(path)));
    PrefetchImage(path);
    // Replaced after the prefetch began: the new file is what loads.
    const std::string other = Path("other.png");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(formats + "/grey.png"), QString::fromStdString(other)));
    // rename puts grey.png's content under the prefetched path in one step.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    QImage picture;
    LoadImage(path, picture);
    QImage grey;
    LoadImage(formats + "/grey.png", grey);
    // The prefetched plain.png content must not be used for the replaced file.
    EXPECT_TRUE(picture == grey);

    // Another path decodes on its own; a prefetch nobody took is let go of.
    PrefetchImage(formats + "/plain.png");
    LoadImage(formats + "/grey.png", picture);
    EXPECT_TRUE(picture == grey);
    // DropPrefetchedImage is called with each argument after prefetches that no load took; nothing
    // is checked beyond the calls returning.
    DropPrefetchedImage(true);
    PrefetchImage(formats + "/plain.png");
    DropPrefetchedImage(false);
    // As at the program's end: a decode let go of is waited for before the libraries go away.
    DropPrefetchedImage(true);
}

TEST_F(ImageIOTest, DamagedBitmapsThrowAClearError) {
    BmpLayout ok;
    // A valid 4 x 2 picture whose pixel data is 12 bytes for each of its two rows.
    ok.width = 4;
    ok.height = 2;
    ok.pixels.assign(2 * 12, 0x80);
    const Bytes good = MakeBmp(ok);
    // Returns a copy of good with one 32-bit field overwritten, leaving good unchanged for the
    // next case.
    auto with = [&good](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        Put32(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        const char* says;
    };
    // Offsets follow the BMP layout: 10 is the pixel offset, 14 the info header size, 18 the
    // width, 22 the height, 28 the bits a pixel and 30 the compression; says is text the error
    // message must contain.
    const std::vector<Case> cases = {
        {"zero bytes", {}, "too short"},
        {"text", Bytes(100, 'x'), "not a bitmap"},
        {"cut short", Bytes(good.begin(), good.end() - 5), "holds only"},
        {"huge declared size", with(18, 40000), "declares 40000x2"},
        {"huge area", with(22, 30000), "holds only"},
        {"absurd area",
         [&] {
             Bytes b = with(18, 30000);
             Put32(b, 22, 30000);
             return b;
         }(),
         "declares 30000x30000"},
        {"zero width", with(18, 0), "no pixels"},
        {"negative width", with(18, 0xFFFFFFFEu), "no pixels"},
        {"most negative height", with(22, 0x80000000u), "declares"},
        {"odd depth",
         [&] {
             Bytes b = good;
             Put16(b, 28, 7);
             return b;
         }(),
         "depth"},
        {"run-length", with(30, 1), "run-length"},
        {"unknown header", with(14, 77), "header size"},
        {"pixels inside header", with(10, 20), "inside its header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(Path("bad.bmp"), c.data);
        QImage picture = test::Photo(4, 4, 1);
        try {
            LoadImage(Path("bad.bmp"), picture);
            ADD_FAILURE() << "no error";
        } catch (const ImageError& e) {
            // The message must name both the problem and the file.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.bmp"), std::string::npos) << e.what();
        }
        // Even on an error, the output picture is emptied.
        EXPECT_TRUE(picture.isNull());
    }
    QImage picture;
    // Unlike a missing JPEG, a missing BMP throws.
    EXPECT_THROW(LoadImage(Path("missing.bmp"), picture), ImageError);
}

// ---- BMP variants ----

TEST_F(ImageIOTest, BmpRoundTrip24Bit) {
    const QImage source = test::Noise(37, 11, 3); // 37 * 3 = 111 bytes a row: padding
    SaveImage(Path("r.bmp"), source);
    const Bytes data = test::ReadFile(Path("r.bmp"));
    // 54 bytes of headers, 14 for the file and 40 for the info, then 11 rows of 111 bytes padded
    // to 112.
    ASSERT_EQ(data.size(), 54u + 112u * 11u);
    // Offset 28 holds the depth, 24 bits.
    EXPECT_EQ(data[28], 24);
    EXPECT_EQ(data[22], 11); // positive height: bottom-up
    QImage loaded;
    LoadImage(Path("r.bmp"), loaded);
    EXPECT_EQ(loaded, source);
}

struct VariantCase {
    const char* name;
    BmpLayout layout;
    std::vector<TColor> expected; // row by row from the top
};

class BmpVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(BmpVariantTest, Decodes) {
    const VariantCase& c = GetParam();
    const Bytes file = MakeBmp(c.layout);
    const QImage image = codec::ReadBmpMemory(file.data(), file.size(), c.name);
    // A negative height marks a top-down file; the picture's height is its absolute value.
    const int w = c.layout.width, h = std::abs(c.layout.height);
    ASSERT_EQ(image.size(), QSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(ColorAt(image, x, y), c.expected[std::size_t(y * w + x)]) << x << "," << y;
            // Every pixel must be opaque, whatever the file's spare or padding bytes hold.
            EXPECT_EQ(image.pixel(x, y) >> 24, 0xFFu);
        }
}

// TColor keeps red in the low byte and blue in the high, so R is 0x0000FF.
constexpr TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF, K = 0;

// Sets only the size, depth and raw pixel bytes; every other field keeps BmpLayout's default.
BmpLayout Layout(int w, int h, int bpp, Bytes pixels) {
    BmpLayout s;
    s.width = w;
    s.height = h;
    s.bpp = bpp;
    s.pixels = std::move(pixels);
    return s;
}
// Compression 3 is BMP's bit-field coding, where the masks give each channel's bits; infoSize
// chooses the header, 40 or 124 below.
BmpLayout WithMasks(BmpLayout s, std::uint32_t infoSize, std::vector<std::uint32_t> masks) {
    s.infoSize = infoSize;
    s.compression = 3;
    s.masks = std::move(masks);
    return s;
}
BmpLayout WithPalette(BmpLayout s, std::vector<std::uint32_t> palette) {
    s.palette = std::move(palette);
    return s;
}
// An infoSize of 12 gives the OS/2 header, whose palette entries are three bytes.
BmpLayout WithInfo(BmpLayout s, std::uint32_t infoSize) {
    s.infoSize = infoSize;
    return s;
}

// The same bytes give B W R G when the height is positive and rows are stored bottom-up, and R G B
// W when it is negative. The 132 in the five-six-five case is 16 of 31 scaled to 255: 16 * 255 /
// 31 = 131.6, rounded.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpVariantTest,
    ::testing::Values(
        // 24-bit, 2 x 2, rows padded to 8 bytes
        VariantCase{"24 bottom-up",
                    Layout(2, 2, 24, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}),
                    {B, W, R, G}},
        VariantCase{"24 top-down",
                    Layout(2, -2, 24, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}),
                    {R, G, B, W}},
        VariantCase{"32 top-down", Layout(2, -1, 32, {0, 0, 255, 0, 255, 0, 0, 77}), {R, B}},
        VariantCase{"32 bottom-up", Layout(1, 2, 32, {0, 0, 255, 0, 0, 255, 0, 0}), {G, R}},
        VariantCase{"32 standard masks",
                    WithMasks(Layout(2, -1, 32, {0, 0, 255, 0, 255, 0, 0, 0}), 40, {0xFF0000, 0xFF00, 0xFF}),
                    {R, B}},
        VariantCase{"32 10-10-10 masks in a V5 header",
                    WithMasks(Layout(2, -1, 32, {0x00, 0x00, 0xF0, 0x3F, 0xFF, 0x03, 0x00, 0x00}), 124,
                              {0x3FF00000, 0x000FFC00, 0x000003FF}),
                    {R, B}},
        VariantCase{"16 five-five-five", Layout(2, -1, 16, {0x00, 0x7C, 0x1F, 0x00}), {R, B}},
        VariantCase{
            "16 five-six-five",
            WithMasks(Layout(3, -1, 16, {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x00, 0, 0}), 40, {0xF800, 0x07E0, 0x001F}),
            {R, G, MakeColor(0, 0, 132)}}, // 16 of 31 blue
        VariantCase{
            "8-bit palette", WithPalette(Layout(3, -1, 8, {2, 0, 1, 0}), {0xFF0000, 0x00FF00, 0x0000FF}), {B, R, G}},
        VariantCase{
            "8-bit index past the palette is black", WithPalette(Layout(2, -1, 8, {0, 9, 0, 0}), {0xFFFFFF}), {W, K}},
        VariantCase{
            "4-bit palette", WithPalette(Layout(3, -1, 4, {0x10, 0x20, 0, 0}), {0, 0xFFFFFF, 0xFF0000}), {W, K, R}},
        VariantCase{"1-bit palette, 9 wide",
                    WithPalette(Layout(9, 1, 1, {0xA5, 0x80, 0, 0}), {0, 0xFFFFFF}),
                    {W, K, W, K, K, W, K, W, W}},
        VariantCase{"OS/2 header, 3-byte palette",
                    WithPalette(WithInfo(Layout(2, 1, 8, {1, 0, 0, 0}), 12), {0x00FF00, 0xFF0000}),
                    {R, G}}),
    [](const auto& testInfo) { return test::ParamName(testInfo.param.name); });

TEST_F(ImageIOTest, BmpRowsMayLackTheLastPadding) {
    BmpLayout s = Layout(1, 2, 24, {0, 0, 255, 0, 0, 255, 0}); // the second (top) row lacks its pad byte
    const Bytes file = MakeBmp(s);
    // A 1 x 2 picture at 24 bits needs 8 bytes of rows, 3 pixel bytes and one pad each, but only 7
    // are given; the reader must accept the missing last pad.
    const QImage image = codec::ReadBmpMemory(file.data(), file.size(), "short");
    // Bottom-up storage puts the second stored row at the top.
    EXPECT_EQ(ColorAt(image, 0, 0), G);
    EXPECT_EQ(ColorAt(image, 0, 1), R);
}

// ---- saving ----

TEST_F(ImageIOTest, ReadOnlyTargetIsReplaced) {
    for (const char* name : {"ro.bmp", "ro.jpg"}) {
        SCOPED_TRACE(name);
        SaveImage(Path(name), test::Uniform(8, 8, MakeColor(200, 0, 0)));
        // The first file is made read-only for everyone before the second save.
        ASSERT_EQ(::chmod(Path(name).c_str(), 0444), 0);
        // A different size and colour, so the checks below can tell the second save from the
        // first.
        SaveImage(Path(name), test::Uniform(16, 4, MakeColor(0, 0, 200)));
        QImage loaded;
        LoadImage(Path(name), loaded);
        ASSERT_EQ(loaded.size(), QSize(16, 4));
        // JPEG is lossy, so blue need only be within 4 of 200.
        EXPECT_LT(std::abs(BlueOf(ColorAt(loaded, 2, 2)) - 200), 4);
        struct stat st {};
        ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IWUSR); // no longer read-only
        // Group read permission must also be present after the replace.
        EXPECT_TRUE(st.st_mode & S_IRGRP);
    }
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("ro.bmp"), QStringLiteral("ro.jpg")})); // no temporary left
}

TEST_F(ImageIOTest, FailedSaveThrowsAndLeavesNothingBehind) {
    // The folder does not exist, so the save must throw.
    EXPECT_THROW(SaveImage(Path("no/such/folder/x.bmp"), test::Uniform(2, 2, 0)), ImageError);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("taken.bmp"))); // a folder where the file should go
    try {
        SaveImage(Path("taken.bmp"), test::Uniform(2, 2, 0));
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("taken.bmp"), std::string::npos) << e.what();
    }
    // The folder in the way is left as it was.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Path("taken.bmp"))).isDir());
    // Entries lists files only, so the folder is not counted, but any leftover temporary file
    // would be.
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(ImageIOTest, EmptyPictureIsNotSavedOverAGoodFile) {
    const QImage good = test::Photo(10, 10, 1);
    SaveImage(Path("keep.bmp"), good);
    // An empty QImage is refused with an ImageError, and keep.bmp still holds the earlier picture
    // afterwards.
    EXPECT_THROW(SaveImage(Path("keep.bmp"), QImage()), ImageError);
    QImage loaded;
    LoadImage(Path("keep.bmp"), loaded);
    EXPECT_EQ(loaded, good);
}

TEST_F(ImageIOTest, OtherPixelFormatsAreSavedByColour) {
    const QImage source = test::Noise(9, 7, 5);
    // Saved from a 24-bit RGB888 copy; the loaded picture must have exactly the source's colours.
    SaveImage(Path("f.bmp"), source.convertToFormat(QImage::Format_RGB888));
    QImage loaded;
    LoadImage(Path("f.bmp"), loaded);
    EXPECT_EQ(loaded, source);
}

} // namespace
} // namespace muralo
