#include "imaging/Color.h"

#include "imaging/ImageError.h"
#include "log/Trace.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace muralo {
namespace {

constexpr TColor Rgb(int r, int g, int b) {
    return MakeColor(r, g, b);
}

// A light desktop theme's system colours, used when no GUI application runs (and for the desktop
// colour itself, which no palette holds). Index 25 has no colour and resolves to black.
constexpr std::array<TColor, kSystemColorCount> kDefaultSystemColors = {
    Rgb(0xC8, 0xC8, 0xC8), //  0 scroll bar
    Rgb(0x00, 0x00, 0x00), //  1 desktop background
    Rgb(0x99, 0xB4, 0xD1), //  2 active caption
    Rgb(0xBF, 0xCD, 0xDB), //  3 inactive caption
    Rgb(0xF0, 0xF0, 0xF0), //  4 menu
    Rgb(0xFF, 0xFF, 0xFF), //  5 window
    Rgb(0x64, 0x64, 0x64), //  6 window frame
    Rgb(0x00, 0x00, 0x00), //  7 menu text
    Rgb(0x00, 0x00, 0x00), //  8 window text
    Rgb(0x00, 0x00, 0x00), //  9 caption text
    Rgb(0xB4, 0xB4, 0xB4), // 10 active border
    Rgb(0xF4, 0xF7, 0xFC), // 11 inactive border
    Rgb(0xAB, 0xAB, 0xAB), // 12 application workspace
    Rgb(0x33, 0x99, 0xFF), // 13 highlight
    Rgb(0xFF, 0xFF, 0xFF), // 14 highlighted text
    Rgb(0xF0, 0xF0, 0xF0), // 15 button face
    Rgb(0xA0, 0xA0, 0xA0), // 16 button shadow
    Rgb(0x6D, 0x6D, 0x6D), // 17 grey text
    Rgb(0x00, 0x00, 0x00), // 18 button text
    Rgb(0x43, 0x4E, 0x54), // 19 inactive caption text
    Rgb(0xFF, 0xFF, 0xFF), // 20 button highlight
    Rgb(0x69, 0x69, 0x69), // 21 3-D dark shadow
    Rgb(0xE3, 0xE3, 0xE3), // 22 3-D light
    Rgb(0x00, 0x00, 0x00), // 23 tool-tip text
    Rgb(0xFF, 0xFF, 0xE1), // 24 tool-tip background
    Rgb(0x00, 0x00, 0x00), // 25 (none)
    Rgb(0x00, 0x66, 0xCC), // 26 hot-tracked item
    Rgb(0xB9, 0xD1, 0xEA), // 27 active caption gradient
    Rgb(0xD7, 0xE4, 0xF2), // 28 inactive caption gradient
    Rgb(0x33, 0x99, 0xFF), // 29 menu highlight
    Rgb(0xF0, 0xF0, 0xF0), // 30 menu bar
};

struct PaletteEntry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette role that plays each system colour's part on a Qt desktop; an entry with
// NoRole keeps the fixed table's colour.
constexpr std::array<PaletteEntry, kSystemColorCount> kPaletteRoles = {{
    {QPalette::Active, QPalette::Mid},             //  0 scroll bar
    {QPalette::Active, QPalette::NoRole},          //  1 desktop background
    {QPalette::Active, QPalette::Highlight},       //  2 active caption
    {QPalette::Inactive, QPalette::Mid},           //  3 inactive caption
    {QPalette::Active, QPalette::Window},          //  4 menu
    {QPalette::Active, QPalette::Base},            //  5 window
    {QPalette::Active, QPalette::Shadow},          //  6 window frame
    {QPalette::Active, QPalette::WindowText},      //  7 menu text
    {QPalette::Active, QPalette::Text},            //  8 window text
    {QPalette::Active, QPalette::HighlightedText}, //  9 caption text
    {QPalette::Active, QPalette::Button},          // 10 active border
    {QPalette::Inactive, QPalette::Window},        // 11 inactive border
    {QPalette::Active, QPalette::Dark},            // 12 application workspace
    {QPalette::Active, QPalette::Highlight},       // 13 highlight
    {QPalette::Active, QPalette::HighlightedText}, // 14 highlighted text
    {QPalette::Active, QPalette::Button},          // 15 button face
    {QPalette::Active, QPalette::Dark},            // 16 button shadow
    {QPalette::Disabled, QPalette::Text},          // 17 grey text
    {QPalette::Active, QPalette::ButtonText},      // 18 button text
    {QPalette::Disabled, QPalette::WindowText},    // 19 inactive caption text
    {QPalette::Active, QPalette::Light},           // 20 button highlight
    {QPalette::Active, QPalette::Shadow},          // 21 3-D dark shadow
    {QPalette::Active, QPalette::Midlight},        // 22 3-D light
    {QPalette::Active, QPalette::ToolTipText},     // 23 tool-tip text
    {QPalette::Active, QPalette::ToolTipBase},     // 24 tool-tip background
    {QPalette::Active, QPalette::NoRole},          // 25 (none)
    {QPalette::Active, QPalette::Link},            // 26 hot-tracked item
    {QPalette::Active, QPalette::Highlight},       // 27 active caption gradient
    {QPalette::Inactive, QPalette::Midlight},      // 28 inactive caption gradient
    {QPalette::Active, QPalette::Highlight},       // 29 menu highlight
    {QPalette::Active, QPalette::Window},          // 30 menu bar
}};

bool HasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

struct BlockSum {
    std::uint32_t b = 0, g = 0, r = 0;
};

// Adds one picture row to the running sums of its block row: pixels [0, fullBlocks * 16) go to
// the vector accumulators (16-bit lanes, flushed every block row), the rest to partial.
#if defined(__SSE2__)
struct Lanes {
    __m128i v; // B G R X of two pixels as 16-bit sums
};

void AddRowFullBlocks(const std::uint32_t* row, int fullBlocks, Lanes* acc) {
    const __m128i zero = _mm_setzero_si128();
    for (int bx = 0; bx < fullBlocks; ++bx) {
        const __m128i* p = reinterpret_cast<const __m128i*>(row + bx * 16);
        __m128i s = acc[bx].v;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(p + k);
            s = _mm_add_epi16(s, _mm_unpacklo_epi8(v, zero));
            s = _mm_add_epi16(s, _mm_unpackhi_epi8(v, zero));
        }
        acc[bx].v = s;
    }
}
#endif

std::vector<std::uint32_t> BlockValues(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    const int blockCols = (width + 15) / 16;
    const int blockRows = (height + 15) / 16;
    const int fullBlocks = width / 16;
    std::vector<std::uint32_t> values(std::size_t(blockCols) * std::size_t(blockRows));
    std::vector<BlockSum> sums(static_cast<std::size_t>(blockCols));
#if defined(__SSE2__)
    std::vector<Lanes> acc(static_cast<std::size_t>(std::max(fullBlocks, 1)));
#endif
    for (int by = 0; by < blockRows; ++by) {
        std::fill(sums.begin(), sums.end(), BlockSum{});
        const int yEnd = std::min(height, by * 16 + 16);
#if defined(__SSE2__)
        std::fill(acc.begin(), acc.end(), Lanes{_mm_setzero_si128()});
        for (int y = by * 16; y < yEnd; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            AddRowFullBlocks(row, fullBlocks, acc.data());
            for (int x = fullBlocks * 16; x < width; ++x) {
                const std::uint32_t p = row[x];
                BlockSum& s = sums[std::size_t(fullBlocks)];
                s.b += p & 0xFF;
                s.g += (p >> 8) & 0xFF;
                s.r += (p >> 16) & 0xFF;
            }
        }
        for (int bx = 0; bx < fullBlocks; ++bx) {
            alignas(16) std::uint16_t lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[std::size_t(bx)].v);
            sums[std::size_t(bx)] = {std::uint32_t(lanes[0]) + lanes[4], std::uint32_t(lanes[1]) + lanes[5],
                                     std::uint32_t(lanes[2]) + lanes[6]};
        }
#else
        for (int y = by * 16; y < yEnd; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                BlockSum& s = sums[std::size_t(x >> 4)];
                s.b += p & 0xFF;
                s.g += (p >> 8) & 0xFF;
                s.r += (p >> 16) & 0xFF;
            }
        }
#endif
        // Samples outside the picture count as black, so every block divides by its full 256.
        for (int bx = 0; bx < blockCols; ++bx) {
            const BlockSum& s = sums[std::size_t(bx)];
            values[std::size_t(bx) * std::size_t(blockRows) + std::size_t(by)] =
                std::uint32_t(MakeColor(int(s.r / 256), int(s.g / 256), int(s.b / 256)));
        }
    }
    return values;
}

// Ascending sort of 24-bit values; two 12-bit counting passes beat a comparison sort on the
// tens of thousands of blocks of a camera picture.
void SortColors(std::vector<std::uint32_t>& values) {
    if (values.size() < 512) {
        std::sort(values.begin(), values.end());
        return;
    }
    std::vector<std::uint32_t> buffer(values.size());
    std::vector<std::uint32_t> count(4096);
    for (int shift : {0, 12}) {
        std::fill(count.begin(), count.end(), 0u);
        for (std::uint32_t v : values)
            ++count[(v >> shift) & 0xFFF];
        std::uint32_t total = 0;
        for (std::uint32_t& c : count) {
            const std::uint32_t n = c;
            c = total;
            total += n;
        }
        for (std::uint32_t v : values)
            buffer[count[(v >> shift) & 0xFFF]++] = v;
        values.swap(buffer);
    }
}

} // namespace

TColor DefaultSystemColor(int index) {
    if (index < 0 || index >= kSystemColorCount)
        return 0;
    return kDefaultSystemColors[std::size_t(index)];
}

TColor ResolveColor(TColor color) {
    if (!IsSystemColor(color))
        return color;
    const int index = color & 0xFF;
    if (index >= kSystemColorCount)
        return 0;
    const PaletteEntry entry = kPaletteRoles[std::size_t(index)];
    if (entry.role == QPalette::NoRole || !HasGuiApplication())
        return DefaultSystemColor(index);
    const QColor c = QGuiApplication::palette().color(entry.group, entry.role);
    return MakeColor(c.red(), c.green(), c.blue());
}

bool ColorsClose(TColor a, TColor b, std::uint8_t tolerance) {
    const TColor ra = ResolveColor(a);
    return std::abs(RedOf(ra) - RedOf(b)) < tolerance && std::abs(GreenOf(ra) - GreenOf(b)) < tolerance &&
           std::abs(BlueOf(ra) - BlueOf(b)) < tolerance;
}

TColor AverageColor(const TColor* colors, int high) {
    if (high < 0)
        return 0;
    std::int64_t r = 0, g = 0, b = 0;
    for (int i = 0; i <= high; ++i) {
        const TColor c = ResolveColor(colors[i]);
        r += RedOf(c);
        g += GreenOf(c);
        b += BlueOf(c);
    }
    const std::int64_t n = std::int64_t(high) + 1;
    return MakeColor(int(r / n), int(g / n), int(b / n));
}

int CompareInts(int a, int b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

TColor GetDominantColor(const QImage& picture) {
    Trace("GetDominantColor->");
    if (picture.width() <= 0 || picture.height() <= 0)
        throw ImageError("Cannot find the dominant colour of an empty picture");
    const bool direct = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    std::vector<std::uint32_t> values = BlockValues(direct ? picture : picture.convertToFormat(QImage::Format_RGB32));

    TColor anchor = TColor(values.front()); // the top-left block
    TColor result = anchor;
    int best = 0;
    int run = 0;
    SortColors(values);
    for (std::uint32_t v : values) {
        ++run;
        if (ColorsClose(TColor(v), anchor, 20) && best < run) {
            result = anchor;
            best = run;
            anchor = TColor(v);
            run = 0;
        }
    }
    Trace("GetDominantColor-<");
    return result;
}

TColor DominantColorCache::Get(const QImage& picture) {
    const qint64 key = picture.cacheKey();
    if (m_valid && key == m_key)
        return m_color;
    m_color = GetDominantColor(picture);
    m_key = key;
    m_valid = true;
    return m_color;
}

QImage LaidOnColour(QImage picture, std::uint32_t background) {
    if (picture.isNull())
        return picture;
    if (picture.format() != QImage::Format_ARGB32)
        picture.convertTo(QImage::Format_ARGB32);
    const int back[3] = {int(background >> 16 & 0xFF), int(background >> 8 & 0xFF), int(background & 0xFF)};
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t p = row[x];
            const int a = int(p >> 24);
            const auto mix = [a](int front, int behind) {
                return std::uint32_t((front * a + behind * (255 - a) + 127) / 255);
            };
            row[x] = 0xFF000000u | mix(int(p >> 16 & 0xFF), back[0]) << 16 | mix(int(p >> 8 & 0xFF), back[1]) << 8 |
                     mix(int(p & 0xFF), back[2]);
        }
    }
    picture.reinterpretAsFormat(QImage::Format_RGB32);
    return picture;
}

} // namespace muralo
