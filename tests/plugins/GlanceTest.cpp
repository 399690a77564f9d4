/*
 * Tests the Glance plugin: the mapping from slider positions to transparency menu items, the
 * window placement helpers, and a GlanceCore, GlanceWindow and TFormGlanceMain working together.
 * The fixture builds those three over a temporary home folder. It hands them injected services
 * whose tick counter, screen rectangles and system-move counter are fixture fields the tests
 * change between calls. Tests write muralo.ini or Wallpaper.bmp, call Activate, and then check
 * geometry, opacity, the keys written back and the read and load counters. Wallpaper reads finish
 * in the background, so tests run the event loop until a counter moves.
 */
#include "imaging/ImageIO.h"
#include "plugins/glance/GlanceForms.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace muralo::glance {
namespace {

namespace fs = std::filesystem;

TEST(GlanceMenu, TransparencyItemForEachSliderPosition) {
    // Each item covers 25 positions down from its own: 255 to 226 is item 0, 225 to 201 is item 1,
    // and so on down to 50 to 21 for item 8; 20 and below, and 256, match no item and give -1.
    const std::pair<int, int> cases[] = {
        {255, 0}, {226, 0}, {225, 1}, {210, 1}, {201, 1}, {200, 2}, {176, 2}, {175, 3}, {151, 3}, {150, 4}, {126, 4},
        {125, 5}, {101, 5}, {100, 6}, {76, 6},  {75, 7},  {51, 7},  {50, 8},  {21, 8},  {20, -1}, {0, -1},  {256, -1},
    };
    for (const auto& [p, item] : cases)
        EXPECT_EQ(TransparencyItemFor(p), item) << "position " << p;
}

TEST(GlanceMenu, CaptionsAndPositions) {
    // The loop runs over kTransparencyItems.size(), so these nine-entry arrays must be at least
    // that long.
    const char* captions[] = {"Visible", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%"};
    const int positions[] = {255, 225, 200, 175, 150, 125, 100, 75, 50};
    for (std::size_t i = 0; i < kTransparencyItems.size(); ++i) {
        EXPECT_STREQ(kTransparencyItems[i].caption, captions[i]);
        EXPECT_EQ(kTransparencyItems[i].position, positions[i]);
    }
}

TEST(GlanceWindow, ScreenAspectHeightTruncates) {
    // The height is three quarters of the width, truncated: 356 * 3 = 1068, and 1068 / 4 = 267; 1
    // gives 0.
    const std::pair<int, int> cases[] = {{400, 300}, {320, 240}, {356, 267}, {1, 0}, {4, 3}, {1920, 1440}};
    for (const auto& [w, h] : cases)
        EXPECT_EQ(ScreenAspectHeight(w), h) << w;
}

TEST(GlanceWindow, BringOnScreenTable) {
    // A place is kept when at least 40 by 40 pixels of it lie on one screen. At -280,-200 exactly
    // 40 by 40 show, and at -281 only 39 columns do. Otherwise the window goes to the primary's
    // top right (1280 - 320 = 960, 0), or to the whole primary when it is larger than it.
    const QRect primary(0, 0, 1280, 800);
    const std::vector<QRect> screens{primary, QRect(1280, 0, 1024, 768)};
    struct Case {
        const char* what;
        QRect place, expected;
    };
    const Case cases[] = {
        {"inside", {100, 100, 320, 240}, {100, 100, 320, 240}},
        {"on the second screen", {1500, 100, 320, 240}, {1500, 100, 320, 240}},
        {"mostly off but 40x40 seen", {-280, -200, 320, 240}, {-280, -200, 320, 240}},
        {"only 39 pixels seen", {-281, 100, 320, 240}, {960, 0, 320, 240}},
        {"far away", {5000, 5000, 320, 240}, {960, 0, 320, 240}},
        {"below the shorter second screen", {1500, 790, 320, 240}, {960, 0, 320, 240}},
        {"larger than the screen", {9000, 0, 2000, 900}, {0, 0, 1280, 800}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BringOnScreen(c.place, screens, primary), c.expected) << c.what;
}

class Glance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path().toStdString() + "/";
    }
    // The logic, its window and the settings page over them, as the module makes them with widgets.
    GlanceWindow& Make() {
        page.reset();
        window.reset();
        core = std::make_unique<GlanceCore>(home, Services());
        window = std::make_unique<GlanceWindow>(*core);
        page = std::make_unique<TFormGlanceMain>(*window, *core);
        return *window;
    }
    // The lambdas capture this and read the fields when called, so a test can change tick or the
    // screens between calls. The move service counts each drag and reports success.
    GlanceServices Services() {
        GlanceServices s;
        s.tick = [this] { return tick; };
        s.primaryScreen = [this] { return primary; };
        s.primaryWorkArea = [this] { return workArea; };
        s.screens = [this] { return screens; };
        s.startSystemMove = [this](QWidget*) {
            ++moves;
            return true;
        };
        return s;
    }
    void WriteIni(const std::string& text) { std::ofstream(home + "muralo.ini") << text; }
    // "?" marks a key that was never written.
    std::string Key(const char* key) { return TIniFile(home + "muralo.ini").ReadString("Glance Plugin", key, "?"); }
    void Wallpaper(QRgb colour) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        SaveImage(home + "Wallpaper.bmp", picture, false);
    }
    // Runs the event loop until the condition holds (bounded); the folder watch reports through it.
    bool Until(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    }

    QTemporaryDir dir;
    std::string home;
    std::uint32_t tick = 5000;
    QRect primary{0, 0, 1280, 800};
    QRect workArea = primary;
    std::vector<QRect> screens{primary};
    int moves = 0;
    std::unique_ptr<GlanceCore> core;
    std::unique_ptr<GlanceWindow> window;
    std::unique_ptr<TFormGlanceMain> page;
};

TEST_F(Glance, FirstStartStandsAtTheTopRightHiddenAndWritesNothing) {
    auto& f = Make();
    f.Activate();
    // The default is 320 by 240 at the top right of the work area: 1280 - 320 = 960.
    EXPECT_EQ(f.Show->geometry(), QRect(960, 0, 320, 240));
    EXPECT_FALSE(f.Show->isVisible());
    // The default blend is 200, and the opacity is that over 255.
    EXPECT_EQ(page->tbTransp->value(), 200);
    EXPECT_EQ(page->tbTransp->minimum(), 20);
    EXPECT_EQ(page->tbTransp->maximum(), 255);
    EXPECT_NEAR(f.Show->windowOpacity(), 200 / 255.0, 0.01);
    EXPECT_FALSE(fs::exists(home + "muralo.ini"));
}

TEST_F(Glance, FirstStartStandsInsideThePrimaryScreensWorkArea) {
    struct Case {
        const char* what;
        QRect primary, workArea;
        std::vector<QRect> others;
        QRect expected;
    } cases[] = {
        {"a screen left of the primary one",
         {1920, 0, 1280, 800},
         {1920, 0, 1280, 800},
         {{0, 0, 1920, 1080}},
         {2880, 0, 320, 240}},
        {"a panel at the top", {0, 0, 1280, 800}, {0, 32, 1280, 768}, {}, {960, 32, 320, 240}},
        {"a panel at the right", {0, 0, 1280, 800}, {0, 0, 1240, 800}, {}, {920, 0, 320, 240}},
        {"a primary screen below another",
         {0, 1080, 1280, 800},
         {0, 1110, 1280, 770},
         {{0, 0, 1920, 1080}},
         {960, 1110, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        primary = c.primary;
        workArea = c.workArea;
        // The primary screen is appended to the other screens, so each case sees every screen.
        screens = c.others;
        screens.push_back(c.primary);
        auto& f = Make();
        f.Activate();
        // For example, the primary at 1920 wide 1280 gives 1920 + 1280 - 320 = 2880, and a work
        // area cut to 1240 gives 920.
        EXPECT_EQ(f.Show->geometry(), c.expected);
        // The default place is not a change: nothing is written.
        f.SavePos();
        EXPECT_FALSE(fs::exists(home + "muralo.ini"));
    }
}

TEST_F(Glance, ActivateReadsItsKeysAndShowsTheWallpaperFile) {
    Wallpaper(qRgb(200, 10, 10));
    WriteIni("[Glance Plugin]\nActive=1\nBlendValue=90\nLeft=10\nTop=20\nWidth=400\nHeight=300\n");
    auto& f = Make();
    f.Activate();
    EXPECT_TRUE(page->chBActive->isChecked());
    EXPECT_TRUE(f.Show->isVisible());
    EXPECT_EQ(f.Show->geometry(), QRect(10, 20, 400, 300));
    EXPECT_NEAR(f.Show->windowOpacity(), 90 / 255.0, 0.01);
    // Read in the background; the window shows it once it is there.
    ASSERT_TRUE(Until([&] { return core->Loads() == 1; }));
    ASSERT_FALSE(f.Show->Picture.isNull());
    EXPECT_EQ(f.Show->Picture.pixel(5, 5), qRgb(200, 10, 10));
}

// A run without widgets (one that only sets a wallpaper) reads the settings, and no picture.
TEST_F(Glance, TheLogicAloneReadsTheSettingsAndNoPicture) {
    Wallpaper(qRgb(200, 10, 10));
    WriteIni("[Glance Plugin]\nActive=1\nBlendValue=90\n");
    // A core with no window: WallpaperComing must not start a read.
    GlanceCore alone(home, Services());
    alone.Activate();
    EXPECT_TRUE(alone.Settings().active);
    EXPECT_EQ(alone.Settings().blend, 90);
    alone.WallpaperComing();
    QCoreApplication::processEvents();
    EXPECT_EQ(alone.Reads(), 0);
}

TEST_F(Glance, APlaceOffEveryScreenComesBack) {
    // This place is on no screen, so the default top-right place is used.
    WriteIni("[Glance Plugin]\nLeft=-5000\nTop=3000\nWidth=320\nHeight=240\n");
    auto& f = Make();
    f.Activate();
    EXPECT_EQ(f.Show->geometry(), QRect(960, 0, 320, 240));
}

TEST_F(Glance, TransparencyItemsSetTheSliderTheOpacityAndTheKey) {
    auto& f = Make();
    f.Activate();
    // Item 3 stands at position 175. Triggering it moves the slider, sets the opacity and writes
    // BlendValue.
    f.Show->Transparency[3]->trigger(); // "30%"
    EXPECT_EQ(page->tbTransp->value(), 175);
    EXPECT_NEAR(f.Show->windowOpacity(), 175 / 255.0, 0.01);
    EXPECT_EQ(Key("BlendValue"), "175");
    f.Show->PopupMenu1Popup();
    EXPECT_TRUE(f.Show->Transparency[3]->isChecked());
    // 210 falls in item 1's range of 225 to 201. Position 20 matches no item, so the tick from 210
    // is left as it was.
    page->tbTransp->setValue(210);
    f.Show->PopupMenu1Popup();
    EXPECT_TRUE(f.Show->Transparency[1]->isChecked());
    EXPECT_FALSE(f.Show->Transparency[3]->isChecked());
    page->tbTransp->setValue(20);
    f.Show->PopupMenu1Popup();
    EXPECT_TRUE(f.Show->Transparency[1]->isChecked()); // the earlier tick stays
}

TEST_F(Glance, MenuCaptionsAndActions) {
    auto& f = Make();
    f.Activate();
    EXPECT_EQ(f.Show->Fullscreen1->text(), QStringLiteral("Full screen (double click)"));
    EXPECT_EQ(f.Show->Setscreenaspectratio1->text(), QStringLiteral("Set screen aspect ratio"));
    EXPECT_EQ(f.Show->Pluginsettings1->text(), QStringLiteral("Plugin settings"));
    EXPECT_EQ(f.Show->Disable1->text(), QStringLiteral("Disable"));
    int settings = 0;
    f.OnPluginSettings = [&] { ++settings; };
    f.Show->Pluginsettings1->trigger();
    EXPECT_EQ(settings, 1);

    // The height is taken from the width: 400 gives 300.
    f.Show->resize(400, 100);
    f.Show->Setscreenaspectratio1->trigger();
    EXPECT_EQ(f.Show->size(), QSize(400, 300));

    // The click turns Active on, which shows the window and writes the key.
    page->chBActive->click();
    EXPECT_TRUE(f.Show->isVisible());
    EXPECT_EQ(Key("Active"), "1");
    f.Show->Disable1->trigger();
    EXPECT_FALSE(page->chBActive->isChecked());
    EXPECT_FALSE(f.Show->isVisible());
    EXPECT_EQ(Key("Active"), "0");
}

TEST_F(Glance, TwoPressesWithin180MsToggleMaximised) {
    auto& f = Make();
    f.Activate();
    const QRect normal = f.Show->geometry();
    struct Step {
        std::uint32_t at;
        bool maximised;
        int moves;
    };
    // Each press is compared with the one before against a 180 ms limit. 6181 - 6000 = 181 is too
    // long, but 6361 - 6181 = 180 maximises. A lone press at 7000 does not drag, and 7100 (100 ms
    // later) restores. Unsigned subtraction across the wrap gives 0x20 - 0xFFFFFFA0 = 0x80 = 128
    // ms.
    const Step steps[] = {
        {6000, false, 1},                                // a single press drags
        {6181, false, 2},                                // 181 ms is more than 180: another drag
        {6361, true, 2},                                 // 180 ms is within: maximised
        {7000, true, 2},                                 // no drag while maximised
        {7100, false, 2},                                // restored
        {0xFFFFFFA0u, false, 3}, {0x00000020u, true, 3}, // 128 ms later, across the counter's wrap
    };
    for (const auto& s : steps) {
        tick = s.at;
        f.Show->Image1MouseDown(Qt::LeftButton);
        EXPECT_EQ(f.Show->Maximized(), s.maximised) << s.at;
        EXPECT_EQ(moves, s.moves) << s.at;
    }
    // Leaving full screen gives back the geometry from before it.
    f.Show->Fullscreen1Click();
    EXPECT_FALSE(f.Show->Maximized());
    EXPECT_EQ(f.Show->geometry(), normal);
}

TEST_F(Glance, TheDoublePressIsCountedFromTheEndOfAMove) {
    auto& f = Make();
    f.Activate();
    // A real release event is sent so that the window notes the end of the move at the given tick.
    auto release = [&](std::uint32_t at) {
        tick = at;
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(f.Show, &up);
    };
    tick = 6000;
    f.Show->Image1MouseDown(Qt::LeftButton);
    EXPECT_EQ(moves, 1);
    // The move ends 2 s later; a press 100 ms after that is the second of a double press.
    release(8000);
    tick = 8100;
    f.Show->Image1MouseDown(Qt::LeftButton);
    EXPECT_TRUE(f.Show->Maximized());
    EXPECT_EQ(moves, 1);
    // Restored by a double press; a release without a move keeps the count at the press.
    tick = 9000;
    f.Show->Image1MouseDown(Qt::LeftButton);
    tick = 9100;
    f.Show->Image1MouseDown(Qt::LeftButton);
    EXPECT_FALSE(f.Show->Maximized());
    release(9250);
    tick = 9290;
    // 9290 - 9100 = 190 ms is more than 180, so this press starts a drag.
    f.Show->Image1MouseDown(Qt::LeftButton);
    EXPECT_FALSE(f.Show->Maximized());
    EXPECT_EQ(moves, 2);
}

TEST_F(Glance, FreeSavesTheNormalPlace) {
    auto& f = Make();
    f.Activate();
    // The place set before maximising is what SavePos writes, not the maximised one.
    f.Show->setGeometry(50, 60, 300, 200);
    f.Show->Fullscreen1Click();
    ASSERT_TRUE(f.Show->Maximized());
    f.SavePos();
    EXPECT_EQ(Key("Left"), "50");
    EXPECT_EQ(Key("Top"), "60");
    EXPECT_EQ(Key("Width"), "300");
    EXPECT_EQ(Key("Height"), "200");
}

TEST_F(Glance, NothingIsSavedWithoutActivateOrAMove) {
    auto& f = Make();
    // Before Activate nothing has been read, so there is nothing to save.
    f.SavePos();
    EXPECT_FALSE(fs::exists(home + "muralo.ini"));
    f.Activate();
    f.SavePos(); // still at the default place
    EXPECT_FALSE(fs::exists(home + "muralo.ini"));
}

TEST_F(Glance, EveryNewWallpaperFileIsShownOnce) {
    Wallpaper(qRgb(10, 200, 10));
    WriteIni("[Glance Plugin]\nActive=1\n");
    auto& f = Make();
    f.Activate();
    ASSERT_TRUE(Until([&] { return core->Loads() == 1; }));
    core->CheckWallpaperFile();
    EXPECT_EQ(core->Reads(), 1); // the same file is not read again

    // The folder watch sees the program replace the file.
    EXPECT_EQ(f.Show->grab().toImage().pixel(100, 100), qRgb(10, 200, 10));
    Wallpaper(qRgb(10, 10, 200));
    ASSERT_TRUE(Until([&] { return core->Loads() == 2; }));
    EXPECT_EQ(f.Show->grab().toImage().pixel(100, 100), qRgb(10, 10, 200)); // what the window paints

    // A damaged file keeps the picture.
    std::ofstream(home + "Wallpaper.tmp") << "not a bitmap";
    fs::rename(home + "Wallpaper.tmp", home + "Wallpaper.bmp");
    const int reads = core->Reads();
    core->CheckWallpaperFile();
    ASSERT_TRUE(Until([&] { return core->Reads() > reads; }));
    // The failed decode counts as a read but not as a load, so Loads stays at 2.
    EXPECT_EQ(core->Loads(), 2);
    EXPECT_EQ(f.Show->Picture.pixel(1, 1), qRgb(10, 10, 200));
}

TEST_F(Glance, AChangeWhileHiddenIsReadWhenShown) {
    Wallpaper(qRgb(10, 200, 10));
    auto& f = Make();
    f.Activate();
    ASSERT_TRUE(Until([&] { return core->Reads() == 1; })); // read once at the start, though hidden
    const int loads = core->Loads();
    Wallpaper(qRgb(200, 200, 10));
    // While hidden, a check does not load the changed file; showing the window does.
    core->CheckWallpaperFile();
    EXPECT_EQ(core->Loads(), loads);
    page->chBActive->click();
    ASSERT_TRUE(Until([&] { return core->Loads() == loads + 1; }));
    EXPECT_EQ(f.Show->Picture.pixel(1, 1), qRgb(200, 200, 10));
}

TEST_F(Glance, TheChangeNoticeLooksAtTheFileOnTheNextTurn) {
    WriteIni("[Glance Plugin]\nActive=1\n");
    auto& f = Make();
    f.Activate();
    // With no wallpaper file there is nothing to read yet.
    EXPECT_EQ(core->Reads(), 0); // no file yet: the window stays empty
    core->WallpaperComing();
    Wallpaper(qRgb(1, 2, 3)); // written after the notice, as the program does
    ASSERT_TRUE(Until([&] { return core->Loads() == 1; }));
}

} // namespace
} // namespace muralo::glance
