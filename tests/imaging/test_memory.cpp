// What a decode holds at its peak stays within its allowance: each case is refused before it allocates, or is
// decoded within it. The peak is the process's own, measured by the kernel (the high-water mark of its resident
// memory, reset before each decode); the pictures are a few kilobytes on disk and tens of megabytes decoded.

#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/ImageIO.h"
#include "imaging/Preview.h"
#include "imaging/Rotate.h"

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace muralo::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kMiB = std::int64_t(1) << 20;
// Qt's and libjpeg's small allocations, the reader's tables and rows.
constexpr std::int64_t kSlack = 8 * kMiB;

std::int64_t StatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    return -1;
}

// How far the resident memory rose above where it was while run ran.
std::int64_t PeakGrowth(const std::function<void()>& run) {
    std::ofstream("/proc/self/clear_refs") << "5"; // the high-water mark starts again from here
    const std::int64_t before = StatusKilobytes("VmRSS");
    run();
    return (StatusKilobytes("VmHWM") - before) * 1024;
}

std::string Write(const QTemporaryDir& dir, const char* name, const Bytes& bytes) {
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    test::WriteFile(path, bytes);
    return path;
}

struct MemoryCase {
    const char* name;
    std::int64_t maxBytes;
    bool shown; // decoded smaller, where refusing it would be wrong
    std::function<Bytes()> file;
    std::function<QImage(const std::string& path, const Bytes& bytes, std::int64_t maxBytes)> decode;
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodeMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(DecodeMemoryTest, RefusedOrDecodedWithinTheAllowance) {
    if (StatusKilobytes("VmHWM") < 0)
        GTEST_SKIP() << "no /proc/self/status";
    const MemoryCase& c = GetParam();
    QTemporaryDir dir;
    const Bytes bytes = c.file();
    const std::string path = Write(dir, c.name, bytes);
    QImage image;
    std::string refusal;
    const std::int64_t peak = PeakGrowth([&] {
        try {
            image = c.decode(path, bytes, c.maxBytes);
        } catch (const ImageError& e) {
            refusal = e.what();
        }
    });
    if (c.shown) {
        EXPECT_FALSE(image.isNull()) << refusal;
    }
    if (!refusal.empty()) {
        // counted before, not run out of memory
        EXPECT_NE(refusal.find("a decode may take"), std::string::npos) << refusal;
        EXPECT_LE(peak, kSlack) << "refused after allocating " << peak / kMiB << " MiB";
    }
    EXPECT_LE(peak, c.maxBytes + kSlack) << "decoded, holding " << peak / kMiB << " MiB";
}

QImage Decoded(const std::string& path, const Bytes& bytes, std::int64_t maxBytes) {
    return DecodePicture(bytes.data(), bytes.size(), path, maxBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeMemoryTest,
    ::testing::Values(
        // 8 bytes a pixel as Qt reads it, then the 4-byte copy the program works with: 94 MB in all.
        MemoryCase{"deep.png", 64 * kMiB, false, [] { return test::BlankPng(2800, 2800, 16, 2); }, Decoded},
        // The picture and its upright copy: 96 MB in all.
        MemoryCase{"upright.jpg", 64 * kMiB, false,
                   [] {
                       return test::Encode(
                           test::Uniform(4000, 3000, 0x336699),
                           {.name = "t", .width = 4000, .height = 3000, .app1 = {test::ExifBlock(6, false)}});
                   },
                   [](const std::string& path, const Bytes&, std::int64_t maxBytes) {
                       codec::JpegResult result;
                       if (!codec::DecodeJpegFile(path, QSize(), result, maxBytes))
                           throw ImageError(result.error);
                       return result.image;
                   }},
        // A preview is decoded at about its own size, whatever the picture's: 128 MB when decoded whole.
        MemoryCase{"preview.png", 64 * kMiB, true, [] { return test::BlankPng(4000, 4000, 8, 6); },
                   [](const std::string& path, const Bytes&, std::int64_t maxBytes) {
                       PictureFacts facts;
                       QImage image = LoadPreview(QString::fromStdString(path), QSize(200, 200), &facts, maxBytes);
                       EXPECT_EQ(facts.size, QSize(4000, 4000));
                       EXPECT_EQ(image.size(), QSize(200, 200));
                       if (image.isNull())
                           throw ImageError(facts.error.toStdString());
                       return image;
                   }}),
    [](const auto& p) { return test::ParamName(p.param.name); });

// libjpeg-turbo's transformer holds every coefficient twice: a picture whose turn would take more than a decode
// may is refused from its header, before anything is read.
TEST(TurnMemory, AJpegTooLargeToTurnIsRefusedFromItsHeader) {
    QTemporaryDir dir;
    const std::string path = Write(dir, "huge.jpg", test::EndsBeforeItsFrame(16000));
    const RotateResult result = RotateFile(QString::fromStdString(path), Rotation::Clockwise90);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("more than the 1024 MiB"))) << result.error.toStdString();
}

} // namespace
} // namespace muralo::imaging
