#include "app/core/CommandLine.h"
#include "app/core/Paths.h"
#include "app/shell/Application.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SignalWatcher.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "platform/DesktopWallpaper.h"
#include "platform/InstanceChannel.h"
#include "platform/Screen.h"
#include "platform/Session.h"

#include <QGuiApplication>
#include <QTimer>

#include <clocale>
#include <fontconfig/fontconfig.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace muralo;
namespace fs = std::filesystem;

namespace {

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

// A first start in a folder other than the program's own gets the sample wallpapers the
// build made, so the explorer has something to show.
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
    log.WriteLog(0, "\r\n%notime%" + rule + "\r\nNew session %date% \r\nProgram version [" + version + "]\r\nLog detail = " +
                        std::to_string(log.LogDetail()) + "\r\n" + rule);
}

// Qt's font database hands fontconfig's configuration back when the application ends,
// loading it first if nothing drew text in this run: hand it an empty one instead. Called
// once nothing is drawn any more, so a short run ends without reading the font caches.
void ReleaseFonts() { FcConfigSetCurrent(FcConfigCreate()); }

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_TIME, "");
    // Without a reachable display the program still does its job, through the offscreen
    // platform, instead of ending at Qt's start.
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

    int exitCode = 0;
    {
        MuraloApplication gui(argc, argv);
        gui.setApplicationName(QStringLiteral("Muralo"));
        gui.setQuitOnLastWindowClosed(false);

        auto channel = std::make_unique<platform::InstanceChannel>(installPath);
        std::string error;
        if (!channel->BecomeServer(&error)) {
            if (error.empty()) {
                // Another instance runs for this folder: it acts on our command line, we end.
                if (!channel->Send(commandLine, cwd, &error)) {
                    Trace("Command line not handed over: " + error);
                    exitCode = 1;
                }
                Trace("Terminating");
                channel.reset();
                ReleaseFonts();
                SetTraceLog(nullptr);
                return exitCode;
            }
            // Without a channel this start still does its work, only alone.
            Trace("Single instance channel unavailable: " + error);
        }

        const std::string backend = platform::DetectBackend(platform::SessionInfo::FromEnvironment());
        Trace("Desktop: " + backend);
        std::unique_ptr<platform::DesktopWallpaper> desktop = platform::CreateDesktopWallpaper(backend, installPath);
        std::unique_ptr<platform::Screen> screen = platform::CreateScreen(backend);

        CoreDeps deps;
        deps.InstallPath = installPath;
        deps.Desktop = desktop.get();
        deps.Screen = screen.get();
        deps.OwnCommandLine = commandLine;
        deps.WorkingDir = cwd;
        deps.InstallRecordFile = ConfigHome() + "muralo/install.ini";

        std::unique_ptr<TForm1> form;
        try {
            form = std::make_unique<TForm1>(std::move(deps));
            form->core().DebugMode = debugMode;
            if (form->core().FirstLaunch())
                CopySamples(exeDir, installPath);
            form->InstanceAction();
            channel->SetHandler([&form](const std::string& text, const std::string& workingDir) {
                try {
                    form->core().WMCOPYDATA(text, workingDir);
                } catch (const std::exception& e) {
                    ApplicationEvents1Exception(e.what());
                }
                return std::string();
            });
            SignalWatcher signals([&form](int) {
                Trace("Session end requested");
                form->CloseMainWindow();
            });
            QObject::connect(&gui, &QGuiApplication::commitDataRequest, [&form] { form->Shutdown(); });
            try {
                form->Init();
            } catch (const std::exception& e) {
                ApplicationEvents1Exception(e.what());
            }
            // Benchmarks and scripts end the run as soon as start-up has done its work.
            if (std::getenv("MURALO_QUIT_AFTER_START"))
                QTimer::singleShot(0, form.get(), [&form] { form->CloseMainWindow(); });
            // The end may have come during start-up already (a very short close delay).
            if (!form->IsShutDown())
                exitCode = gui.exec();
            form->Shutdown();
        } catch (const std::exception& e) {
            ApplicationEvents1Exception(e.what());
            exitCode = 1;
        }
        channel.reset();
        form.reset();
        desktop.reset();
        screen.reset();
        ReleaseFonts();
    }
    SetTraceLog(nullptr);
    return exitCode;
}
