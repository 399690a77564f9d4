#include "app/sources/WallpaperStorage.h"
#include "tests/core/CoreFixture.h"

#include <QTimeZone>

namespace muralo::testing {
namespace {

class ScheduleTest : public CoreFixture {
protected:
    // A pool of three pictures saved as the program's picture list.
    void ThreePictures() {
        std::string list;
        for (const char* name : {"one.bmp", "two.bmp", "three.bmp"})
            list += Picture(name) + "|0\r\n";
        WriteText(dir / "picturelist.lst", list);
    }
    void Settings(const std::string& main) { WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n" + main); }
    std::string Current() { return fs::path(core->applier().GetCurrentWallpaper()).filename().string(); }
};

TEST_F(ScheduleTest, StartupRuleTable) {
    const QDateTime last(QDate(2026, 12, 10), QTime(0, 0));
    struct {
        const char* interval;
        QDateTime now;
        bool due;
    } cases[] = {
        {"pEveryStartup", last, true},
        {"pEveryDay", last.addSecs(23 * 3600), false},
        {"pEveryDay", QDateTime(QDate(2026, 12, 11), QTime(0, 1)), true},
        {"pEvery3days", QDateTime(QDate(2026, 12, 11), QTime(23, 0)), false},
        {"pEvery3days", QDateTime(QDate(2026, 12, 12), QTime(23, 59)), false},
        {"pEvery3days", QDateTime(QDate(2026, 12, 13), QTime(0, 0)), true},
        {"pEveryWeek", QDateTime(QDate(2026, 12, 16), QTime(23, 0)), false},
        {"pEveryWeek", QDateTime(QDate(2026, 12, 17), QTime(0, 0)), true},
        {"pEvery5Sec", QDateTime(QDate(2030, 1, 1), QTime(0, 0)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeScheduler::StartupChangeDue(c.interval, last, c.now), c.due)
            << c.interval << " " << c.now.toString().toStdString();
}

TEST_F(ScheduleTest, EveryDayCountsCalendarDaysAcrossADaylightSavingNight) {
    // 29 March 2026 has 23 hours in Berlin: its midnight and the next are 23 hours apart.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QDateTime last(QDate(2026, 3, 29), QTime(0, 0), berlin);
    const QDateTime next(QDate(2026, 3, 30), QTime(0, 30), berlin);
    ASSERT_LT(last.secsTo(next), 24 * 3600);
    EXPECT_TRUE(ChangeScheduler::StartupChangeDue("pEveryDay", last, next));
}

TEST_F(ScheduleTest, PathsThatAreNotTextSurviveTheWayToTheDesktop) {
    const std::string latin1 = "caf\xe9.bmp"; // a Latin-1 name, not valid UTF-8
    std::string pic = Picture(latin1);
    WriteText(dir / "picturelist.lst", pic + "|0\r\n");
    Settings("ChangeInterval=pEvery5Sec\r\n");
    Core& k = MakeCore();
    Init(k);
    k.scheduler().Change();
    Settle(k);
    ASSERT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), pic);
}

TEST_F(ScheduleTest, ScanStoppedBeforeItsEndIsRedoneAtTheNextStart) {
    Core& k = MakeCore();
    k.pool().OnScanComplete(false);
    EXPECT_NE(Ini().find("ScanComplete=0"), std::string::npos);
    k.FormCloseQuery();
    EXPECT_NE(Ini().find("ScanComplete=0"), std::string::npos);
    EXPECT_FALSE(MakeCore().settings().ScanComplete());
}

TEST_F(ScheduleTest, SessionSaveKeepsTheProgramWorking) {
    ThreePictures();
    Settings("ChangeInterval=pEvery5Sec\r\nRandom=0\r\n");
    Core& k = MakeCore();
    Init(k);
    k.scheduler().TimChangeTimer();
    Settle(k);
    k.SaveState();
    EXPECT_NE(Ini().find("ChangeInterval=pEvery5Sec"), std::string::npos);
    EXPECT_NE(ReadText(dir / "picturelist.lst").find("one.bmp|1"), std::string::npos);
    k.scheduler().TimChangeTimer(); // a cancelled logout: the program goes on
    Settle(k);
    EXPECT_EQ(Current(), "two.bmp");
    EXPECT_EQ(ChangeTimerMs(), 5000);
}

TEST_F(ScheduleTest, EveryDayChosenAt2359ChangesAtNextDaysFirstStart) {
    ThreePictures();
    Settings("ChangeInterval=pEveryStartup\r\n");
    now = QDateTime(QDate(2026, 12, 15), QTime(23, 59));
    Core& k = MakeCore();
    k.scheduler().pEvery5SecClick("pEveryDay");
    EXPECT_EQ(ChangeTimerMs(), 86400000);
    k.FormCloseQuery();

    now = QDateTime(QDate(2026, 12, 16), QTime(0, 1));
    desktop.applyCalls.clear();
    Init(MakeCore());
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_TRUE(LogHas("start changed")) << Log();
    EXPECT_EQ(core->settings().LastChangeDate(), now);
}

TEST_F(ScheduleTest, TimerChangesDoNotMoveTheLastChangeDate) {
    ThreePictures();
    Settings("ChangeInterval=pEveryDay\r\nLastChangeDate=2026-12-16\r\n");
    Core& k = MakeCore();
    Init(k); // same day: nothing due
    EXPECT_TRUE(desktop.applyCalls.empty());
    // 30 hours of running: the timer with its one-day interval fires once.
    now = now.addSecs(30 * 3600);
    k.scheduler().TimChangeTimer();
    Settle(k);
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_EQ(k.settings().LastChangeDate().date(), QDate(2026, 12, 16));
    EXPECT_NE(Ini().find("LastChangeDate=2026-12-16"), std::string::npos);
}

TEST_F(ScheduleTest, ActiveOffStopsAutomaticChangesOnly) {
    ThreePictures();
    Settings("ChangeInterval=pEvery5Sec\r\nActive=0\r\n");
    Core& k = MakeCore();
    Init(k);
    EXPECT_EQ(ChangeTimerMs(), 5000);
    k.scheduler().TimChangeTimer();
    Settle(k);
    EXPECT_TRUE(desktop.applyCalls.empty());
    k.scheduler().pChangeClick();
    Settle(k);
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
}

TEST_F(ScheduleTest, ChoosingAnIntervalWritesTodaysDate) {
    Settings("ChangeInterval=pEveryStartup\r\n");
    Core& k = MakeCore();
    k.scheduler().pEvery5SecClick("pEveryWeek");
    EXPECT_NE(Ini().find("LastChangeDate=2026-12-16"), std::string::npos);
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_TRUE(LogHas("Change interval"));
    EXPECT_TRUE(LogHas("SetInterval:604800"));
}

TEST_F(ScheduleTest, OneByOneContinuesAcrossARestart) {
    ThreePictures();
    Settings("ChangeInterval=pEvery5Sec\r\nRandom=0\r\n");
    Core& k = MakeCore();
    Init(k);
    k.scheduler().TimChangeTimer();
    Settle(k);
    EXPECT_EQ(Current(), "one.bmp");
    k.scheduler().TimChangeTimer();
    Settle(k);
    EXPECT_EQ(Current(), "two.bmp");
    k.FormCloseQuery();

    Init(MakeCore()); // reloads picturelist.lst with its marks
    core->scheduler().TimChangeTimer();
    Settle(*core);
    EXPECT_EQ(Current(), "three.bmp");
    core->scheduler().TimChangeTimer();
    Settle(*core);
    EXPECT_EQ(Current(), "one.bmp"); // a new cycle
}

TEST_F(ScheduleTest, EveryStartupWithExitAfterChange) {
    ThreePictures();
    Settings("ChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n");
    Core& k = MakeCore();
    Init(k);
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_EQ(ExitTimerMs(), 3000);
    EXPECT_TRUE(LogHas("need close"));
    k.scheduler().timExitTimer();
    EXPECT_EQ(ui.closeRequests, 1);

    // "close=-" keeps the program running.
    Init(MakeCore("muralo close=-"));
    EXPECT_EQ(ExitTimerMs(), -1);
}

// The exit after change counts its 3 seconds from the picture on the desktop, not from the change's start; a press
// on the icon while the change runs calls it off.
TEST_F(ScheduleTest, ExitAfterChangeCountsFromThePictureOnTheDesktop) {
    ThreePictures();
    Settings("ChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n");
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "icon pressed during the change" : "left alone");
        Core& k = MakeCore();
        std::vector<int> whileShown; // the exit timer as the plug-ins saw it, mid-change
        k.applier().SetPluginRunner([&](QImage&, TCommandQueue&, const std::string&) {
            whileShown.push_back(ExitTimerMs());
            if (pressed)
                k.scheduler().StopExitTimer();
        });
        Init(k);
        EXPECT_EQ(whileShown, std::vector<int>{-1});
        EXPECT_EQ(ExitTimerMs(), pressed ? -1 : 3000);
    }
}

// With folder=, the close option counts once the folder's scan has ended and the change it found is asked for, and
// it replaces the 3 seconds of "Exit after change".
TEST_F(ScheduleTest, CloseOptionWaitsForTheFolderAndReplacesTheExitAfterChange) {
    fs::create_directories(dir / "folder");
    Picture("folder/only.bmp");
    Settings("ChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n");
    Core& k = MakeCore("muralo folder=" + home + "folder close=20");
    bool started = false;
    QObject::connect(&k, &Core::started, [&started] { started = true; });
    k.Init();
    // The scan's end comes through the event loop: nothing may count yet.
    EXPECT_EQ(ExitTimerMs(), -1);
    ASSERT_TRUE(test::WaitUntil([&] { return started && !k.applier().Busy(); }));
    EXPECT_EQ(k.StartFailure(), "");
    EXPECT_EQ(Current(), "only.bmp");
    EXPECT_EQ(ExitTimerMs(), 20000);
}

// A change of the schedule or the tray that meets pictures it cannot decode passes them over for the pool's next
// ones, at most ten pictures per change, and later cycles pass them over without trying them again.
TEST_F(ScheduleTest, PoolChangesPassOverPicturesThatCannotBeDecoded) {
    std::string list;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "bad" + std::to_string(i) + (i % 2 ? ".jpg" : ".png");
        WriteText(dir / name, "not a picture");
        list += home + name + "|0\r\n";
    }
    list += Picture("good.bmp") + "|0\r\n";
    WriteText(dir / "picturelist.lst", list);
    Settings("ChangeInterval=pEvery5Sec\r\nRandom=0\r\n");
    Core& k = MakeCore();
    Init(k);
    std::vector<WallpaperApplier::Outcome> outcomes;
    QObject::connect(&k.applier(), &WallpaperApplier::changeFinished,
                     [&outcomes](const WallpaperApplier::Outcome& o) { outcomes.push_back(o); });

    k.scheduler().TimChangeTimer(); // bad1 to bad10: the change gives up
    Settle(k);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].shown);
    EXPECT_NE(outcomes[0].error.find("after 10 tries"), std::string::npos) << outcomes[0].error;
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_EQ(Current(), "");

    k.scheduler().pChangeClick(); // bad11, bad12, then good
    Settle(k);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[1].shown);
    EXPECT_EQ(outcomes[1].path, home + "good.bmp");
    EXPECT_EQ(Current(), "good.bmp");

    const std::size_t before = Log().size();
    k.scheduler().TimChangeTimer(); // a new cycle: straight to good
    Settle(k);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[2].shown);
    EXPECT_EQ(Log().find("bad", before), std::string::npos) << Log().substr(before);
    EXPECT_EQ(desktop.applyCalls.size(), 2u);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
    EXPECT_EQ(k.settings().Ini().ReadSectionValues(History::kSection),
              (std::vector<std::string>{home + "good.bmp", home + "good.bmp"}));
}

TEST_F(ScheduleTest, CommandLineImageSuppressesStartupChangeAndTimer) {
    ThreePictures();
    Settings("ChangeInterval=pEvery1minute\r\n");
    Picture("cmd.bmp");
    Core& k = MakeCore("muralo cmd.bmp close=4");
    Init(k);
    EXPECT_EQ(Current(), "cmd.bmp");
    EXPECT_EQ(ChangeTimerMs(), -1);
    EXPECT_EQ(ExitTimerMs(), 4000);
}

TEST_F(ScheduleTest, EmptyPoolChangesNothing) {
    Core& k = MakeCore();
    k.scheduler().Change();
    Settle(k);
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_FALSE(LogHas("WStorage saved"));
}

} // namespace
} // namespace muralo::testing
