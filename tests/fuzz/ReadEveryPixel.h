#pragma once

#include <QImage>
#include <cstdint>

namespace muralo::fuzz {

// Reads every pixel of a decoded 32-bit picture, so that one left unwritten or out of bounds shows.
inline void ReadEveryPixel(const QImage& image) {
    std::uint32_t sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            sum += line[x];
    }
    volatile std::uint32_t sink = sum;
    (void)sink;
}

} // namespace muralo::fuzz
