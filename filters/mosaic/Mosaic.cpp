#define MURALO_FILTER_MODULE
#include "app/host/MuraloModule.h"
#include "imaging/Color.h"

#include <algorithm>
#include <array>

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

} // namespace

MURALO_EXPORT MuraloBool IsMuralofilter() {
    return 1;
}

MURALO_EXPORT MuraloBool Create(MuraloAppHandle, const char*) {
    return 1;
}

MURALO_EXPORT const FilterInfo* GetInfo() {
    return &kInfo;
}

MURALO_EXPORT MuraloBool SetParams(const std::int32_t*, std::int32_t) {
    return 1;
}

// Cells of 16 x 16 anchored at the top-left corner, columns outer, each painted with the mean of
// its 256 positions; positions outside the picture count as black, so edge cells come out darker.
MURALO_EXPORT MuraloBool Applay(MuraloSurface* surface, std::int32_t width, std::int32_t height) {
    if (!surface || !surface->Bits)
        return 1;
    // Only what lies inside both the given size and the surface is read or painted.
    const int w = std::min(width, surface->Width);
    const int h = std::min(height, surface->Height);
    std::array<muralo::TColor, kCell * kCell> samples{};
    for (int x0 = 0; x0 < w; x0 += kCell) {
        for (int y0 = 0; y0 < h; y0 += kCell) {
            for (int i = 0; i < kCell; ++i)
                for (int j = 0; j < kCell; ++j) {
                    const int x = x0 + i;
                    const int y = y0 + j;
                    samples[std::size_t(i * kCell + j)] =
                        x < w && y < h ? muralo::PixelToColor(Row(*surface, y)[x]) : muralo::TColor(0);
                }
            const std::uint32_t pixel = muralo::ColorToPixel(muralo::AverageColor(samples));
            for (int y = y0; y < std::min(y0 + kCell, h); ++y)
                std::fill(Row(*surface, y) + x0, Row(*surface, y) + std::min(x0 + kCell, w), pixel);
        }
    }
    return 1;
}

MURALO_EXPORT MuraloBool Free() {
    return 1;
}
