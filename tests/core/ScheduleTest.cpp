#include "app/sources/WallpaperStorage.h"
#include "tests/core/CoreFixture.h"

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
    std::string Current() { return fs::path(core->GetCurrentWallpaper()).filename().string(); }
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
        EXPECT_EQ(Core::StartupChangeDue(c.interval, last, c.now), c.due) << c.interval << " " << c.now.toString().toStdString();
}

TEST_F(ScheduleTest, EveryDayChosenAt2359ChangesAtNextDaysFirstStart) {
    ThreePictures();
    Settings("ChangeInterval=pEveryStartup\r\n");
    now = QDateTime(QDate(2026, 12, 15), QTime(23, 59));
    Core& k = MakeCore();
    k.pEvery5SecClick("pEveryDay");
    EXPECT_EQ(ui.changeTimerMs, 86400000);
    EXPECT_TRUE(ui.changeTimerOn);
    k.FormCloseQuery();

    now = QDateTime(QDate(2026, 12, 16), QTime(0, 1));
    desktop.applyCalls.clear();
    MakeCore().Init();
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_TRUE(LogHas("start changed"));
    EXPECT_EQ(core->LastChangeDate(), now);
}

TEST_F(ScheduleTest, TimerChangesDoNotMoveTheLastChangeDate) {
    ThreePictures();
    Settings("ChangeInterval=pEveryDay\r\nLastChangeDate=2026-12-16\r\n");
    Core& k = MakeCore();
    k.Init(); // same day: nothing due
    EXPECT_TRUE(desktop.applyCalls.empty());
    // 30 hours of running: the timer with its one-day interval fires once.
    now = now.addSecs(30 * 3600);
    k.TimChangeTimer();
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_EQ(k.LastChangeDate().date(), QDate(2026, 12, 16));
    EXPECT_NE(Ini().find("LastChangeDate=2026-12-16"), std::string::npos);
}

TEST_F(ScheduleTest, ActiveOffStopsAutomaticChangesOnly) {
    ThreePictures();
    Settings("ChangeInterval=pEvery5Sec\r\nActive=0\r\n");
    Core& k = MakeCore();
    k.Init();
    EXPECT_EQ(ui.changeTimerMs, 5000);
    k.TimChangeTimer();
    EXPECT_TRUE(desktop.applyCalls.empty());
    k.pChangeClick();
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
}

TEST_F(ScheduleTest, ChoosingAnIntervalWritesTodaysDate) {
    Settings("ChangeInterval=pEveryStartup\r\n");
    Core& k = MakeCore();
    k.pEvery5SecClick("pEveryWeek");
    EXPECT_NE(Ini().find("LastChangeDate=2026-12-16"), std::string::npos);
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_TRUE(LogHas("Change interval"));
    EXPECT_TRUE(LogHas("SetInterval:604800"));
}

TEST_F(ScheduleTest, OneByOneContinuesAcrossARestart) {
    ThreePictures();
    Settings("ChangeInterval=pEvery5Sec\r\nRandom=0\r\n");
    Core& k = MakeCore();
    k.Init();
    k.TimChangeTimer();
    EXPECT_EQ(Current(), "one.bmp");
    k.TimChangeTimer();
    EXPECT_EQ(Current(), "two.bmp");
    k.FormCloseQuery();

    MakeCore().Init(); // reloads picturelist.lst with its marks
    core->TimChangeTimer();
    EXPECT_EQ(Current(), "three.bmp");
    core->TimChangeTimer();
    EXPECT_EQ(Current(), "one.bmp"); // a new cycle
}

TEST_F(ScheduleTest, EveryStartupWithExitAfterChange) {
    ThreePictures();
    Settings("ChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n");
    Core& k = MakeCore();
    k.Init();
    EXPECT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_EQ(ui.exitTimerMs, 3000);
    EXPECT_TRUE(LogHas("need close"));
    k.timExitTimer();
    EXPECT_EQ(ui.closeRequests, 1);

    // "close=-" keeps the program running.
    ui.exitTimerMs = -1;
    MakeCore("muralo close=-").Init();
    EXPECT_EQ(ui.exitTimerMs, -1);
}

TEST_F(ScheduleTest, CommandLineImageSuppressesStartupChangeAndTimer) {
    ThreePictures();
    Settings("ChangeInterval=pEvery1minute\r\n");
    Picture("cmd.bmp");
    Core& k = MakeCore("muralo cmd.bmp close=4");
    k.Init();
    EXPECT_EQ(Current(), "cmd.bmp");
    EXPECT_EQ(ui.changeTimerMs, -1);
    EXPECT_EQ(ui.exitTimerMs, 4000);
}

TEST_F(ScheduleTest, EmptyPoolChangesNothing) {
    Core& k = MakeCore();
    k.Change();
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_FALSE(LogHas("WStorage saved"));
}

} // namespace
} // namespace muralo::testing
