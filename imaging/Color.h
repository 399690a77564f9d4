#pragma once

#include <QtGlobal>
#include <cstdint>
#include <span>

class QImage;

namespace muralo {

// A colour as the program stores it: 0x00BBGGRR, red in the low byte. A value with the top bit set
// names a desktop (system) colour by the index in its low byte and must be resolved before use.
using TColor = std::int32_t;

// The queue's "no colour chosen yet"; as a system colour it names no valid entry, so it resolves to black.
inline constexpr TColor kColorUndefined = -1;

// Index numbers of the system colours a TColor can name (the usual Windows numbering).
inline constexpr int kSystemColorCount = 31;
inline constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(0xFF000000u | unsigned(index & 0xFF));
}
inline constexpr bool IsSystemColor(TColor c) {
    return c < 0;
}

inline constexpr int RedOf(TColor c) {
    return c & 0xFF;
}
inline constexpr int GreenOf(TColor c) {
    return (c >> 8) & 0xFF;
}
inline constexpr int BlueOf(TColor c) {
    return (c >> 16) & 0xFF;
}
inline constexpr TColor MakeColor(int r, int g, int b) {
    return TColor(r | (g << 8) | (b << 16));
}

// Conversions between a plain (already resolved) TColor and a QImage::Format_RGB32 pixel.
inline constexpr std::uint32_t ColorToPixel(TColor c) {
    return 0xFF000000u | (std::uint32_t(RedOf(c)) << 16) | (std::uint32_t(GreenOf(c)) << 8) | std::uint32_t(BlueOf(c));
}
inline constexpr TColor PixelToColor(std::uint32_t p) {
    return MakeColor(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
}

// Replaces a system colour by its RGB value from the desktop palette (or a fixed table when no
// QGuiApplication runs); an unknown index gives 0 (black). A plain colour comes back unchanged.
TColor ResolveColor(TColor color);

// The colour of a system colour index from the fixed table, ignoring the desktop (0 for an unknown index).
TColor DefaultSystemColor(int index);

// True when red, green and blue of a and b each differ by less than tolerance; a is resolved, b is not.
bool ColorsClose(TColor a, TColor b, std::uint8_t tolerance);

// Per-channel integer mean of colors[0..high], each resolved first; 0 when high is negative.
TColor AverageColor(const TColor* colors, int high);
inline TColor AverageColor(std::span<const TColor> colors) {
    return AverageColor(colors.data(), int(colors.size()) - 1);
}

// -1, 0 or 1 for ascending order.
int CompareInts(int a, int b);

// The picture's dominant colour from the means of its 16 x 16 blocks. Throws ImageError for a
// picture without pixels.
TColor GetDominantColor(const QImage& picture);

// The picture (Format_ARGB32, not premultiplied) laid on one colour (a 0x00RRGGBB pixel), in its own pixels where
// no one else shares them: a picture at the decode limit would otherwise be held twice or three times (a painter
// premultiplies a copy before drawing it on a third). The result is Format_RGB32; other formats are converted
// first. A null image stays null.
QImage LaidOnColour(QImage picture, std::uint32_t background);

// Remembers the dominant colour of the last picture asked about, so that one preparation computes
// it once however many steps ask. Keyed by QImage::cacheKey(), which changes whenever the picture's
// pixels are opened for writing, so a changed picture is computed afresh.
class DominantColorCache {
public:
    TColor Get(const QImage& picture);
    void Reset() { m_valid = false; }

private:
    qint64 m_key = 0;
    TColor m_color = 0;
    bool m_valid = false;
};

} // namespace muralo
