/*
 * Checks LoadPreview, which decodes a picture file into an image fitted inside a bound and fills a
 * PictureFacts with the picture's true size, stored bit depth, file size, modification time and
 * any error. A table of good files covers JPEG, BMP depths and the formats read through Qt and
 * libheif. A second table of damaged files expects a null image with a reason, but still the
 * file's own facts. The last two tests cover PreviewLoader, which decodes on request and emits
 * Loaded: a newer request supersedes a pending one, and destroying the loader does not wait for a
 * running decode.
 */
#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "imaging/Preview.h"
#include "tests/support/Gate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace muralo::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Files of every kind the preview shows, made in a temporary folder.
class PreviewTest : public ::testing::Test {
protected:
    // Each test gets its own QTemporaryDir, so the fixed file names used below never meet files
    // from another test; Path only joins a name onto that folder.
    QString Path(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)); }
    QTemporaryDir m_dir;
};

// One row of the table: make writes the file at the path it is given, bound is what LoadPreview
// must fit into, and the last three fields are what it must report.
struct PreviewCase {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> make;
    QSize bound;
    QSize image;    // as decoded and fitted
    QSize trueSize; // as reported
    // Bits per pixel as the file stores them, not as decoded: a grey JPEG expects 8, a
    // 16-bit-per-channel TIFF 48, and a 16-bit BMP without masks 15.
    int bitDepth;
};

class LoadPreviewTest : public PreviewTest, public ::testing::WithParamInterface<PreviewCase> {};

// Besides the picture's own facts, the file's size and modification time must match what QFileInfo
// reads from disk after make wrote the file.
TEST_P(LoadPreviewTest, FitsTheBoundAndReportsThePicturesOwnFacts) {
    const PreviewCase& c = GetParam();
    const QString path = Path(c.file);
    c.make(path.toStdString());
    PictureFacts facts;
    const QImage image = LoadPreview(path, c.bound, &facts);
    EXPECT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(image.size(), c.image);
    EXPECT_EQ(facts.size, c.trueSize);
    EXPECT_EQ(facts.bitDepth, c.bitDepth);
    EXPECT_EQ(facts.fileSize, QFileInfo(path).size());
    EXPECT_EQ(facts.modified, QFileInfo(path).lastModified());
}

// Writes a JPEG of a w x h test photo; colours picks the stored colour model, and every entry of
// app1 goes in as an APP1 block, which is how the EXIF case adds its orientation.
void Jpeg(const std::string& path, int w, int h, test::Colours colours = test::Colours::YCbCr,
          std::vector<Bytes> app1 = {}) {
    test::WriteFile(path,
                    test::Encode(test::Photo(w, h),
                                 {.name = "j", .width = w, .height = h, .colours = colours, .app1 = std::move(app1)}));
}

// Copies a ready-made fixture from the formats folder, for the formats the test support does not
// encode itself.
void Copy(const char* fixture, const std::string& path) {
    test::WriteFile(path, test::ReadFile(std::string(MURALO_FORMATS_DIR) + "/" + fixture));
}

// Builds a 2 x 2 BMP of the given depth with every pixel byte set to 0x11.
void Bmp(const std::string& path, int bpp, std::vector<std::uint32_t> masks = {}) {
    // 2 x 2 pixels; every row padded to 4 bytes, which 8 bytes cover for any depth here.
    test::BmpLayout layout;
    layout.width = layout.height = 2;
    layout.bpp = bpp;
    layout.pixels = Bytes(16, 0x11);
    // Depths up to 8 get a palette of 2^bpp entries, all one colour: 2 entries for 1 bit, 256 for
    // 8 bits.
    if (bpp <= 8)
        layout.palette.assign(std::size_t(1) << bpp, 0x336699);
    // Masks are written only together with compression 3; a 16-bit file without them is expected
    // to report depth 15, with the 565 masks depth 16.
    if (!masks.empty()) {
        layout.compression = 3;
        layout.masks = std::move(masks);
    }
    test::WriteFile(path, test::MakeBmp(layout));
}

// Fitting keeps the aspect ratio and never scales up: 1600 x 1200 into 400 x 300 scales by 0.25,
// while 600 x 1200 is held by its height, 300 / 1200, giving 150 x 300. With orientation 6 the 800
// x 400 JPEG is upright 400 x 800, which is the reported size, fitted by 300 / 800 to 150 x 300.
// JpegNamedBmp and AvifNamedPng must load despite a name of another format.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadPreviewTest,
    ::testing::Values(
        PreviewCase{
            "JpegShrunk", "a.jpg", [](auto& p) { Jpeg(p, 1600, 1200); }, {400, 300}, {400, 300}, {1600, 1200}, 24},
        PreviewCase{
            "JpegPortrait", "p.jpg", [](auto& p) { Jpeg(p, 600, 1200); }, {400, 300}, {150, 300}, {600, 1200}, 24},
        PreviewCase{
            "JpegNeverEnlarged", "s.jpg", [](auto& p) { Jpeg(p, 120, 80); }, {400, 300}, {120, 80}, {120, 80}, 24},
        PreviewCase{"JpegGrey",
                    "g.jpg",
                    [](auto& p) { Jpeg(p, 64, 64, test::Colours::Grey); },
                    {400, 300},
                    {64, 64},
                    {64, 64},
                    8},
        PreviewCase{"JpegCmyk",
                    "k.jpg",
                    [](auto& p) { Jpeg(p, 64, 64, test::Colours::Cmyk); },
                    {400, 300},
                    {64, 64},
                    {64, 64},
                    24},
        PreviewCase{"JpegTurnedByExif",
                    "e.jpg",
                    [](auto& p) { Jpeg(p, 800, 400, test::Colours::YCbCr, {test::ExifBlock(6, false)}); },
                    {400, 300},
                    {150, 300},
                    {400, 800},
                    24},
        PreviewCase{"JpegNamedBmp", "j.bmp", [](auto& p) { Jpeg(p, 64, 32); }, {400, 300}, {64, 32}, {64, 32}, 24},
        PreviewCase{"Bitmap24",
                    "b.bmp",
                    [](auto& p) { SaveImage(p, test::Photo(800, 600)); },
                    {400, 300},
                    {400, 300},
                    {800, 600},
                    24},
        PreviewCase{"Bitmap1", "b1.bmp", [](auto& p) { Bmp(p, 1); }, {400, 300}, {2, 2}, {2, 2}, 1},
        PreviewCase{"Bitmap4", "b4.bmp", [](auto& p) { Bmp(p, 4); }, {400, 300}, {2, 2}, {2, 2}, 4},
        PreviewCase{"Bitmap8", "b8.bmp", [](auto& p) { Bmp(p, 8); }, {400, 300}, {2, 2}, {2, 2}, 8},
        PreviewCase{"Bitmap16As555", "b15.bmp", [](auto& p) { Bmp(p, 16); }, {400, 300}, {2, 2}, {2, 2}, 15},
        PreviewCase{"Bitmap16As565",
                    "b16.bmp",
                    [](auto& p) {
                        // Masks of 5 red, 6 green and 5 blue bits, the layout the case name gives.
                        Bmp(p, 16, {0xF800, 0x07E0, 0x001F});
                    },
                    {400, 300},
                    {2, 2},
                    {2, 2},
                    16},
        PreviewCase{"Bitmap32", "b32.bmp", [](auto& p) { Bmp(p, 32); }, {400, 300}, {2, 2}, {2, 2}, 32},
        PreviewCase{"Png",
                    "c.png",
                    [](auto& p) { test::Photo(100, 50).save(QString::fromStdString(p), "png"); },
                    {40, 40},
                    {40, 20},
                    {100, 50},
                    24},
        // The formats of Qt's readers and libheif, turned upright, with their depth as stored.
        PreviewCase{
            "WebPWithAlpha", "a.webp", [](auto& p) { Copy("alpha.webp", p); }, {24, 24}, {24, 16}, {48, 32}, 32},
        PreviewCase{
            "PngTurnedByExif", "e.png", [](auto& p) { Copy("exif6.png", p); }, {400, 300}, {48, 32}, {48, 32}, 8},
        PreviewCase{"Tiff16", "d.tif", [](auto& p) { Copy("deep16.tif", p); }, {400, 300}, {48, 32}, {48, 32}, 48},
        PreviewCase{"HeicTurned", "h.heic", [](auto& p) { Copy("irot6.heic", p); }, {400, 300}, {48, 32}, {48, 32}, 24},
        PreviewCase{"AvifNamedPng", "h.png", [](auto& p) { Copy("plain.avif", p); }, {24, 24}, {24, 16}, {48, 32}, 24},
        PreviewCase{"Gif", "g.gif", [](auto& p) { Copy("animated.gif", p); }, {400, 300}, {48, 32}, {48, 32}, 8}),
    [](const auto& p) { return std::string(p.param.name); });

// Every bad case is written as bad.jpg, so even the text, PNG and HEIC data arrive under a JPEG
// name.
struct BadCase {
    const char* name;
    Bytes contents;
};

class BadPreviewTest : public PreviewTest, public ::testing::WithParamInterface<BadCase> {};

// A file that exists but does not decode still gets its size and modification time; only the
// picture facts stay empty, with size invalid and depth 0.
TEST_P(BadPreviewTest, NullImageWithAReasonAndTheFileFacts) {
    const QString path = Path("bad.jpg");
    test::WriteFile(path.toStdString(), GetParam().contents);
    PictureFacts facts;
    EXPECT_TRUE(LoadPreview(path, {400, 300}, &facts).isNull());
    EXPECT_FALSE(facts.error.isEmpty());
    EXPECT_FALSE(facts.size.isValid());
    EXPECT_EQ(facts.bitDepth, 0);
    EXPECT_EQ(facts.fileSize, qint64(GetParam().contents.size()));
    EXPECT_TRUE(facts.modified.isValid());
}

// Keeps the first n bytes, giving a file that ends partway; an n past the end would pad with zero
// bytes instead.
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// JpegCutShort keeps 900 bytes of a 256 x 256 JPEG, BitmapCutShort is only the letters BM and two
// zero bytes, and the PNG and HEIC fixtures are cut to 60 and 300 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, BadPreviewTest,
    ::testing::Values(
        BadCase{"Empty", {}}, BadCase{"Text", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}},
        BadCase{"JpegCutShort",
                Cut(test::Encode(test::Photo(256, 256), {.name = "c", .width = 256, .height = 256}), 900)},
        BadCase{"JpegHeaderOnly", {0xFF, 0xD8, 0xFF, 0xE0}}, BadCase{"BitmapCutShort", {'B', 'M', 0, 0}},
        BadCase{"JpegEndingBeforeItsFrame", test::EndsBeforeItsFrame(16000)},
        BadCase{"PngCutShort", Cut(test::ReadFile(std::string(MURALO_FORMATS_DIR) + "/plain.png"), 60)},
        BadCase{"HeicCutShort", Cut(test::ReadFile(std::string(MURALO_FORMATS_DIR) + "/plain.heic"), 300)}),
    [](const auto& p) { return std::string(p.param.name); });

// fileSize starts at 99 so the test sees LoadPreview overwrite it: a missing file gets a reason,
// an invalid time and a size of 0.
TEST_F(PreviewTest, MissingFileHasNoFacts) {
    PictureFacts facts;
    facts.fileSize = 99;
    EXPECT_TRUE(LoadPreview(Path("gone.jpg"), {400, 300}, &facts).isNull());
    EXPECT_FALSE(facts.error.isEmpty());
    EXPECT_FALSE(facts.modified.isValid());
    EXPECT_EQ(facts.fileSize, 0);
}

// QCoreApplication keeps references to argc and argv for as long as it lives, hence the statics;
// it provides the event loop that QSignalSpy::wait and the queued Loaded signal need.
TEST_F(PreviewTest, NewerRequestSupersedesTheOlder) {
    static int argc = 1;
    static char name[] = "test_imaging";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString first = Path("first.jpg"), second = Path("second.jpg");
    Jpeg(first.toStdString(), 1200, 900);
    Jpeg(second.toStdString(), 300, 600);
    PreviewLoader loader;
    QSignalSpy loaded(&loader, &PreviewLoader::Loaded);
    // The second request follows at once, with no event processed in between.
    loader.Request(first, {400, 300});
    loader.Request(second, {400, 300});
    // Results come in request order, so once the second is here the first would have come before it.
    ASSERT_TRUE(loaded.wait(20000));
    // Runs any events still queued, so that a Loaded for the first file, had one been sent, would
    // be counted before the check that there is exactly one.
    QCoreApplication::processEvents();
    ASSERT_EQ(loaded.count(), 1);
    // The signal's arguments are the path, the fitted image and the facts; 300 x 600 fitted into
    // 400 x 300 is 150 x 300.
    EXPECT_EQ(loaded.at(0).at(0).toString(), second);
    EXPECT_EQ(loaded.at(0).at(1).value<QImage>().size(), QSize(150, 300));
    EXPECT_EQ(loaded.at(0).at(2).value<PictureFacts>().size, QSize(300, 600));

    // Superseding only drops the older pending result: the first file asked for again is
    // delivered, with its own 1200 x 900 size.
    loader.Request(first, {400, 300});
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(loaded.at(1).at(2).value<PictureFacts>().size, QSize(1200, 900));
}

TEST_F(PreviewTest, ReleasingTheLoaderDoesNotWaitForTheDecode) {
    static int argc = 1;
    static char name[] = "test_imaging";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString picture = Path("big.jpg");
    Jpeg(picture.toStdString(), 1200, 900);
    test::Gate gate;
    std::promise<void> decoded;
    // The loader takes a parent and the function it calls to decode; this one passes the gate
    // first, so the test knows a decode is running, then calls the real LoadPreview and fulfils
    // the promise once it returns.
    auto loader = std::make_unique<PreviewLoader>(nullptr, [&](const QString& path, QSize bound, PictureFacts* facts) {
        gate.Pass();
        QImage image = LoadPreview(path, bound, facts);
        decoded.set_value();
        return image;
    });
    bool delivered = false;
    QObject::connect(loader.get(), &PreviewLoader::Loaded, [&] { delivered = true; });
    loader->Request(picture, {400, 300});
    ASSERT_TRUE(gate.WaitReached());
    // Destroying the loader must return while the decode is still held at the gate.
    EXPECT_TRUE(test::ReturnsBeforeTheGateOpens(gate, [&] { loader.reset(); }));
    // Waiting for the decode to finish keeps gate, decoded and app alive while the worker still
    // uses them through the lambda's references.
    ASSERT_EQ(decoded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Any result the worker posted after the loader was gone must not reach the connection, so
    // delivered must stay false once the queued events have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace muralo::imaging
