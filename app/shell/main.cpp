#include "app/core/CommandLine.h"
#include "app/core/CommandLineRunner.h"
#include "app/core/Paths.h"
#include "app/shell/Guard.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Program.h"
#include "app/shell/StallProbe.h"
#include "base/PictureFormats.h"
#include "imaging/ImageIO.h"
#include "imaging/Thumbnails.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "muralo/Version.h"
#include "platform/DesktopTools.h"
#include "platform/DesktopWallpaper.h"
#include "platform/InstanceChannel.h"
#include "platform/RuntimeDir.h"
#include "platform/Screen.h"
#include "platform/Session.h"
#include "platform/x11/X11Desktop.h"
#include "tasks/Background.h"

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace muralo;
namespace fs = std::filesystem;

namespace {

// The usage; the picture formats come from the format table.
std::string Usage() {
    std::string formats;
    const auto all = PictureFormats();
    for (std::size_t i = 0; i < all.size(); ++i)
        formats += std::string(i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::string(all[i].name);
    return "Usage: muralo [PICTURE] [LIST.lst] [folder=DIR] [style=center|tile|stretch|auto]\n"
           "              [close=N|close=-] [random] [subfolders] [debug]\n"
           "\n"
           "Sets desktop wallpapers and changes them by itself. Without arguments it stays in the\n"
           "background (the tray) until \"Exit\"; close=N ends it N seconds after start-up.\n"
           "When an instance already runs, the command line is handed to it.\n"
           "\n"
           "  PICTURE          make this picture the wallpaper\n"
           "                   (" +
           formats +
           ", where this system decodes it)\n"
           "  LIST.lst         make the next picture of this picture list the wallpaper\n"
           "  folder=DIR       make a random picture of this folder the wallpaper\n"
           "  subfolders       folder= also looks in subfolders\n"
           "  random           take the picture list at random, not one by one\n"
           "  style=X          lay the picture out as center, tile, stretch or auto\n"
           "  close=N          end N seconds (at most 99) after start-up; close=- keeps running\n"
           "  debug            debug mode\n"
           "  -h, --help       show this help and end\n"
           "  --version        show the version and end\n";
}

std::string ExecutablePath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::string CurrentDir() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// A first start of a build tree's program in a folder other than its own gets the sample wallpapers
// the build made, so the explorer has something to show. An installed program uses its data folder's.
void CopySamples(const std::string& fromDir, const std::string& installPath) {
    std::error_code ec;
    if (fs::equivalent(fromDir, installPath, ec))
        return;
    fs::path samples = fs::path(fromDir) / "wallpapers";
    if (fs::is_directory(samples, ec) && !fs::exists(fs::path(installPath) / "wallpapers", ec))
        fs::copy(samples, fs::path(installPath) / "wallpapers", fs::copy_options::recursive, ec);
    fs::path rain = fs::path(fromDir) / "after rain.jpg";
    if (fs::exists(rain, ec))
        fs::copy_file(rain, fs::path(installPath) / "after rain.jpg", fs::copy_options::skip_existing, ec);
}

void WriteBanner(TOrvaneLog& log, const std::string& version) {
    const std::string rule(27, '-');
    log.WriteLog(0, "\r\n%notime%" + rule + "\r\nNew session %date% \r\nProgram version [" + version +
                        "]\r\nLog detail = " + std::to_string(log.LogDetail()) + "\r\n" + rule);
}

// Qt's font database hands fontconfig's configuration back when the application ends,
// loading it first if nothing drew text in this run: hand it an empty one instead. Called
// once nothing is drawn any more, so a short run ends without reading the font caches.
void ReleaseFonts() {
    FcConfigSetCurrent(FcConfigCreate());
}

// The screen a run without a display lays pictures out for: MURALO_SCREEN_SIZE ("WxH"), else
// 1920x1080 (Qt's offscreen platform would say 800x800).
class HeadlessScreen : public platform::Screen {
public:
    HeadlessScreen() {
        int w = 0, h = 0;
        if (const char* s = std::getenv("MURALO_SCREEN_SIZE");
            s && std::sscanf(s, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 32768 && h <= 32768)
            size_ = QSize(w, h);
    }
    QSize Size() override { return size_; }
    QRect WorkArea() override { return QRect(QPoint(0, 0), size_); }

private:
    QSize size_{1920, 1080};
};

// Hands the command line to the running instance and ends; the exit status tells how it went.
int HandOver(platform::InstanceChannel& channel, const std::string& commandLine, const std::string& cwd) {
    std::string error;
    int exitCode = 0;
    if (!channel.Send(commandLine, cwd, &error)) {
        Trace("Command line not handed over: " + error);
        std::fprintf(stderr, "muralo: %s\n", error.c_str());
        exitCode = 1;
    }
    Trace("Terminating");
    SetTraceLog(nullptr);
    return exitCode;
}

// Answers --help and --version the usual way, before anything else runs; -1 when neither. A file of that name in
// the current folder is a path, as every existing file is.
int AnswerInfoOptions(int argc, char** argv) {
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    switch (InfoOptionOf(args, [](const std::string& arg) {
        std::error_code ec;
        return fs::exists(arg, ec);
    })) {
    case InfoOption::Help:
        std::fputs(Usage().c_str(), stdout);
        return 0;
    case InfoOption::Version:
        std::printf("muralo %s\n", kFileVersion);
        return 0;
    case InfoOption::None:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    platform::UseXlibFromThreads();
    if (int code = AnswerInfoOptions(argc, argv); code >= 0)
        return code;
    // Every change allocates and frees pictures of tens of megabytes. glibc would raise its mmap threshold after
    // the first such free and keep later ones on the heap for good; a fixed threshold hands them back at once.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::setlocale(LC_TIME, "");
    std::string runtimeError;
    if (!platform::EnsureRuntimeDirEnvironment(&runtimeError))
        std::fprintf(stderr, "muralo: %s\n", runtimeError.c_str());
    // Without a reachable display the program still does its job, through the offscreen
    // platform, instead of ending at Qt's start.
    const bool sessionPresent = std::getenv("WAYLAND_DISPLAY") || std::getenv("DISPLAY");
    if (!std::getenv("QT_QPA_PLATFORM")) {
        if (std::getenv("WAYLAND_DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen", 1);
        else if (std::getenv("DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
        else
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    const std::string exe = ExecutablePath();
    const std::string exeDir = fs::path(exe).parent_path().string();
    const std::string installPath = FindInstallPath(exeDir);
    const InstalledLayout installed = FindInstalledLayout(exeDir);
    const bool debugMode = fs::exists(installPath + "~debug.txt");

    TOrvaneLog log;
    log.SetLogFileName(installPath + "log.txt");
    log.SetExecFileName(exe);
    log.SetLogCaption("Muralo log");
    log.SetLogDetail(0);
    log.SetMaxSize(100);
    log.SetOnMaxSizeAction(msaShiftLog);
    log.SetShiftStringsCount(10);
    log.SetActive(true);
    SetTraceLog(&log);
    WriteBanner(log, ReadVersionInfo(exe, "FileVersion"));
    Trace("Installpath:" + installPath);

    std::vector<std::string> args(argv, argv + argc);
    if (!args.empty())
        args[0] = exe.empty() ? args[0] : exe;
    const std::string commandLine = JoinCommandLine(args);
    const std::string cwd = CurrentDir();

    // A file that is no picture this system can show ends the start before anything runs, and is
    // never handed over: a running instance is left as it was.
    if (const std::string refused = RefusedPicture(commandLine, cwd); !refused.empty()) {
        Trace("Command line refused: " + refused);
        std::fprintf(stderr, "muralo: %s\n", refused.c_str());
        SetTraceLog(nullptr);
        return 1;
    }

    int exitCode = 0;
    auto channel = std::make_unique<platform::InstanceChannel>(installPath);
    // A start that only hands its command line over needs no window system at all.
    if (channel->AnotherInstanceRuns())
        return HandOver(*channel, commandLine, cwd);
    // The picture is decoded while Qt, the modules and the settings start.
    if (const std::string picture = FirstPicture(commandLine, cwd); !picture.empty())
        PrefetchImage(picture);
    const std::string backend = platform::DetectBackend(platform::SessionInfo::FromEnvironment());
    // A run that ends right after start-up and talks to the X server itself (or to no desktop at
    // all) needs no widgets: Qt's GUI start-up alone costs more than setting the picture. Plug-ins
    // are loaded all the same and see the picture, but make no window.
    const bool oneShot = std::getenv("MURALO_QUIT_AFTER_START") != nullptr;
    const bool windowless = oneShot && (backend == "x11" || (backend == "file" && !sessionPresent));
    {
        std::unique_ptr<QCoreApplication> app;
        if (windowless) {
            app = std::make_unique<QCoreApplication>(argc, argv);
        } else {
            auto gui = std::make_unique<QApplication>(argc, argv);
            gui->setQuitOnLastWindowClosed(false);
            // The Wayland app id: the compositor finds the desktop entry and the icon by it.
            QGuiApplication::setDesktopFileName(QString::fromLatin1(platform::kApplicationId));
            app = std::move(gui);
        }
        app->setApplicationName(QStringLiteral("Muralo"));

        std::string error;
        if (!channel->BecomeServer(&error)) {
            // Another instance took the folder meanwhile: it acts on our command line, we end.
            if (error.empty()) {
                DropPrefetchedImage(true);
                exitCode = HandOver(*channel, commandLine, cwd);
                ReleaseFonts();
                return exitCode;
            }
            // Without a channel this start still does its work, only alone.
            Trace("Single instance channel unavailable: " + error);
        }

        const bool headless =
            windowless ? !sessionPresent : QGuiApplication::platformName() == QStringLiteral("offscreen");
        if (!windowless && headless && sessionPresent) {
            const std::string why = "No display plug-in of Qt could reach this session (for Wayland: package "
                                    "qt6-wayland); pictures are laid out for a screen of unknown size";
            Trace(why);
            std::fprintf(stderr, "muralo: %s\n", why.c_str());
        }
        Trace("Desktop: " + backend);
        std::unique_ptr<platform::DesktopWallpaper> desktop = platform::CreateDesktopWallpaper(backend, installPath);
        std::unique_ptr<platform::Screen> screen =
            headless ? std::make_unique<HeadlessScreen>() : platform::CreateScreen(backend);

        CoreDeps deps;
        deps.InstallPath = installPath;
        deps.Desktop = desktop.get();
        deps.Screen = screen.get();
        deps.OwnCommandLine = commandLine;
        deps.WorkingDir = cwd;
        deps.InstallRecordFile = ConfigHome() + "muralo/install.ini";
        deps.ThumbnailRoot = QFile::encodeName(imaging::ThumbnailCacheRoot()).toStdString();
        deps.PackagedData = installed.data;

        try {
            Program program(std::move(deps), channel.get());
            program.Create();
            program.core().commandLine().DebugMode = debugMode;
            std::unique_ptr<StallProbe> probe;
            if (std::getenv("MURALO_STALL_PROBE"))
                probe = std::make_unique<StallProbe>(program.core().applier());
            if (program.core().FirstLaunch() && installed.data.empty())
                CopySamples(exeDir, installPath);
            // Benchmarks and scripts end the run as soon as start-up has done its work.
            if (oneShot)
                program.QuitAfterStart();
            program.Init();
            // The end may have come during start-up already (a very short close delay).
            exitCode = program.IsShutDown() ? program.ExitCode() : app->exec();
            program.CloseMainWindow();
        } catch (const std::exception& e) {
            ApplicationEvents1Exception(e.what());
            exitCode = 1;
        }
        DropPrefetchedImage(true);
        // Nothing is left running on a worker once the libraries' statics go.
        tasks::WaitForAllAtExit();
        channel.reset();
        desktop.reset();
        screen.reset();
        ReleaseFonts();
    }
    SetTraceLog(nullptr);
    return exitCode;
}
