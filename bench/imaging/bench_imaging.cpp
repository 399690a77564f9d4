// Kernels of the imaging library on camera-sized pictures. Run: bench_imaging [--benchmark_filter=...]
#include "imaging/Codecs.h"
#include "imaging/Color.h"
#include "imaging/ImageIO.h"
#include "imaging/Placement.h"
#include "imaging/ScaleDetail.h"

#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace muralo {
namespace {

// A 6000 x 4000 picture with smooth shading, edges and grain, so that JPEG and the scaler see
// something like a photograph rather than flat colour or pure noise.
const QImage& CameraPicture() {
    // Built once, on the first call, by the immediately invoked lambda, and shared by every
    // benchmark after that. A thread-safe static keeps the 24 MP fill out of the loops that merely
    // read it.
    static const QImage picture = [] {
        const int w = 6000, h = 4000;
        QImage image(w, h, QImage::Format_RGB32);
        // A fixed seed makes the grain identical on every run, so timings always compare the same
        // content.
        std::mt19937 rng(42);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            const double fy = double(y) / h;
            for (int x = 0; x < w; ++x) {
                const double fx = double(x) / w;
                // rng() % 9 gives 0..8, so the grain lies in -4..4.
                const int grain = int(rng() % 9) - 4;
                // Blocks are 400 x 300. A block is an edge block when the sum of its column and
                // row indices is a multiple of 5. For example, x=1250, y=700 gives 3+2=5, an edge,
                // while x=850, y=700 gives 4, not an edge.
                const bool edge = ((x / 400) + (y / 300)) % 5 == 0; // blocks with hard borders
                // Red swings 140±80, plus grain, plus 40 in edge blocks. The clamp keeps peaks
                // such as 220+4+40=264 at 255.
                const int r =
                    std::clamp(int(140 + 80 * std::sin(5.1 * fx + 1.3 * fy)) + grain + (edge ? 40 : 0), 0, 255);
                const int g = std::clamp(int(120 + 70 * std::cos(4.3 * fy - 2.2 * fx)) + grain, 0, 255);
                // Blue is lowered by 30 in edge blocks while red is raised, so the hard borders
                // show in two channels.
                const int b =
                    std::clamp(int(100 + 60 * std::sin(7.7 * fx * fy + 0.5)) + grain - (edge ? 30 : 0), 0, 255);
                // Packs 0xFFRRGGBB, the word layout Format_RGB32 expects, with alpha forced
                // opaque.
                line[x] = 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
            }
        }
        return image;
    }();
    return picture;
}

// With an iteration-invariant rate, the value is multiplied by the iteration count and divided by
// elapsed time. For example, 24 MP per iteration at 100 ms each reports 240 MP/s.
void SetPixelRate(benchmark::State& state, double pixels) {
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GetDominantColor(benchmark::State& state) {
    const QImage& picture = CameraPicture();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetDominantColor(picture));
    // 6000 x 4000 gives 24 megapixels per iteration.
    SetPixelRate(state, double(picture.width()) * picture.height());
}
BENCHMARK(BM_GetDominantColor)->Unit(benchmark::kMillisecond)->UseRealTime();

PlacementContext Screen(int w, int h) {
    PlacementContext c;
    c.ScreenSize = QSize(w, h);
    c.WorkArea = TRect{0, 0, w, h - 40};
    return c;
}

// args: style, screen width, screen height
void BM_RenderPlacement(benchmark::State& state) {
    const QImage& source = CameraPicture();
    const PlacementContext context = Screen(int(state.range(1)), int(state.range(2)));
    for (auto _ : state) {
        // A fresh handle each iteration makes every run start from the untouched camera picture.
        // QImage shares pixels until one side is written, so any copy made by writing is part of
        // the timing.
        QImage picture = source;
        RenderPlacement(picture, std::uint8_t(state.range(0)), MakeColor(10, 20, 30), context);
        benchmark::DoNotOptimize(picture.constBits());
    }
    // Any style other than wsAuto is labelled "Stretch"; only those two styles are registered.
    state.SetLabel(state.range(0) == wsAuto ? "Auto (fit)" : "Stretch");
}
BENCHMARK(BM_RenderPlacement)
    ->Args({wsAuto, 3840, 2160})
    ->Args({wsStretch, 3840, 2160})
    ->Args({wsAuto, 1920, 1080})
    ->Args({wsStretch, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The scaler choices side by side: args target width, height.
void BM_ScaleQtSmooth(benchmark::State& state) {
    // Qt's own smooth scaler is the baseline. IgnoreAspectRatio forces the exact target size even
    // though 6000 x 4000 (3:2) and 3840 x 2160 (16:9) differ in shape.
    const QSize size(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CameraPicture().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(BM_ScaleQtSmooth)->Args({3840, 2160})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// args: target width, height, kernel (0 Catmull-Rom, 1 Lanczos3), instruction set, threads (0 = automatic)
void BM_ScaleOwn(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    // Any nonzero third argument selects Lanczos3.
    const ScaleKernel kernel = state.range(2) ? ScaleKernel::Lanczos3 : ScaleKernel::CatmullRom;
    const auto simd = ScaleSimd(state.range(3));
    // The target is allocated once, outside the loop, so only the scaling is timed.
    QImage target(size, QImage::Format_RGB32);
    for (auto _ : state) {
        detail::ScaleInto(CameraPicture(), target, QRect(QPoint(0, 0), size), kernel, simd, int(state.range(4)));
        benchmark::DoNotOptimize(target.constBits());
    }
    // kSimd is indexed by the integer value of ScaleSimd passed as the fourth argument, so its
    // entries must follow that enum's order.
    static const char* const kSimd[] = {"auto", "scalar", "sse2", "avx2"};
    state.SetLabel(std::string(state.range(2) ? "lanczos3 " : "catmull-rom ") + kSimd[state.range(3)] +
                   (state.range(4) ? " 1 thread" : " auto threads"));
}
// Each size is run with automatic settings and pinned to one thread per instruction set, so the
// SIMD gain is measured apart from threading.
BENCHMARK(BM_ScaleOwn)
    ->Args({3840, 2160, 0, int(ScaleSimd::Auto), 0})
    ->Args({3840, 2160, 0, int(ScaleSimd::Avx2), 1})
    ->Args({3840, 2160, 0, int(ScaleSimd::Sse2), 1})
    ->Args({3840, 2160, 0, int(ScaleSimd::Scalar), 1})
    ->Args({3840, 2160, 1, int(ScaleSimd::Auto), 0})
    ->Args({1920, 1080, 0, int(ScaleSimd::Auto), 0})
    ->Args({1920, 1080, 0, int(ScaleSimd::Avx2), 1})
    ->Args({1920, 1080, 1, int(ScaleSimd::Auto), 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Files made once per run in a temporary folder: the camera picture at 24 MP and a 12 MP part of it.
struct Files {
    // QTemporaryDir deletes its folder when destroyed, here at program exit, since the object is
    // static.
    QTemporaryDir dir;
    std::string jpeg, jpeg12, bmp;
    Files() {
        jpeg = dir.filePath(QStringLiteral("camera.jpg")).toStdString();
        jpeg12 = dir.filePath(QStringLiteral("camera12.jpg")).toStdString();
        bmp = dir.filePath(QStringLiteral("camera.bmp")).toStdString();
        SaveImage(jpeg, CameraPicture());
        // The 4000 x 3000 crop from (1000, 500) gives exactly 12 MP.
        SaveImage(jpeg12, CameraPicture().copy(1000, 500, 4000, 3000));
        SaveImage(bmp, CameraPicture());
    }
};
// The static is built on the first call, so the files are written once per run and only when a
// file benchmark runs.
const Files& TestFiles() {
    static const Files files;
    return files;
}

// Reads the file as raw bytes; a missing file yields an empty vector.
std::vector<std::uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// arg: megapixels (24 or 12)
void BM_LoadJpeg(benchmark::State& state) {
    // Any argument other than 24 selects the 12 MP file.
    const std::string& path = state.range(0) == 24 ? TestFiles().jpeg : TestFiles().jpeg12;
    QImage picture;
    for (auto _ : state) {
        LoadImage(path, picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    // The rate uses the size of the last decoded picture, so it reports 24 or 12 MP to match the
    // file.
    SetPixelRate(state, double(picture.width()) * picture.height());
}
BENCHMARK(BM_LoadJpeg)->Arg(24)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decode alone, from memory. args: megapixels (24 or 12), split row (0 = one thread,
// -1 = as LoadImage chooses, otherwise the first row of the lower band).
void BM_DecodeJpegBands(benchmark::State& state) {
    // The file is read before the loop so that disk input stays outside the timing.
    const std::vector<std::uint8_t> file = ReadWhole(state.range(0) == 24 ? TestFiles().jpeg : TestFiles().jpeg12);
    // This receives the split row the decoder actually used; the counter shows the last one, which
    // matters most for -1, where the decoder chooses.
    int split = 0;
    for (auto _ : state) {
        codec::JpegResult result;
        // On failure the run is skipped with the decoder's own message, rather than timing a
        // failing loop.
        if (!codec::DecodeJpegMemoryInBands(file.data(), file.size(), int(state.range(1)), result, &split)) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.image.constBits());
    }
    state.counters["split"] = split;
}
// ArgsProduct yields four runs: 24 and 12 MP, each single-threaded and with the automatic split.
// The fixed rows then probe hand-picked split points on the 24 MP file.
BENCHMARK(BM_DecodeJpegBands)
    ->ArgsProduct({{24, 12}, {0, -1}})
    ->Args({24, 2320})
    ->Args({24, 2480})
    ->Args({24, 2640})
    ->Args({24, 2800})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoadJpegQt(benchmark::State& state) {
    const QString path = QString::fromStdString(TestFiles().jpeg);
    for (auto _ : state) {
        QImage picture(path);
        // A null image means Qt could not read the file; the run is skipped instead of timing the
        // failure.
        if (picture.isNull()) {
            state.SkipWithError("Qt has no JPEG reader here");
            break;
        }
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_LoadJpegQt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadJpegPreview(benchmark::State& state) {
    const std::string& path = TestFiles().jpeg;
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImagePreview(path, QSize(800, 600)));
}
BENCHMARK(BM_LoadJpegPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadBmp(benchmark::State& state) {
    const std::string& path = TestFiles().bmp;
    QImage picture;
    for (auto _ : state) {
        LoadImage(path, picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    // The rate is fixed at 24 MP because the BMP holds the whole camera picture.
    SetPixelRate(state, 6000.0 * 4000.0);
}
BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wallpaper the program writes after every change: 4K, 24-bit, replaced atomically (with fsync).
void BM_SaveWallpaperBmp(benchmark::State& state) {
    QImage wallpaper = CameraPicture().copy(0, 0, 3840, 2160);
    // The same path in the temporary folder is overwritten on every iteration.
    const std::string path = TestFiles().dir.filePath(QStringLiteral("Wallpaper.bmp")).toStdString();
    for (auto _ : state)
        SaveImage(path, wallpaper);
}
BENCHMARK(BM_SaveWallpaperBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace muralo

BENCHMARK_MAIN();
