#define MURALO_FILTER_MODULE
#include "imaging/Color.h"
#include "muralo/ModuleKit.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kCell = 16; // SetParams does not change it

// The program's web site is links::kWebSite of the shell. Static texts: the record stays valid however often the host
// and a plug-in call Create and Free.
constexpr FilterInfo kInfo{
    "Cell size", "Mosaic filter mosaics image ;)", "https://muralo.org/filter_mosaic.htm", "Mosaic", "1.0", "3.0.0",
};

std::uint32_t* Row(const MuraloSurface& s, int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(s.Bits) +
                                            std::ptrdiff_t(y) * s.BytesPerLine);
}

class Mosaic : public muralo::kit::Filter {
public:
    bool Apply(MuraloSurface* surface, std::int32_t width, std::int32_t height) override;
};

// Cells of 16 x 16 anchored at the top-left corner, each painted with the mean of its 256 positions
// (every channel's sum divided by 256, truncated); positions outside the picture count as black, so
// edge cells come out darker. Cells do not depend on each other, so they are summed a band of 16 rows
// at a time, row by row as the pixels lie in memory: the same cells as going column by column, at the
// speed of reading the picture once.
bool Mosaic::Apply(MuraloSurface* surface, std::int32_t width, std::int32_t height) {
    if (!surface || !surface->Bits)
        return true;
    // Only what lies inside both the given size and the surface is read or painted.
    const int w = std::min(width, surface->Width);
    const int h = std::min(height, surface->Height);
    if (w <= 0 || h <= 0)
        return true;
    const int cells = (w + kCell - 1) / kCell;
    // Two channels per 32-bit sum, 16 bits apart: 256 values of at most 255 never carry into the next.
    const auto n = static_cast<std::size_t>(cells);
    std::vector<std::uint32_t> redBlue(n), alphaGreen(n), paint(n);
    const int fullCells = w / kCell;
    for (int y0 = 0; y0 < h; y0 += kCell) {
        std::fill(redBlue.begin(), redBlue.end(), 0u);
        std::fill(alphaGreen.begin(), alphaGreen.end(), 0u);
        const int y1 = std::min(y0 + kCell, h);
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* row = Row(*surface, y);
            for (int c = 0; c < fullCells; ++c) {
                const std::uint32_t* cell = row + c * kCell;
                std::uint32_t rb = 0, ag = 0;
                for (int i = 0; i < kCell; ++i) {
                    rb += cell[i] & 0x00FF00FFu;
                    ag += (cell[i] >> 8) & 0x00FF00FFu;
                }
                redBlue[std::size_t(c)] += rb;
                alphaGreen[std::size_t(c)] += ag;
            }
            for (int x = fullCells * kCell; x < w; ++x) {
                redBlue[std::size_t(fullCells)] += row[x] & 0x00FF00FFu;
                alphaGreen[std::size_t(fullCells)] += (row[x] >> 8) & 0x00FF00FFu;
            }
        }
        for (int c = 0; c < cells; ++c) {
            const std::uint32_t rb = redBlue[std::size_t(c)], ag = alphaGreen[std::size_t(c)];
            paint[std::size_t(c)] = muralo::ColorToPixel(muralo::MakeColor(int((rb >> 16) / (kCell * kCell)),
                                                                           int((ag & 0xFFFFu) / (kCell * kCell)),
                                                                           int((rb & 0xFFFFu) / (kCell * kCell))));
        }
        for (int y = y0; y < y1; ++y) {
            std::uint32_t* row = Row(*surface, y);
            for (int c = 0; c < cells; ++c)
                std::fill(row + c * kCell, row + std::min((c + 1) * kCell, w), paint[std::size_t(c)]);
        }
    }
    return true;
}

} // namespace

MURALO_FILTER(Mosaic, kInfo)
