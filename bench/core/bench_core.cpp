// The in-process cost of one wallpaper change, the program already running: SetWallpaper
// of a picture file to its end through the real X11 backend. Needs DISPLAY (a private Xvfb) and the
// pictures named by MURALO_BENCH_PICTURES (colon-separated).
#include "app/core/Core.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// One benchmark case: it builds a Core on the real X11 backend in a temporary home, then times
// whole wallpaper changes of picture in the named style.
void SetWallpaper(benchmark::State& state, std::string picture, std::string style) {
    namespace fs = std::filesystem;
    fs::path home = fs::temp_directory_path() / "muralo-bench-core";
    fs::create_directories(home);
    {
        // The inner block closes and flushes the ini file before the Core is built from this home.
        std::ofstream ini(home / "muralo.ini", std::ios::binary);
        ini << "[main]\r\nfirstLaunch=0\r\nBColorMode=0\r\n";
    }
    auto desktop = muralo::platform::CreateDesktopWallpaper("x11", home.string() + "/");
    auto screen = muralo::platform::CreateScreen("x11");
    muralo::CoreDeps deps;
    deps.InstallPath = home.string() + "/";
    deps.Desktop = desktop.get();
    deps.Screen = screen.get();
    muralo::Core core(deps);
    core.FormCreate();
    // Any style other than "stretch" or "center" becomes wsAuto, as "auto" does.
    muralo::TWallpaperStyle s = style == "stretch"  ? muralo::wsStretch
                                : style == "center" ? muralo::wsCenter
                                                    : muralo::wsAuto;
    for (auto _ : state) {
        // The whole change: it runs in the background and ends with its outcome, as in the program.
        std::optional<muralo::WallpaperApplier::Outcome> outcome;
        // A false return means the change never started; its error skips the case and ends the
        // loop.
        if (!core.applier().SetWallpaper(picture, s, false, muralo::WallpaperApplier::OtherMonitors::Keep,
                                         [&outcome](const muralo::WallpaperApplier::Outcome& o) { outcome = o; })) {
            state.SkipWithError(core.applier().LastError().c_str());
            break;
        }
        // Events are processed, blocking for more, until the callback sets outcome, so each
        // iteration times one whole change.
        while (!outcome)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!outcome->error.empty()) {
            state.SkipWithError(outcome->error.c_str());
            break;
        }
    }
    state.SetLabel(fs::path(picture).filename().string() + " " + style);
}

} // namespace

int main(int argc, char** argv) {
    // Without a display the program exits with 0, so that case is not reported as a failure.
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_core: needs DISPLAY (a private Xvfb)\n");
        return 0;
    }
    QGuiApplication app(argc, argv);
    // getenv is checked first because building the stream from a null pointer is undefined; an
    // unset variable registers no cases.
    std::stringstream list(std::getenv("MURALO_BENCH_PICTURES") ? std::getenv("MURALO_BENCH_PICTURES") : "");
    std::string picture;
    // Each picture gets three cases, one per style, each run for at least 2 s and reported in
    // milliseconds.
    while (std::getline(list, picture, ':'))
        for (const char* style : {"auto", "stretch", "center"})
            benchmark::RegisterBenchmark(
                ("SetWallpaper/" + std::filesystem::path(picture).filename().string() + "/" + style).c_str(),
                SetWallpaper, picture, std::string(style))
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
    // Initialize runs after registration so that the library's own flags, a filter for example,
    // choose among the registered cases.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
