#pragma once

#include "app/core/Core.h"
#include "imaging/ImageIO.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "platform/fake/FakeDesktop.h"
#include "tests/base/BaseTestSupport.h"
#include "tests/support/Wait.h"

#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace muralo::testing {

namespace fs = std::filesystem;

using test::ReadText;
using test::WriteText;

// What the core told the user, and how often it asked for the end.
struct Recorder {
    std::vector<std::string> messages;
    std::function<void(const std::string&)> onMessage;
    int closeRequests = 0;
};

// A program folder in a temporary directory, a core on fakes, a log and a clock.
class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("muralo-core-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        home = dir.string() + "/";
        log.SetLogFileName(home + "log.txt");
        log.SetActive(true);
        log.SetInsertTime(false);
        // Room for every line of a test: the default keeps only the last kilobyte, and a change's lines from its
        // worker may follow the line a test looks for.
        log.SetMaxSize(1024);
        SetTraceLog(&log);
        screen.size = QSize(64, 48);
        screen.workArea = QRect(0, 0, 64, 40);
    }
    void TearDown() override {
        core.reset();
        SetTraceLog(nullptr);
        fs::remove_all(dir);
    }

    // The core's world: this folder, the fakes, the clock.
    CoreDeps Deps(const std::string& commandLine = "muralo") {
        CoreDeps deps;
        deps.InstallPath = home;
        deps.Desktop = &desktop;
        deps.Screen = &screen;
        deps.Now = [this] { return now; };
        deps.Random = [this] { return randomValue; };
        deps.OwnCommandLine = commandLine;
        deps.WorkingDir = home;
        return deps;
    }

    Core& MakeCore(const std::string& commandLine = "muralo") {
        core.reset();
        core = std::make_unique<Core>(Deps(commandLine));
        QObject::connect(core.get(), &Core::message, [this](const std::string& text) {
            ui.messages.push_back(text);
            if (ui.onMessage)
                ui.onMessage(text);
        });
        core->FormCreate();
        QObject::connect(&core->scheduler(), &ChangeScheduler::exitRequested, [this] { ++ui.closeRequests; });
        return *core;
    }

    // One change, run to its end as the event loop runs it; refused at once: shown false, LastError as the error.
    static WallpaperApplier::Outcome
    Change(WallpaperApplier& applier, const std::string& path, TWallpaperStyle style, bool addToHistory,
           WallpaperApplier::OtherMonitors others = WallpaperApplier::OtherMonitors::Keep) {
        std::optional<WallpaperApplier::Outcome> outcome;
        if (!applier.SetWallpaper(path, style, addToHistory, others,
                                  [&outcome](const WallpaperApplier::Outcome& o) { outcome = o; }))
            return WallpaperApplier::Outcome{path, false, false, applier.LastError()};
        EXPECT_TRUE(test::WaitUntil([&] { return outcome.has_value(); })) << "the change to " << path << " never ended";
        return outcome.value_or(WallpaperApplier::Outcome{path, false, false, "never ended"});
    }
    // Start-up to its end: the command line acted on and every change it started done.
    static void Init(Core& k) {
        bool started = false;
        QObject context;
        QObject::connect(&k, &Core::started, &context, [&started] { started = true; });
        k.Init();
        EXPECT_TRUE(test::WaitUntil([&] { return started && !k.applier().Busy(); })) << "start-up never ended";
    }
    // The program's own command line (given false) or a handed-over one, acted on to its end: the answer.
    static std::string Parse(Core& k, const std::string& text = {}, bool given = false,
                             const std::string& workingDir = {}) {
        std::optional<std::string> failure;
        k.commandLine().ParseParamStr(text, given, workingDir.empty() ? k.InstallPath() : workingDir,
                                      [&failure](const std::string& f) { failure = f; });
        EXPECT_TRUE(test::WaitUntil([&] { return failure.has_value(); })) << "the command line was never acted on";
        return failure.value_or("never acted on");
    }
    static std::string HandOver(Core& k, const std::string& text, const std::string& workingDir) {
        std::optional<std::string> failure;
        k.commandLine().WMCOPYDATA(text, workingDir, [&failure](const std::string& f) { failure = f; });
        EXPECT_TRUE(test::WaitUntil([&] { return failure.has_value(); })) << "the command line was never acted on";
        return failure.value_or("never acted on");
    }
    // Whatever changes are on their way, to their end.
    static void Settle(Core& k) {
        EXPECT_TRUE(test::WaitUntil([&] { return !k.applier().Busy(); }));
    }

    // The timers as the core programmed them (-1: not running).
    int ChangeTimerMs() const {
        return core->scheduler().TimChange.isActive() ? core->scheduler().TimChange.interval() : -1;
    }
    int ExitTimerMs() const { return core->scheduler().timExit.isActive() ? core->scheduler().timExit.interval() : -1; }

    // A small picture file of one colour.
    std::string Picture(const std::string& name, QRgb colour = qRgb(200, 10, 10), QSize size = QSize(32, 32)) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        std::string path = home + name;
        SaveImage(path, img);
        return path;
    }

    std::string Log() const { return ReadText(dir / "log.txt"); }
    std::string Ini() const { return ReadText(dir / "muralo.ini"); }
    bool LogHas(const std::string& line) const { return Log().find("\r\n" + line + "\r\n") != std::string::npos; }

    fs::path dir;
    std::string home;
    TOrvaneLog log;
    Recorder ui;
    platform::FakeDesktopWallpaper desktop;
    platform::FakeScreen screen;
    QDateTime now{QDate(2026, 12, 16), QTime(12, 0)};
    std::uint32_t randomValue = 0x123456;
    std::unique_ptr<Core> core;
};

} // namespace muralo::testing
