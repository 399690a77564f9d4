/*
 * Checks that decoding a JPEG in two bands, split at a chosen row, gives the same success, error
 * text, quality, size and pixels as decoding it in one piece. Each test encodes a synthetic photo
 * and decodes it once with split row 0. It then decodes it again with a split row and compares the
 * two through ExpectSameOutcome. The cases cover many subsamplings and codings, truncated and
 * corrupted files, and the automatic split and file loader, including a run with the process held
 * to one CPU.
 */
#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageIO.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <vector>

namespace muralo {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Colours;
using test::Encode;
using test::Encoding;

// Holds the decoder's boolean return, its result, and the row where it actually split the work,
// which is 0 when it decoded in one band.
struct Decoded {
    bool ok = false;
    codec::JpegResult result;
    int split = 0;
};

// splitRow goes straight to DecodeJpegMemoryInBands; 0 asks for a single band, and the split it
// really used comes back through the pointer.
Decoded Decode(const Bytes& file, int splitRow) {
    Decoded d;
    d.ok = codec::DecodeJpegMemoryInBands(file.data(), file.size(), splitRow, d.result, &d.split);
    return d;
}

// Same outcome down to the byte: success, pixels, quality figure and error text.
void ExpectSameOutcome(const Decoded& single, const Decoded& bands) {
    // Stops here when one path succeeded and the other failed, since comparing pixels would then
    // mean nothing; both error texts are printed.
    ASSERT_EQ(bands.ok, single.ok) << "error in bands: '" << bands.result.error << "', alone: '" << single.result.error
                                   << "'";
    EXPECT_EQ(bands.result.error, single.result.error);
    EXPECT_EQ(bands.result.quality, single.result.quality);
    EXPECT_EQ(bands.result.trueSize, single.result.trueSize);
    const QImage& a = single.result.image;
    const QImage& b = bands.result.image;
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(b.format(), a.format());
    // Compares width × 4 bytes of each row, so only pixel bytes are checked and never any padding
    // past the row's end.
    for (int y = 0; y < a.height(); ++y)
        ASSERT_EQ(std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4), 0) << "row " << y;
}

// Every split row the picture allows, for each kind of file: the band boundary is where the
// upsampler's context rows and the entropy decoder's state must carry over exactly.
TEST(JpegBandsTest, EverySplitGivesTheSingleThreadedPixels) {
    // Sizes on and off MCU multiples, every common subsampling, two restart intervals, grey, CMYK,
    // arithmetic and progressive coding; the 40x16 picture is exactly one 16-row group, so it can
    // never split.
    const std::vector<Encoding> encodings = {
        {"4:2:0, odd size", 203, 157},
        {"4:2:0, multiple of 16", 192, 128},
        {"4:2:0, restart every row", 203, 157, 2, 2, Colours::YCbCr, false, false, 1},
        {"4:2:0, restart every 5 MCUs", 203, 157, 2, 2, Colours::YCbCr, false, false, 0, 5},
        {"4:2:2", 150, 101, 2, 1},
        {"4:4:0", 150, 101, 1, 2},
        {"4:4:4", 150, 101, 1, 1},
        {"4:1:1", 150, 101, 4, 1},
        {"grey", 150, 101, 1, 1, Colours::Grey},
        {"cmyk", 150, 101, 1, 1, Colours::Cmyk},
        {"arithmetic 4:2:0", 203, 157, 2, 2, Colours::YCbCr, false, true},
        {"progressive 4:2:0", 203, 157, 2, 2, Colours::YCbCr, true},
        {"one row group", 40, 16},
    };
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const Bytes file = Encode(test::Photo(e.width, e.height, 3), e);
        const Decoded single = Decode(file, 0);
        ASSERT_TRUE(single.ok) << single.result.error;
        ASSERT_EQ(single.split, 0);
        // Splits round down to a whole row group: 8 rows times the vertical sampling for YCbCr,
        // and 8 for grey and CMYK; 4:2:0 gives 16.
        const int group = 8 * (e.colours == Colours::YCbCr ? e.v : 1);
        int splits = 0;
        // Steps of 7 land both inside groups and on their edges, and run one group past the bottom
        // to try splits beyond the picture.
        for (int row = 1; row <= e.height + group; row += 7) {
            SCOPED_TRACE("split at " + std::to_string(row));
            const Decoded bands = Decode(file, row);
            const int expected = row - row % group;
            // A progressive file never splits, nor does a rounded row at or past the height. For
            // example, with 4:2:0 at height 157, row 148 gives 144, while row 162 gives 160 ≥ 157
            // and so 0.
            EXPECT_EQ(bands.split, e.progressive || expected >= e.height ? 0 : expected);
            splits += bands.split > 0 ? 1 : 0;
            ExpectSameOutcome(single, bands);
        }
        // At least one real split must occur exactly when the file is not progressive and is
        // taller than one group.
        EXPECT_EQ(splits > 0, !e.progressive && e.height > group);
    }
}

// Keeps the first size bytes; size must not exceed the file's length.
Bytes Cut(const Bytes& file, std::size_t size) {
    return Bytes(file.begin(), file.begin() + std::ptrdiff_t(size));
}

// XOR with a nonzero value always changes the byte; the copy taken by value leaves the caller's
// file intact.
Bytes Flip(Bytes file, std::size_t at) {
    file[at] ^= 0x5A;
    return file;
}

// Inserts before index at; at equal to the size appends.
Bytes Insert(const Bytes& file, std::size_t at, const Bytes& what) {
    Bytes out = file;
    out.insert(out.begin() + std::ptrdiff_t(at), what.begin(), what.end());
    return out;
}

// The frame header segment (SOF0) of a baseline file.
Bytes FrameHeader(const Bytes& file) {
    // The two bytes after FF C0 are a big-endian length that counts itself but not the marker,
    // hence the extra 2; the loop bound keeps both length bytes in range.
    for (std::size_t i = 0; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0)
            return Bytes(file.begin() + std::ptrdiff_t(i),
                         file.begin() + std::ptrdiff_t(i + 2 + (file[i + 2] << 8) + file[i + 3]));
    // ADD_FAILURE records the failure and lets the test go on; the empty result makes Insert add
    // nothing.
    ADD_FAILURE() << "no SOF0 marker";
    return {};
}

// A damaged file gives the same result in two bands as in one, wherever the damage sits: the
// same error text for fatal damage (truncation), the same repaired pixels for damage libjpeg only
// warns about.
TEST(JpegBandsTest, DamageAnywhereGivesTheSingleThreadedOutcome) {
    const Bytes good = Encode(test::Photo(160, 144, 5), Encoding{"4:2:0", 160, 144});
    const std::size_t n = good.size();
    struct Case {
        std::string name;
        Bytes data;
    };
    std::vector<Case> cases = {
        {"cut in the upper band", Cut(good, n / 4)},
        {"cut in the lower band", Cut(good, n * 3 / 4)},
        {"end marker missing", Cut(good, n - 2)},
        {"end marker early", Insert(good, n / 2, {0xFF, 0xD9})},
        {"stray restart marker", Insert(good, n / 2, {0xFF, 0xD3})},
        {"garbage after the end", Insert(good, n, {1, 2, 3, 0xFF, 0xC4, 0, 2})},
        {"second frame header after the data", Insert(good, n - 2, FrameHeader(good))},
    };
    // 47 evenly spaced positions from n/48 to 47n/48, each truncated there and each with that byte
    // changed: 94 more cases.
    for (std::size_t i = 1; i < 48; ++i) {
        const std::size_t at = n * i / 48;
        cases.push_back({"cut at " + std::to_string(at), Cut(good, at)});
        cases.push_back({"byte changed at " + std::to_string(at), Flip(good, at)});
    }
    int failures = 0, successes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded single = Decode(c.data, 0);
        // Row 64 is a multiple of the 16-row group and below the 144-row height, so a readable
        // file really does split.
        const Decoded bands = Decode(c.data, 64);
        ExpectSameOutcome(single, bands);
        if (single.ok)
            ++successes;
        else
            ++failures;
        // These two must fail; since the one-band result has to match, this pins that both paths
        // fail.
        if (c.name == "cut in the upper band" || c.name == "second frame header after the data") {
            EXPECT_FALSE(bands.ok);
        }
    }
    // More than 40 failures and more than 10 successes show that both fatal and warning-only
    // damage were sampled.
    EXPECT_GT(failures, 40); // both kinds of damage were met
    EXPECT_GT(successes, 10);
}

// Through the loader: a photograph large enough for two threads loads as one thread decodes it,
// and a damaged one is logged and leaves the picture empty.
TEST(JpegBandsTest, LargeFilesLoadInBandsAndFailAsBefore) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("large.jpg")).toStdString();
    const Bytes good = Encode(test::Photo(1800, 1200, 7), Encoding{"4:2:0", 1800, 1200});
    ASSERT_GE(1800 * 1200, codec::kJpegBandsMinPixels);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // An automatic split is expected only when at least two CPUs are allowed, and then it must
    // fall past row 600.
    if (CPU_COUNT(&allowed) >= 2) {
        EXPECT_GT(Decode(good, codec::kJpegAutoSplit).split, 600);
    }
    cpu_set_t one; // a process held to one CPU keeps to one thread
    CPU_ZERO(&one);
    // Picks the lowest-numbered CPU the process may use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(Decode(good, codec::kJpegAutoSplit).split, 0);
    // Restores the original mask so the remaining decodes and later tests are not held to one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    const Decoded single = Decode(good, 0);
    ASSERT_TRUE(single.ok);

    test::WriteFile(path, good);
    QImage picture;
    LoadImage(path, picture);
    // Builds a successful Decoded around the loader's picture and LastJpegQuality, with split 0,
    // so the loader's pixels, quality and size are compared against the direct one-band decode.
    Decoded loaded{true, {picture, LastJpegQuality(), picture.size(), 1, {}, 3}, 0};
    ExpectSameOutcome(single, loaded);

    // Cut to a third, to nine tenths, and with only the two-byte end marker missing.
    for (const std::size_t size : {good.size() / 3, good.size() * 9 / 10, good.size() - 2}) {
        SCOPED_TRACE("cut to " + std::to_string(size));
        test::WriteFile(path, Cut(good, size));
        test::TraceCapture trace;
        // Starts from a non-empty picture so the null check shows that the loader cleared it.
        picture = test::Photo(4, 4, 1);
        LoadImage(path, picture);
        EXPECT_TRUE(picture.isNull());
        // Each failed load logs exactly one error and resets the last quality to 0.
        EXPECT_EQ(trace.Count("jpeg load error"), 1);
        EXPECT_EQ(LastJpegQuality(), 0);
    }
}

} // namespace
} // namespace muralo
