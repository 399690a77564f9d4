// The mosaic filter against a plain copy of the same pixels, and the cost of loading the shipped
// modules; run by bench/modules.sh, which prints the ratios.
#define MURALO_FILTER_MODULE
#include "app/host/FilterManager.h"
#include "app/host/ModuleLoader.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {

QImage Photo24() {
    QImage picture(6000, 4000, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return picture;
}

void BM_CopyPixels(benchmark::State& state) {
    const QImage source = Photo24();
    QImage target(source.size(), source.format());
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.bits());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BM_CopyPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mosaic(benchmark::State& state) {
    std::string error;
    auto module = muralo::host::Library::Open(MOSAIC_PATH, &error);
    if (!module) {
        state.SkipWithError(error.c_str());
        return;
    }
    // A filter works between its Create and its Free, as the host calls it.
    module->Bind<FilterCreateFn>("Create")(nullptr, "");
    auto applay = module->Bind<ApplayFn>("Applay");
    const QImage source = Photo24();
    QImage picture = source.copy();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(picture.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
        state.ResumeTiming();
        MuraloSurface surface = muralo::host::SurfaceOf(picture);
        applay(&surface, surface.Width, surface.Height);
        benchmark::ClobberMemory();
    }
    module->Bind<FilterFreeFn>("Free")();
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BM_Mosaic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
