#include "TestSupport.h"
#include "platform/Deliver.h"
#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"
#include "platform/Session.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/file/FileWallpaper.h"
#include "platform/wlroots/SwaybgWallpaper.h"
#include "platform/xfce/XfceWallpaper.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace muralo::platform {
namespace {

using test::kFakeXfconfQuery;
using test::MonitorAt;
using test::ReadText;
using test::TempDir;

class XfceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store folder reaches the fake tool through XFCONF_STORE.
        store_ = dir_.MakeDir("store");
        test::WriteScript(dir_.MakeDir("bin") + "xfconf-query", kFakeXfconfQuery);
        // Only the fixture's bin folder is searched, so the fake tool is used even where a real
        // xfconf-query is installed.
        tools_.searchPath = {dir_.Path() + "bin"};
        tools_.environment.insert(QStringLiteral("XFCONF_STORE"), QString::fromStdString(store_));
        picture_ = dir_.File("Wallpaper.bmp");
        ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture_), "BMP"));
    }

    // For example, "/backdrop/screen0/monitorHDMI-1/workspace0/last-image" goes into store_ +
    // "_backdrop_screen0_monitorHDMI-1_workspace0_last-image", and the property's path is added to
    // the end of .names.
    void Preset(const std::string& property, const std::string& values) {
        test::WriteScript(
            store_ + QString::fromStdString(property).replace(QLatin1Char('/'), QLatin1Char('_')).toStdString(),
            values);
        const auto names = ReadText(store_ + ".names") + property + "\n";
        test::WriteScript(store_ + ".names", names);
    }

    // Reads a property's file back; the tests below expect "" for a property that was never
    // written.
    std::string Value(const std::string& property) {
        return ReadText(store_ +
                        QString::fromStdString(property).replace(QLatin1Char('/'), QLatin1Char('_')).toStdString());
    }

    TempDir dir_;
    std::string store_;
    ToolOptions tools_;
    std::string picture_;
};

// Both preset workspaces of HDMI-1, including one with image-style 5, must end up with style 1 and
// the new picture.
TEST_F(XfceTest, EveryExistingBackdropGetsTheFreshPictureCentredOnTheColour) {
    const std::string ws0 = "/backdrop/screen0/monitorHDMI-1/workspace0/";
    const std::string ws1 = "/backdrop/screen0/monitorHDMI-1/workspace1/";
    Preset(ws0 + "last-image", "/old/picture.jpg\n");
    Preset(ws1 + "last-image", "/old/picture.jpg\n");
    Preset(ws1 + "image-style", "5\n");
    const auto data = dir_.MakeDir("data");
    // The third argument lists monitor names; a listed monitor that has no settings yet gets its
    // workspace 0.
    XfceWallpaper wallpaper(data, tools_, {"unused"});
    // The fill colour is BGR: 0x00402010 gives red 0x10, green 0x20 and blue 0x40, which become
    // 16/255 = 0.062745, 32/255 = 0.125490 and 64/255 = 0.250980 in rgba1, with alpha 1.
    const auto result = wallpaper.Apply(picture_, nullptr, 0x00402010);
    ASSERT_TRUE(result.ok) << result.message;
    for (const auto& folder : {ws0, ws1}) {
        // The picture is copied into the data folder under a numbered name, and the number rises
        // with each Apply.
        EXPECT_EQ(Value(folder + "last-image"), data + "wallpaper-1.bmp\n");
        EXPECT_EQ(Value(folder + "image-style"), "1\n");
        EXPECT_EQ(Value(folder + "color-style"), "0\n");
        EXPECT_EQ(Value(folder + "rgba1"), "0.062745\n0.125490\n0.250980\n1.000000\n");
    }
    EXPECT_EQ(Value("/backdrop/screen0/monitorunused/workspace0/last-image"), data + "wallpaper-1.bmp\n")
        << "a monitor without settings yet gets its first workspace";
    // DesktopColor returns the colour read back from the settings, in the same form Apply was
    // given.
    EXPECT_EQ(wallpaper.DesktopColor(), 0x402010);

    ASSERT_TRUE(wallpaper.Apply(picture_, nullptr, 0).ok);
    // The second Apply gives the copy a new name.
    EXPECT_EQ(Value(ws0 + "last-image"), data + "wallpaper-2.bmp\n");
}

// With nothing preset, each listed monitor gets workspace 0, and DesktopColor is 0 before any
// colour has been set.
TEST_F(XfceTest, UnconfiguredDesktopGetsTheFirstWorkspaceOfEachMonitor) {
    XfceWallpaper wallpaper(dir_.MakeDir("data"), tools_, {"eDP-1", "HDMI-2"});
    EXPECT_EQ(wallpaper.DesktopColor(), 0) << "nothing chosen yet";
    const auto result = wallpaper.Apply(picture_, nullptr, 0);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(Value("/backdrop/screen0/monitoreDP-1/workspace0/image-style"), "1\n");
    EXPECT_EQ(Value("/backdrop/screen0/monitorHDMI-2/workspace0/last-image"), dir_.Path() + "data/wallpaper-1.bmp\n");
}

// The two monitors' geometries split the 30x20 picture: HDMI-1 takes the left 20x20 and DP-2 the
// 10x15 at x 20, y 5. Every workspace a monitor has gets that monitor's part; DP-2, with no
// settings yet, gets workspace 0.
TEST_F(XfceTest, EveryMonitorGetsItsOwnPartOnEachOfItsWorkspaces) {
    const std::string hdmi0 = "/backdrop/screen0/monitorHDMI-1/workspace0/";
    const std::string hdmi1 = "/backdrop/screen0/monitorHDMI-1/workspace1/";
    const std::string unplugged = "/backdrop/screen0/monitorVGA-1/workspace0/";
    const std::string dp = "/backdrop/screen0/monitorDP-2/workspace0/"; // no settings yet
    for (const auto& folder : {hdmi0, hdmi1, unplugged})
        Preset(folder + "last-image", "/old/picture.jpg\n");
    const auto data = dir_.MakeDir("data");
    const QImage picture = test::CornerPicture(30, 20);
    const std::vector<Monitor> monitors = {MonitorAt("HDMI-1", QRect(0, 0, 20, 20)),
                                           MonitorAt("DP-2", QRect(20, 5, 10, 15))};
    XfceWallpaper wallpaper(data, tools_);
    std::string shown;
    for (int round = 0; round < 2; ++round) {
        const auto result = wallpaper.ApplyMonitors(picture_, &picture, 0x00402010, monitors);
        ASSERT_TRUE(result.ok) << result.message;
        for (const auto& [folder, place] :
             {std::pair{hdmi0, monitors[0].geometry}, std::pair{hdmi1, monitors[0].geometry},
              std::pair{dp, monitors[1].geometry}}) {
            auto file = Value(folder + "last-image");
            ASSERT_FALSE(file.empty()) << folder;
            // Drops the trailing newline the store keeps after each value.
            file.pop_back();
            EXPECT_EQ(QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32), picture.copy(place))
                << folder;
            EXPECT_EQ(Value(folder + "image-style"), "1\n");
            EXPECT_EQ(Value(folder + "rgba1"), "0.062745\n0.125490\n0.250980\n1.000000\n");
        }
        // Each round must give a name that differs from the last one.
        EXPECT_NE(Value(hdmi0 + "last-image"), shown) << "xfdesktop reloads only a new name";
        shown = Value(hdmi0 + "last-image");
    }
    // VGA-1 is not in the monitor list, so its settings stay as they were.
    EXPECT_EQ(Value(unplugged + "last-image"), "/old/picture.jpg\n") << "a monitor not plugged in keeps its settings";

    // One monitor: the picture itself, as ever.
    ASSERT_TRUE(wallpaper.ApplyMonitors(picture_, &picture, 0, {monitors[0]}).ok);
    EXPECT_EQ(Value(unplugged + "last-image"), data + "wallpaper-1.bmp\n");
}

// The first login: xfdesktop has settings for the workspaces it has shown, xfwm4 has four.
TEST_F(XfceTest, EveryWorkspaceOfEachMonitorGetsThePictureThoseNotShownYetToo) {
    // Four workspaces, so workspaces 0 to 3 of each listed monitor must be written even where no
    // settings existed, and workspace 4 must not be.
    Preset("/general/workspace_count", "4\n");
    for (const auto* folder :
         {"/backdrop/screen0/monitorHDMI-1/workspace0/", "/backdrop/screen0/monitorHDMI-1/workspace1/"})
        Preset(std::string(folder) + "last-image", "/usr/share/backgrounds/xfce/stock.svg\n");
    const auto data = dir_.MakeDir("data");
    const QImage picture = test::CornerPicture(30, 20);
    const std::vector<Monitor> two = {MonitorAt("HDMI-1", QRect(0, 0, 20, 20)),
                                      MonitorAt("DP-2", QRect(20, 5, 10, 15))};
    XfceWallpaper wallpaper(data, tools_, {"HDMI-1", "DP-2"});
    // The empty list takes the whole-picture path and the list of two takes the per-monitor path;
    // both must fill every workspace.
    for (const auto& monitors : {std::vector<Monitor>{}, two}) {
        const auto result = wallpaper.ApplyMonitors(picture_, &picture, 0, monitors);
        ASSERT_TRUE(result.ok) << result.message;
        for (const char* monitor : {"HDMI-1", "DP-2"}) {
            const std::string prefix = std::string("/backdrop/screen0/monitor") + monitor + "/workspace";
            const auto first = Value(prefix + "0/last-image");
            EXPECT_NE(first, "") << monitor;
            EXPECT_NE(first, "/usr/share/backgrounds/xfce/stock.svg\n") << monitor;
            for (const char* workspace : {"1", "2", "3"}) {
                EXPECT_EQ(Value(prefix + workspace + "/last-image"), first) << monitor << " workspace " << workspace;
                EXPECT_EQ(Value(prefix + workspace + "/image-style"), "1\n") << monitor << " workspace " << workspace;
            }
            EXPECT_EQ(Value(prefix + "4/last-image"), "") << "xfwm4 has four workspaces";
        }
    }
}

// A colour that cannot be read gives -1 rather than some made-up value.
TEST_F(XfceTest, UnreadableColourIsMinusOne) {
    const std::string ws0 = "/backdrop/screen0/monitorHDMI-1/workspace0/";
    Preset(ws0 + "last-image", "/old/picture.jpg\n");
    Preset(ws0 + "rgba1", "garbage\n");
    XfceWallpaper wallpaper(dir_.Path(), tools_);
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

// The hand-over as the program makes it, with a tool that waits for the test's gate: the event loop turns while
// it waits, the gate opens only then, and the result arrives once, later, through the event loop.
TEST_F(XfceTest, TheHandOverLeavesTheEventLoopTurningWhileTheToolRuns) {
    const std::string ws0 = "/backdrop/screen0/monitorHDMI-1/workspace0/";
    Preset(ws0 + "last-image", "/old/picture.jpg\n");
    // The real fake is copied to real-bin; bin's xfconf-query waits for the gate and then hands
    // over to it.
    test::WriteScript(dir_.MakeDir("real-bin") + "xfconf-query", kFakeXfconfQuery);
    const auto gate = dir_.File("gate");
    // Bounded, so a hand-over that blocks the event loop fails the test instead of hanging it.
    test::WriteScript(dir_.Path() + "bin/xfconf-query", "#!/bin/sh\nfor i in $(seq 200); do [ -e '" + gate +
                                                            "' ] && break; sleep 0.05; done\nexec '" + dir_.Path() +
                                                            "real-bin/xfconf-query' \"$@\"\n");
    const auto data = dir_.MakeDir("data");
    XfceWallpaper wallpaper(data, tools_);
    const QImage picture = test::CornerPicture(30, 20);
    const std::vector<Monitor> two = {MonitorAt("HDMI-1", QRect(0, 0, 20, 20)),
                                      MonitorAt("DP-2", QRect(20, 5, 10, 15))};
    for (const auto& monitors : {std::vector<Monitor>{}, two}) {
        // The gate is removed before each round, so the second round has to wait again.
        QFile::remove(QString::fromStdString(gate));
        // The callback opens the gate; the tool can only finish after the test has seen the event
        // loop turning.
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture_, picture, 0x00402010, monitors},
                                                         [&] { test::WriteScript(gate, ""); });
        ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
        EXPECT_GE(outcome.turnsBeforeDone, 3) << "the event loop stood still while the tool ran";
        auto file = Value(ws0 + "last-image");
        ASSERT_FALSE(file.empty());
        file.pop_back();
        // With no monitors, workspace 0 gets the whole picture; with two, it gets HDMI-1's part.
        EXPECT_EQ(QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32),
                  monitors.empty() ? QImage(QString::fromStdString(picture_)).convertToFormat(QImage::Format_RGB32)
                                   : picture.copy(two[0].geometry));
        EXPECT_EQ(Value(ws0 + "rgba1"), "0.062745\n0.125490\n0.250980\n1.000000\n");
    }
}

// Three failures: no tool, a tool that hangs past a 200 ms timeout (reported as 0.2 s), and a tool
// whose stderr message must appear in the result. In every case the result arrives once, later,
// and no copy of the picture is left behind.
TEST_F(XfceTest, FailuresOfTheHandOverArriveOnce) {
    Preset("/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "/old/picture.jpg\n");
    const auto data = dir_.MakeDir("data");
    struct Case {
        const char* tool; // the body of xfconf-query; "" for none installed
        int timeoutMs;
        const char* says;
    };
    for (const auto& [tool, timeoutMs, says] :
         {Case{"", 60000, "xfconf-query tool is not installed"},
          Case{"#!/bin/sh\nexec sleep 30\n", 200, "did not finish: no answer within 0.2 s"},
          Case{"#!/bin/sh\necho 'Property cannot be written' >&2\nexit 1\n", 60000, "Property cannot be written"}}) {
        // The tool is removed before each case; an empty body leaves none installed.
        QFile::remove(QString::fromStdString(dir_.Path() + "bin/xfconf-query"));
        if (*tool)
            test::WriteScript(dir_.Path() + "bin/xfconf-query", tool);
        tools_.timeoutMs = timeoutMs;
        XfceWallpaper wallpaper(data, tools_);
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture_, {}, 0, {}});
        EXPECT_FALSE(outcome.result.ok) << says;
        EXPECT_NE(outcome.result.message.find(says), std::string::npos) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1) << says;
        EXPECT_FALSE(outcome.doneInsideCall) << says;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp"))) << says;
    }
}

// The real xfconf-query and xfconfd, bus-activated on a private bus with a temporary config folder.
TEST(XfceRealTest, WritesTheBackdropThroughXfconf) {
    TempDir dir;
    ToolOptions tools;
    test::PrivateBus bus;
    if (const auto missing = test::StartXfconf(bus, dir.MakeDir("home"), &tools); !missing.empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << missing;
    const auto picture = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    // The apostrophe in the folder name checks that paths reach xfconf-query intact.
    const auto data = dir.MakeDir("it's data");

    XfceWallpaper wallpaper(data, tools, {"Virtual-1"});
    auto result = wallpaper.Apply(picture, nullptr, 0x00402010);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(wallpaper.DesktopColor(), 0x402010);
    // A second Apply with a new colour must replace the first one, as DesktopColor shows.
    result = wallpaper.Apply(picture, nullptr, 0x00ffffff);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(wallpaper.DesktopColor(), 0xffffff);

    const ToolRunner runner(tools);
    const auto query = runner.Find("xfconf-query");
    const auto shown = runner.Run(query, {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                                          QStringLiteral("/backdrop/screen0/monitorVirtual-1/workspace0/last-image")});
    // The real tool prints the value followed by a newline; the second Apply wrote wallpaper-2.
    EXPECT_EQ(shown.out, data + "wallpaper-2.bmp\n");
    const auto style = runner.Run(query, {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                                          QStringLiteral("/backdrop/screen0/monitorVirtual-1/workspace0/image-style")});
    EXPECT_EQ(style.out, "1\n");
}

// A run without a session bus (a bare terminal, cron) on an X display: xfconf-query would start a bus
// through D-Bus's X11 autolaunch, which outlives the program; it must fail and say why instead.
TEST(XfceNoBusTest, FailsSayingSoAndLaunchesNoBus) {
    test::Xvfb x;
    if (!test::Xvfb::Installed() || !x.Start())
        MURALO_SKIP_FOR_MISSING_TOOL() << "Xvfb";
    TempDir dir;
    ToolOptions tools;
    const auto home = dir.MakeDir("home");
    // With no session bus address, xfconf-query would have D-Bus autolaunch one on the Xvfb
    // display; HOME points at a temporary folder so such a launch would show up there.
    tools.environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    tools.environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.Name()));
    tools.environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    tools.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.MakeDir("run")));
    // Skips when either tool is missing from the search path.
    if (ToolRunner(tools).Find("xfconf-query").empty() || ToolRunner(tools).Find("dbus-launch").empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "xfconf-query, dbus-launch";
    const auto picture = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));

    XfceWallpaper wallpaper(dir.MakeDir("data"), tools, {"Virtual-1"});
    const auto result = wallpaper.Apply(picture, nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("no session bus"), std::string::npos) << result.message;
    // An autolaunched bus writes its address below HOME.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home + "/.dbus/session-bus")))
        << "a session bus was launched for the tool";
}

// xfdesktop makes a workspace's settings when it first shows it, after the change: that workspace gets
// the picture of its monitor too, once xfdesktop has written its own keys.
TEST(XfceRealTest, AWorkspaceXfdesktopMakesAfterTheChangeGetsThePicture) {
    TempDir dir;
    ToolOptions tools;
    test::PrivateBus bus;
    if (const auto missing = test::StartXfconf(bus, dir.MakeDir("home"), &tools); !missing.empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << missing;
    const ToolRunner runner(tools);
    const auto query = runner.Find("xfconf-query");
    const auto property = [&](const std::string& name) {
        return runner
            .Run(query, {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                         QString::fromStdString(name)})
            .out;
    };
    // Creates a workspace's keys the way xfdesktop would (-n with a type), with a stock picture
    // and style 5.
    const auto xfdesktopMakes = [&](const std::string& folder) {
        for (const auto& [key, type, value] : {std::tuple{"last-image", "string", "/usr/share/backgrounds/stock.svg"},
                                               std::tuple{"image-style", "int", "5"}}) {
            const auto made =
                runner.Run(query, {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                                   QString::fromStdString(folder + key), QStringLiteral("-n"), QStringLiteral("-t"),
                                   QLatin1String(type), QStringLiteral("-s"), QLatin1String(value)});
            ASSERT_TRUE(made.Succeeded()) << made.err;
        }
    };
    const std::string virtual1 = "/backdrop/screen0/monitorVirtual-1/workspace";
    xfdesktopMakes(virtual1 + "0/");
    const auto picture = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(40, 20).save(QString::fromStdString(picture), "BMP"));
    const auto data = dir.MakeDir("data");
    const QImage pixels = test::CornerPicture(40, 20);
    const std::vector<Monitor> two = {MonitorAt("Virtual-1", QRect(0, 0, 20, 20)),
                                      MonitorAt("Virtual-2", QRect(20, 0, 20, 20))};

    XfceWallpaper wallpaper(data, tools);
    const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture, pixels, 0x00402010, two});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
    const auto shown = property(virtual1 + "0/last-image");
    ASSERT_NE(shown, "/usr/share/backgrounds/stock.svg\n");
    const auto shownOnSecond = property("/backdrop/screen0/monitorVirtual-2/workspace0/last-image");
    // The two monitors show different parts, so each has its own file name.
    ASSERT_NE(shownOnSecond, shown);

    xfdesktopMakes(virtual1 + "3/");
    xfdesktopMakes("/backdrop/screen0/monitorVirtual-2/workspace1/");
    xfdesktopMakes("/backdrop/screen0/monitorVGA-1/workspace1/"); // a monitor not plugged in
    // qWaitFor keeps the event loop running while it polls, and the backend's later writes need
    // that loop; the limit is 20 s.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return property(virtual1 + "3/last-image") == shown &&
                   property("/backdrop/screen0/monitorVirtual-2/workspace1/last-image") == shownOnSecond;
        },
        20000))
        << property(virtual1 + "3/last-image");
    EXPECT_EQ(property(virtual1 + "3/image-style"), "1\n");
    // The real tool prints an array with this header, one element per line.
    EXPECT_EQ(property(virtual1 + "3/rgba1"),
              "Value is an array with 4 items:\n\n0.062745\n0.125490\n0.250980\n1.000000\n");
    EXPECT_EQ(property("/backdrop/screen0/monitorVGA-1/workspace1/last-image"), "/usr/share/backgrounds/stock.svg\n");
}

// With an empty search path the failure names the tool, and DesktopColor is -1 because nothing can
// be read.
TEST(XfceMissingToolTest, ApplyFailsAndSaysWhichTool) {
    TempDir dir;
    ToolOptions tools;
    tools.searchPath = {dir.MakeDir("empty-bin")};
    XfceWallpaper wallpaper(dir.Path(), tools);
    const auto result = wallpaper.Apply(dir.File("Wallpaper.bmp"), nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("xfconf-query"), std::string::npos) << result.message;
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

// swaybg's place is taken by a script that records its arguments and then waits to be ended.
class SwaybgTest : public ::testing::Test {
protected:
    // The script appends "pid arguments" to the record file; exec sleep keeps the same pid, so the
    // recorded pid is the live process.
    void SetUp() override {
        // With SWAYBG_FAIL set it ends at once, as swaybg does without a compositor to talk to.
        test::WriteScript(dir_.MakeDir("bin") + "swaybg", "#!/bin/sh\necho \"$$ $*\" >> \"$SWAYBG_RECORD\"\n"
                                                          "if [ -n \"$SWAYBG_FAIL\" ]; then\n"
                                                          "  echo 'failed to connect to the compositor' >&2; exit 1\n"
                                                          "fi\nexec sleep 600\n");
        tools_.searchPath = {dir_.Path() + "bin"};
        tools_.environment.insert(QStringLiteral("SWAYBG_RECORD"), QString::fromStdString(dir_.File("record")));
        runtime_ = dir_.MakeDir("runtime");
        // Drops the trailing slash MakeDir leaves, so paths below join with an explicit "/".
        runtime_.pop_back();
    }

    // A pid whose ProcessStartTime is 0 no longer exists and is skipped; each one still running is
    // killed.
    void TearDown() override {
        for (const auto& line : QString::fromStdString(ReadText(dir_.File("record"))).split(QLatin1Char('\n'))) {
            const long long pid = line.section(QLatin1Char(' '), 0, 0).toLongLong();
            if (pid > 0 && ProcessStartTime(pid) != 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    // True while the process exists and has not ended (a zombie nobody reaps has ended).
    static bool Running(long long pid) {
        // The process name in /proc/<pid>/stat can contain ')', so the last ')' is searched for;
        // the state letter sits two characters after it.
        const auto stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
    }

    // Waits until the process is gone (or a zombie nobody reaps); true if it went.
    static bool Ends(long long pid) {
        // Polls up to 1000 times at 5 ms, about 5 s. A missing stat file or a zombie counts as
        // ended.
        for (int i = 0; i < 1000; ++i) {
            const auto stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            if (stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    QStringList RecordLines() const {
        return QString::fromStdString(ReadText(dir_.File("record"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // swaybg may start a moment after Apply returned; wait for its record line.
    QStringList WaitForRecords(int count) const {
        // Waits up to about 5 s for the given number of lines.
        for (int i = 0; i < 1000 && RecordLines().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return RecordLines();
    }

    TempDir dir_;
    ToolOptions tools_;
    std::string runtime_;
};

// The colour 0x00402010 is BGR, so swaybg is given #102040 in RGB order; the picture is written as
// PNG and shown on every output ("-o *").
TEST_F(SwaybgTest, NewSwaybgShowsAPngThenThePreviousOneEnds) {
    const auto data = dir_.MakeDir("data");
    SwaybgWallpaper wallpaper(data, tools_, runtime_);
    const QImage picture = test::CornerPicture(6, 4);
    auto result = wallpaper.Apply(dir_.File("unused.bmp"), &picture, 0x00402010);
    ASSERT_TRUE(result.ok) << result.message;
    auto lines = WaitForRecords(1);
    ASSERT_EQ(lines.size(), 1);
    const long long first = lines[0].section(QLatin1Char(' '), 0, 0).toLongLong();
    EXPECT_EQ(lines[0].section(QLatin1Char(' '), 1).toStdString(),
              "-o * -i " + data + "wallpaper-1.png -m center -c #102040");
    EXPECT_EQ(QImage(QString::fromStdString(data + "wallpaper-1.png")).convertToFormat(QImage::Format_RGB32), picture);

    result = wallpaper.Apply(dir_.File("unused.bmp"), &picture, 0);
    ASSERT_TRUE(result.ok) << result.message;
    lines = WaitForRecords(2);
    ASSERT_EQ(lines.size(), 2);
    const long long second = lines[1].section(QLatin1Char(' '), 0, 0).toLongLong();
    // Once the second swaybg has started, the first one has to end.
    EXPECT_TRUE(Ends(first)) << "the older swaybg stays on top and must go";
    EXPECT_NE(ProcessStartTime(second), 0u);
    // The pid file names the swaybg that now runs.
    EXPECT_NE(ReadText(runtime_ + "/swaybg.pid").find(std::to_string(second)), std::string::npos);
    // This backend reports 0 for the desktop colour even after a colour was applied.
    EXPECT_EQ(wallpaper.DesktopColor(), 0);
}

// A start that fails must report the tool's stderr and leave the running swaybg, its pid file and
// its picture as they were.
TEST_F(SwaybgTest, FailedStartIsReportedAndTheWorkingSwaybgStays) {
    const auto data = dir_.MakeDir("data");
    const QImage picture = test::CornerPicture(6, 4);
    ASSERT_TRUE(SwaybgWallpaper(data, tools_, runtime_).Apply("", &picture, 0).ok);
    const auto working = WaitForRecords(1)[0].section(QLatin1Char(' '), 0, 0).toLongLong();
    const auto pidFile = ReadText(runtime_ + "/swaybg.pid");

    auto failing = tools_;
    failing.environment.insert(QStringLiteral("SWAYBG_FAIL"), QStringLiteral("1"));
    const auto result = SwaybgWallpaper(data, failing, runtime_).Apply("", &picture, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("failed to connect to the compositor"), std::string::npos) << result.message;
    ASSERT_EQ(WaitForRecords(2).size(), 2);
    EXPECT_TRUE(Running(working)) << "the working swaybg must stay";
    EXPECT_EQ(ReadText(runtime_ + "/swaybg.pid"), pidFile);
    // The failed attempt's picture file is removed again.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-2.png"))) << "the unused name is withdrawn";
}

TEST_F(SwaybgTest, ARecordedPidThatIsNowAnotherProcessIsLeftAlone) {
    // Our own pid with a start time that is not ours: a reused pid.
    test::WriteScript(runtime_ + "/swaybg.pid", std::to_string(::getpid()) + " 1\n");
    SwaybgWallpaper wallpaper(dir_.MakeDir("data"), tools_, runtime_);
    const QImage picture = test::CornerPicture(6, 4);
    ASSERT_TRUE(wallpaper.Apply("", &picture, 0).ok);
    WaitForRecords(1);
    SUCCEED() << "still alive";
}

// The hand-over as the program makes it: swaybg's start is looked at while the event loop keeps turning, and
// the result, good or bad, arrives once through it.
TEST_F(SwaybgTest, TheStartIsLookedAtWhileTheEventLoopTurns) {
    const auto data = dir_.MakeDir("data");
    const QImage picture = test::CornerPicture(6, 4);
    // The same folder serves both rounds: the good round writes wallpaper-1.png, and the failing
    // round's wallpaper-2.png must be gone afterwards.
    for (const bool fails : {false, true}) {
        auto tools = tools_;
        if (fails)
            tools.environment.insert(QStringLiteral("SWAYBG_FAIL"), QStringLiteral("1"));
        SwaybgWallpaper wallpaper(data, tools, runtime_);
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {"", picture, 0x00402010, {}});
        EXPECT_EQ(outcome.result.ok, !fails) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
        // The turn count is checked only on success, when a running swaybg has to be watched for a
        // while; a failing one exits at once.
        if (!fails)
            EXPECT_GE(outcome.turnsBeforeDone, 3) << "the event loop stood still during the start wait";
        else
            EXPECT_NE(outcome.result.message.find("failed to connect to the compositor"), std::string::npos)
                << outcome.result.message;
    }
    EXPECT_EQ(QImage(QString::fromStdString(data + "wallpaper-1.png")).convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-2.png"))) << "the unused name is withdrawn";
}

// With an empty search path the failure names swaybg.
TEST(SwaybgMissingToolTest, ApplyFailsAndSaysWhichProgram) {
    TempDir dir;
    ToolOptions tools;
    tools.searchPath = {dir.MakeDir("empty-bin")};
    SwaybgWallpaper wallpaper(dir.Path(), tools, dir.Path());
    const QImage picture = test::CornerPicture(6, 4);
    const auto result = wallpaper.Apply("", &picture, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("swaybg"), std::string::npos) << result.message;
}

// A task that has already ended when its continuation is attached: the continuation still comes later, through
// the event loop, and never once its context is gone.
TEST(LaterTest, AnEndedTasksResultStillComesThroughTheEventLoop) {
    // Both futures are ready before Later is called, yet neither continuation may run inside the
    // call; they run on the next event-loop pass, and not at all once the context object has been
    // deleted.
    for (const bool contextStays : {true, false}) {
        auto context = std::make_unique<QObject>();
        std::vector<int> values;
        int voids = 0;
        Later(QtFuture::makeReadyFuture(7), context.get(), [&](int value) { values.push_back(value); });
        Later(QtFuture::makeReadyFuture(), context.get(), [&] { ++voids; });
        EXPECT_TRUE(values.empty());
        EXPECT_EQ(voids, 0);
        if (!contextStays)
            context.reset();
        QTest::qWait(0);
        EXPECT_EQ(values, contextStays ? std::vector<int>{7} : std::vector<int>{});
        EXPECT_EQ(voids, contextStays ? 1 : 0);
    }
}

// Apply fails while the file is missing and succeeds once it exists, naming the path; DesktopColor
// is 0.
TEST(FileWallpaperTest, ReportsWhereThePictureIs) {
    TempDir dir;
    const auto file = dir.File("Wallpaper.bmp");
    FileWallpaper wallpaper;
    EXPECT_FALSE(wallpaper.Apply(file, nullptr, 0).ok) << "nothing written yet";
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(file), "BMP"));
    const auto result = wallpaper.Apply(file, nullptr, 0);
    EXPECT_TRUE(result.ok);
    EXPECT_NE(result.message.find(file), std::string::npos) << result.message;
    EXPECT_EQ(wallpaper.DesktopColor(), 0);
}

// Several monitors still leave just the one picture in the folder, with no per-monitor parts.
TEST(FileWallpaperTest, SeveralMonitorsShareTheOnePicture) {
    TempDir dir;
    const auto file = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(8, 4).save(QString::fromStdString(file), "BMP"));
    const auto result = FileWallpaper().ApplyMonitors(
        file, nullptr, 0, {MonitorAt("A", QRect(0, 0, 4, 4)), MonitorAt("B", QRect(4, 0, 4, 4))});
    EXPECT_TRUE(result.ok);
    EXPECT_NE(result.message.find(file), std::string::npos) << result.message;
    EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files).size(), 1) << "nothing else is written";
}

TEST(FileWallpaperTest, TheHandOverArrivesOnceThroughTheEventLoop) {
    TempDir dir;
    const auto file = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(file), "BMP"));
    // No desktop name with an existing file succeeds; a missing file fails; a named desktop (here
    // COSMIC) fails too, because the file is only a fallback. Every message names the picture.
    for (const auto& [desktop, picture, works] :
         {std::tuple{"", file, true}, std::tuple{"", dir.File("none.bmp"), false}, std::tuple{"COSMIC", file, false}}) {
        FileWallpaper wallpaper(desktop);
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture, {}, 0, {}});
        EXPECT_EQ(outcome.result.ok, works) << outcome.result.message;
        EXPECT_NE(outcome.result.message.find(picture), std::string::npos) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
    }
}

TEST(FileWallpaperTest, AFallbackSaysTheWallpaperWasNotSet) {
    TempDir dir;
    const auto file = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(file), "BMP"));
    // The message names both the desktop and the picture, so the user still learns where the
    // picture is.
    FileWallpaper wallpaper("COSMIC");
    const auto result = wallpaper.Apply(file, nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("COSMIC"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(file), std::string::npos) << "the picture is still there: " << result.message;
}

TEST(FactoryTest, FileBackendIsAFailureOnlyWhenNotForced) {
    TempDir dir;
    const auto file = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(file), "BMP"));
    // Wayland with COSMIC and no sway or Hyprland variables is detected as "file". Only when
    // MURALO_DESKTOP forces "file" does Apply succeed.
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "COSMIC");
    test::ScopedEnv sway("SWAYSOCK", std::nullopt);
    test::ScopedEnv hyprland("HYPRLAND_INSTANCE_SIGNATURE", std::nullopt);
    for (const auto& forced : {std::optional<std::string>(), std::optional<std::string>("file")}) {
        test::ScopedEnv force("MURALO_DESKTOP", forced);
        const auto backend = DetectBackend(SessionInfo::FromEnvironment());
        ASSERT_EQ(backend, "file");
        const auto result = CreateDesktopWallpaper(backend, dir.Path())->Apply(file, nullptr, 0);
        EXPECT_EQ(result.ok, forced.has_value()) << result.message;
    }
}

TEST(FactoryTest, EveryDetectedNameHasABackendOfThatName) {
    TempDir dir;
    // Every name detection can return must have a wallpaper backend reporting that name and a
    // screen.
    for (const std::string name : {"x11", "gnome", "cinnamon", "mate", "kde", "xfce", "wlroots", "file"}) {
        const auto wallpaper = CreateDesktopWallpaper(name, dir.Path());
        ASSERT_NE(wallpaper, nullptr) << name;
        EXPECT_EQ(wallpaper->Name(), name);
        EXPECT_NE(CreateScreen(name), nullptr) << name;
    }
    // Names without a backend give null.
    EXPECT_EQ(CreateDesktopWallpaper("windows", dir.Path()), nullptr);
    EXPECT_EQ(CreateDesktopWallpaper("fake", dir.Path()), nullptr) << "the fake desktop is for tests only";
}

TEST(FactoryTest, QtScreenIsThePrimaryScreenInPhysicalPixels) {
    // "gnome" gets the Qt-based screen: its size must be non-empty and its work area must lie
    // inside it.
    const auto screen = CreateScreen("gnome");
    const QSize size = screen->Size();
    EXPECT_FALSE(size.isEmpty());
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(screen->WorkArea()));
}

TEST(FakeDesktopTest, RecordsCallsAndAnswersAsTold) {
    // The fake returns what it was told and records every call, including its arguments and the
    // pixels it was given.
    FakeDesktopWallpaper fake;
    fake.desktopColor = -1;
    fake.applyResult = {false, "refused"};
    const QImage picture = test::CornerPicture(3, 2);
    const auto result = fake.Apply("/p/Wallpaper.bmp", &picture, 0x123456);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "refused");
    EXPECT_EQ(fake.DesktopColor(), -1);
    ASSERT_EQ(fake.applyCalls.size(), 1u);
    EXPECT_EQ(fake.applyCalls[0].pictureFile, "/p/Wallpaper.bmp");
    EXPECT_TRUE(fake.applyCalls[0].hadPixels);
    EXPECT_EQ(fake.applyCalls[0].pixels, picture);
    EXPECT_EQ(fake.applyCalls[0].fillColorBGR, 0x123456u);
    EXPECT_EQ(fake.desktopColorCalls, 1);

    // FakeScreen returns the size set on it and counts the calls.
    FakeScreen screen;
    screen.size = QSize(800, 600);
    EXPECT_EQ(screen.Size(), QSize(800, 600));
    EXPECT_EQ(screen.sizeCalls, 1);
}

} // namespace
} // namespace muralo::platform
