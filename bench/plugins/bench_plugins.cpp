// The screensaver's frame and Glance's refresh, each beside the work it must stay small against.
// Run through bench/plugins_bench.sh, which makes the photographs and passes their folder.
#include "imaging/ImageIO.h"
#include "imaging/Placement.h"
#include "plugins/glance/GlanceForms.h"
#include "plugins/screensaver/PrepareFrame.h"
#include "plugins/screensaver/ScreensaverForms.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

std::string g_photos;
const QSize kScreen(3840, 2160);

std::string Photo() {
    return g_photos + "/photo-6000x4000.jpg";
}

// What an interval tick costs until the frame is ready to be drawn: the header read, the decode at the
// scale the frame needs, the layout and the smooth scale onto black.
void BM_ShowFrame_TickToFrame(benchmark::State& state) {
    muralo::screensaver::TFormscreensaverShow show;
    show.resize(kScreen);
    for (auto _ : state) {
        show.LoadImage(Photo());
        benchmark::DoNotOptimize(show.FrameBitmap.constBits());
    }
}
BENCHMARK(BM_ShowFrame_TickToFrame)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same frame from the full-size decode, for comparison.
void BM_ShowFrame_FullDecode(benchmark::State& state) {
    for (auto _ : state) {
        QImage picture;
        muralo::LoadImage(Photo(), picture);
        QImage frame = muralo::screensaver::PrepareFrame(picture, picture.size(), kScreen);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ShowFrame_FullDecode)->Unit(benchmark::kMillisecond)->MinTime(3);

// The two decodes alone: at the scale the show needs (6/8 here) and at full size.
void BM_Decode_ForShow(benchmark::State& state) {
    for (auto _ : state) {
        QImage picture = muralo::LoadImagePreview(Photo(), QSize(3840, 2560));
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_Decode_ForShow)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Decode_Full(benchmark::State& state) {
    for (auto _ : state) {
        QImage picture;
        muralo::LoadImage(Photo(), picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_Decode_Full)->Unit(benchmark::kMillisecond)->MinTime(3);

// The change's own work as the program does it: decode the photograph, lay it out on the screen, write
// the output file.
void BM_Change_DecodePlaceWrite(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/Wallpaper.bmp";
    muralo::PlacementContext context{kScreen, {0, 0, kScreen.width(), kScreen.height()}, {}};
    for (auto _ : state) {
        QImage picture;
        muralo::LoadImage(Photo(), picture);
        muralo::RenderPlacement(picture, 3, 0, context);
        muralo::SaveImage(out, picture, false);
    }
}
BENCHMARK(BM_Change_DecodePlaceWrite)->Unit(benchmark::kMillisecond)->MinTime(3);

// Glance after a change: notice the new file, read the screen-sized bitmap, paint it at 320 x 240.
void BM_Glance_Refresh(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString() + "/";
    QImage screen(kScreen, QImage::Format_RGB32);
    screen.fill(qRgb(40, 90, 160));
    muralo::glance::GlanceCore core(home, muralo::glance::GlanceServices::ForSession());
    muralo::glance::GlanceWindow window(core);
    window.Show->setGeometry(0, 0, 320, 240);
    window.Show->show();
    for (auto _ : state) {
        state.PauseTiming();
        muralo::SaveImage(home + "Wallpaper.bmp", screen, false); // a new file, as every change writes
        state.ResumeTiming();
        // The file is read in the background; the refresh ends when its picture is painted.
        const int reads = core.Reads();
        core.CheckWallpaperFile();
        while (core.Reads() == reads)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QImage painted = window.Show->grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
    state.counters["loads"] = core.Loads();
}
BENCHMARK(BM_Glance_Refresh)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* photos = std::getenv("MURALO_BENCH_PHOTOS");
    g_photos = photos ? photos : "/tmp/muralo-bench-photos";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
