#include "CoreFixture.h"

#include <QRect>

namespace muralo::testing {
namespace {

// Two monitors side by side: a landscape one under a 8-row top panel and a portrait one to its right.
class MonitorsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        platform::Monitor left;
        left.connector = "LEFT";
        left.geometry = QRect(0, 0, 64, 48);
        left.workArea = QRect(0, 8, 64, 40);
        left.primary = true;
        platform::Monitor right;
        right.connector = "RIGHT";
        right.geometry = QRect(64, 0, 32, 48);
        right.workArea = right.geometry;
        screen.monitors = {left, right};
        screen.size = QSize(96, 48);
        screen.workArea = QRect(0, 0, 96, 48);
    }

    // A core whose background colour is a fixed user colour (0x00BBGGRR 0x00302010).
    Core& Start(const std::string& monitorMode) {
        WriteText(dir / "muralo.ini",
                  "[main]\r\nBColorMode=1\r\nBColorUser=3153936\r\nMonitorMode=" + monitorMode + "\r\n");
        Core& k = MakeCore();
        k.applier().SetPluginRunner([this, &k](QImage&, TCommandQueue&, const std::string& path) {
            seen.push_back({path, k.applier().ScreenSize()});
        });
        return k;
    }

    const platform::FakeDesktopWallpaper::ApplyCall& LastApply() const { return desktop.applyCalls.back(); }

    struct Seen {
        std::string path;
        QSize screen;
    };
    std::vector<Seen> seen; // what the plug-ins were shown, with the screen they were told of
    static constexpr QRgb kBack = qRgb(0x10, 0x20, 0x30);
};

// Every pixel of the monitor's rectangle is the colour except the picture's rectangle at `at`.
void ExpectPictureAt(const QImage& shown, const QRect& monitor, const QRect& at, QRgb colour, QRgb back) {
    for (int y = monitor.top(); y <= monitor.bottom(); ++y)
        for (int x = monitor.left(); x <= monitor.right(); ++x)
            ASSERT_EQ(shown.pixel(x, y), at.contains(x, y) ? colour : back) << x << "," << y;
}

TEST_F(MonitorsTest, SamePictureIsLaidOutForEachMonitorsSizeAndWorkArea) {
    const std::string red = Picture("red.bmp", qRgb(255, 0, 0), QSize(20, 10));
    Core& k = Start("pSameOnEveryMonitor");
    ASSERT_EQ(Change(k.applier(), red, wsCenter, true).error, "");
    ASSERT_EQ(desktop.applyCalls.size(), 1u);
    const auto& call = LastApply();
    ASSERT_EQ(call.monitors.size(), 2u);
    EXPECT_EQ(call.monitors[0].geometry, QRect(0, 0, 64, 48));
    EXPECT_EQ(call.monitors[1].geometry, QRect(64, 0, 32, 48));
    ASSERT_EQ(call.pixels.size(), QSize(96, 48));
    // Centred in the left monitor's work area below the panel, and in the whole right monitor.
    ExpectPictureAt(call.pixels, QRect(0, 0, 64, 48), QRect(22, 23, 20, 10), qRgb(255, 0, 0), kBack);
    ExpectPictureAt(call.pixels, QRect(64, 0, 32, 48), QRect(70, 19, 20, 10), qRgb(255, 0, 0), kBack);
    // The plug-ins saw the picture once, with the primary monitor as the screen.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].screen, QSize(64, 48));
    EXPECT_EQ(QImage(QString::fromStdString(home + "Wallpaper.bmp")).size(), QSize(96, 48));
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), red);
}

TEST_F(MonitorsTest, OnePictureAcrossAllMonitorsIsLaidOutOnTheWholeDesktop) {
    const std::string red = Picture("red.bmp", qRgb(255, 0, 0), QSize(20, 10));
    Core& k = Start("pAcrossMonitors");
    ASSERT_EQ(Change(k.applier(), red, wsCenter, true).error, "");
    const auto& call = LastApply();
    ASSERT_EQ(call.monitors.size(), 2u);
    ExpectPictureAt(call.pixels, QRect(0, 0, 96, 48), QRect(38, 19, 20, 10), qRgb(255, 0, 0), kBack);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].screen, QSize(96, 48));

    // Where the screen is only the primary monitor (Qt's view on Wayland), the desktop is the monitors' rectangle.
    screen.size = QSize(64, 48);
    screen.workArea = QRect(0, 8, 64, 40);
    ASSERT_EQ(Change(k.applier(), red, wsCenter, true).error, "");
    ASSERT_EQ(LastApply().pixels.size(), QSize(96, 48));
    ExpectPictureAt(LastApply().pixels, QRect(0, 0, 96, 48), QRect(38, 19, 20, 10), qRgb(255, 0, 0), kBack);
    EXPECT_EQ(seen.back().screen, QSize(96, 48));
}

TEST_F(MonitorsTest, EachMonitorShowsItsOwnPictureAndKeepsItUntilTheNextDraw) {
    const std::string red = Picture("red.bmp", qRgb(255, 0, 0), QSize(20, 10));
    const std::string blue = Picture("blue.bmp", qRgb(0, 0, 255), QSize(10, 10));
    const std::string green = Picture("green.bmp", qRgb(0, 255, 0), QSize(20, 10));
    Core& k = Start("pOnePerMonitor");
    int draws = 0;
    k.applier().SetPoolDraw([&] {
        ++draws;
        return blue;
    });

    // A change of the schedule: the other monitor draws from the pool.
    ASSERT_EQ(Change(k.applier(), red, wsCenter, true, WallpaperApplier::OtherMonitors::Draw).error, "");
    EXPECT_EQ(draws, 1);
    ExpectPictureAt(LastApply().pixels, QRect(0, 0, 64, 48), QRect(22, 23, 20, 10), qRgb(255, 0, 0), kBack);
    ExpectPictureAt(LastApply().pixels, QRect(64, 0, 32, 48), QRect(75, 19, 10, 10), qRgb(0, 0, 255), kBack);
    ASSERT_EQ(seen.size(), 2u); // each picture once, each with its own monitor as the screen
    EXPECT_EQ(seen[0].path, red);
    EXPECT_EQ(seen[0].screen, QSize(64, 48));
    EXPECT_EQ(seen[1].path, blue);
    EXPECT_EQ(seen[1].screen, QSize(32, 48));
    EXPECT_NE(Ini().find("[monitors]\r\nLEFT=" + red + "\r\nRIGHT=" + blue + "\r\n"), std::string::npos) << Ini();

    // A picture the user chose goes to the primary monitor; the other keeps its own, the history follows the primary.
    ASSERT_EQ(Change(k.applier(), green, wsCenter, true).error, "");
    EXPECT_EQ(draws, 1);
    ExpectPictureAt(LastApply().pixels, QRect(0, 0, 64, 48), QRect(22, 23, 20, 10), qRgb(0, 255, 0), kBack);
    ExpectPictureAt(LastApply().pixels, QRect(64, 0, 32, 48), QRect(75, 19, 10, 10), qRgb(0, 0, 255), kBack);
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), green);

    // A new monitor layout lays the same pictures out again and draws nothing.
    screen.monitors[1].geometry = QRect(64, 0, 40, 48);
    screen.monitors[1].workArea = screen.monitors[1].geometry;
    k.RedrawWallpaper();
    Settle(k);
    EXPECT_EQ(draws, 1);
    ASSERT_EQ(LastApply().pixels.size(), QSize(104, 48));
    ExpectPictureAt(LastApply().pixels, QRect(64, 0, 40, 48), QRect(79, 19, 10, 10), qRgb(0, 0, 255), kBack);

    // The other monitor's picture is gone: it shows the primary's until the next draw.
    std::filesystem::remove(blue);
    ASSERT_EQ(Change(k.applier(), red, wsCenter, false).error, "");
    ExpectPictureAt(LastApply().pixels, QRect(64, 0, 40, 48), QRect(74, 19, 20, 10), qRgb(255, 0, 0), kBack);
}

TEST_F(MonitorsTest, AnotherMonitorsDamagedPictureGivesWayToThePrimarysPicture) {
    const std::string red = Picture("red.bmp", qRgb(255, 0, 0), QSize(20, 10));
    WriteText(dir / "bad.bmp", "BM this is not a bitmap at all");
    Core& k = Start("pOnePerMonitor");
    k.applier().SetPoolDraw([this] { return home + "bad.bmp"; });
    ASSERT_EQ(Change(k.applier(), red, wsCenter, true, WallpaperApplier::OtherMonitors::Draw).error, "");
    ExpectPictureAt(LastApply().pixels, QRect(64, 0, 32, 48), QRect(70, 19, 20, 10), qRgb(255, 0, 0), kBack);
    EXPECT_NE(Ini().find("RIGHT=" + red + "\r\n"), std::string::npos) << Ini();
}

TEST_F(MonitorsTest, OneMonitorIsHandedOverAsOneScreen) {
    screen.monitors.resize(1);
    screen.size = QSize(64, 48);
    const std::string red = Picture("red.bmp", qRgb(255, 0, 0), QSize(20, 10));
    for (const char* mode : {"pSameOnEveryMonitor", "pOnePerMonitor", "pAcrossMonitors"}) {
        SCOPED_TRACE(mode);
        desktop.applyCalls.clear();
        Core& k = Start(mode);
        ASSERT_EQ(Change(k.applier(), red, wsCenter, true).error, "");
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        EXPECT_TRUE(LastApply().monitors.empty());
        EXPECT_EQ(LastApply().pixels.size(), QSize(64, 48));
    }
}

TEST_F(MonitorsTest, TheChoiceIsKeptAndAnUnknownOneKeepsTheDefault) {
    Core& k = Start("pSideways");
    EXPECT_EQ(k.options().MonitorMode, "pSameOnEveryMonitor");
    EXPECT_TRUE(LogHas("MonitorMode: unknown item \"pSideways\", keeping pSameOnEveryMonitor"));
    k.settings().SetMonitorMode("pAcrossMonitors");
    k.settings().SetMonitorMode("pNowhere");
    EXPECT_EQ(k.options().MonitorMode, "pAcrossMonitors");
    EXPECT_NE(Ini().find("MonitorMode=pAcrossMonitors"), std::string::npos);
}

} // namespace
} // namespace muralo::testing
