// The rescan of the ticked folders: when it runs, what it fills the pool with, and what it keeps on disk.
#include "app/sources/FolderFilter.h"
#include "app/sources/WallpaperStorage.h"
#include "tests/core/CoreFixture.h"

#include <QFile>
#include <QSignalSpy>

namespace muralo::testing {
namespace {

// Four pictures in three folders: a tick on pics reaches three of them across its two subfolders,
// and other holds the fourth, so the pool's names show which folders a scan covered.
class TickedScanTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // pics has two subfolders so ticks can reach pictures one level down and be split by
        // unticking one of them, while other lies outside pics and serves as a folder that a tick
        // on pics must not reach.
        for (const char* f : {"pics/a", "pics/b", "other"})
            fs::create_directories(dir / f);
        Picture("pics/a/1.jpg");
        // A bmp beside the jpgs: the expected pool lists 2.bmp, so the scan takes more than one
        // extension.
        Picture("pics/a/2.bmp");
        Picture("pics/b/3.jpg");
        Picture("other/4.jpg");
    }
    // Absolute path under the test folder, in the form the tick and scan calls take.
    QString Folder(const char* rel) const { return QString::fromStdString((dir / rel).string()); }
    ImagePool& Pool() { return core->pool(); }
    // Runs the event loop until the running scan has delivered its end.
    void FinishScan() {
        // The spy exists before Idle is asked, so an end delivered from here on is caught; an idle
        // storage returns at once without waiting.
        QSignalSpy done(&Pool(), &ImagePool::scanFinished);
        if (!Pool().WStorage()->Idle()) {
            // wait spins the event loop for up to ten seconds; a failed ASSERT in this helper
            // returns only from the helper, so the test goes on but is marked failed.
            ASSERT_TRUE(done.wait(10000));
        }
    }
    // Names alone, sorted, so the checks do not depend on the test folder's location or on the
    // order the scan found the files.
    std::vector<std::string> PoolNames() {
        std::vector<std::string> out;
        for (const TWallpaper& w : Pool().WStorage()->Items())
            out.push_back(fs::path(w.Path.toStdString()).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// In the table below, only the row with no changed tick and a scan that ended starts nothing.
TEST_F(TickedScanTest, GuardRescansOnlyWhenTicksChangedOrTheLastScanDidNotEnd) {
    struct Case {
        const char* name;
        bool changed;
        bool scanComplete;
        bool scans;
    };
    const Case cases[] = {
        {"nothing new", false, true, false},
        {"a tick changed", true, true, true},
        {"the last scan was cut short", false, false, true},
        {"both", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own ini before MakeCore, so ScanComplete comes from that case and
        // not from the one before.
        WriteText(dir / "muralo.ini",
                  std::string("[main]\r\nfirstLaunch=0\r\nScanComplete=") + (c.scanComplete ? "1" : "0") + "\r\n");
        MakeCore();
        Pool().RestoreChecked();
        Pool().Ticked().SetTick(Folder("pics"), Tick::Checked);
        // The flag is set by hand, so the case and not the SetTick call above decides whether the
        // guard sees a change.
        Pool().Ticked().CkeckSetChanged = c.changed;
        QSignalSpy started(&Pool(), &ImagePool::scanStarted);
        Pool().ScanChecked();
        EXPECT_EQ(started.count(), c.scans ? 1 : 0);
        if (c.scans) {
            // A scan that starts clears the change flag and writes ScanComplete=0 before it ends,
            // so a run cut off mid-scan leaves 0 and the next start scans again.
            EXPECT_FALSE(Pool().Ticked().CkeckSetChanged);
            EXPECT_NE(Ini().find("ScanComplete=0"), std::string::npos) << "written at once";
            FinishScan();
            EXPECT_EQ(PoolNames(), (std::vector<std::string>{"1.jpg", "2.bmp", "3.jpg"}));
            EXPECT_NE(Ini().find("ScanComplete=1"), std::string::npos);
        }
    }
}

TEST_F(TickedScanTest, BackgroundTimerScansOnlyForAChangeWhileTheWindowIsShownButLeft) {
    struct Case {
        const char* name;
        bool changed;
        int window; // -1: no window, 0: in front or hidden, 1: shown behind another
        bool scans;
    };
    const Case cases[] = {
        {"no change", false, 1, false},
        {"window in front", true, 0, false},
        {"no window at all", true, -1, false},
        {"window left behind", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
        MakeCore();
        Pool().RestoreChecked();
        Pool().Ticked().SetTick(Folder("other"), Tick::Checked);
        Pool().Ticked().CkeckSetChanged = c.changed;
        // With -1 no predicate is set, and the scheduler keeps whatever it has by default.
        if (c.window >= 0)
            core->scheduler().BrowserInBackground = [w = c.window] { return w == 1; };
        QSignalSpy started(&Pool(), &ImagePool::scanStarted);
        // The timer's handler is called directly: no time passes, and only its decision is tested.
        core->scheduler().TimBackgrTimer();
        EXPECT_EQ(started.count(), c.scans ? 1 : 0);
        EXPECT_EQ(LogHas("Scan foreground"), c.scans);
        // A scan that started must end before the next case rebuilds the core.
        FinishScan();
    }
}

TEST_F(TickedScanTest, ATickWhileAScanRunsStopsItAndTheNewTicksWin) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Pool().RestoreChecked();
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics"), Tick::Checked));
    Pool().ScanChecked();
    // ScanChecked returns at once; the scan's end comes later through the event loop.
    ASSERT_FALSE(Pool().WStorage()->Idle()) << "the end arrives through the event loop";
    // The user changes the ticks before the first scan has been delivered.
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics"), Tick::Unchecked));
    ASSERT_TRUE(Pool().tv_Checked(Folder("other"), Tick::Checked));
    QSignalSpy started(&Pool(), &ImagePool::scanStarted);
    // Asked again while the first scan still runs, with other ticks; the spy counts the start of
    // the new scan only.
    Pool().ScanChecked();
    // The first end caught may be that of the stopped scan, so the start of the new one is checked
    // next (at once or after a wait) and its end waited for again.
    FinishScan();
    ASSERT_TRUE(started.count() == 1 || started.wait(10000));
    FinishScan();
    EXPECT_EQ(PoolNames(), std::vector<std::string>{"4.jpg"});
    EXPECT_NE(Ini().find("ScanComplete=1"), std::string::npos);
    // The saved list holds 4.jpg with the mark 0, the same mark the list files in the end-to-end
    // tests carry for an entry not yet used.
    EXPECT_NE(ReadText(dir / "picturelist.lst").find("4.jpg|0"), std::string::npos);
}

TEST_F(TickedScanTest, TicksSurviveARestartAndAnUnfinishedScanIsRunAgainAtStart) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Init(*core);
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics"), Tick::Checked));
    // Unticking one subfolder of a ticked folder makes the parent Partly, as the restart below
    // reads back.
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics/b"), Tick::Unchecked));
    EXPECT_TRUE(fs::exists(dir / "checked.dat")) << "written at every tick";
    EXPECT_TRUE(Pool().Ticked().CkeckSetChanged);
    core->FormCloseQuery();

    // The last scan did not end: the next start reads the ticks and scans them.
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\nScanComplete=0\r\n");
    MakeCore();
    QSignalSpy started(&Pool(), &ImagePool::scanStarted);
    Init(*core);
    EXPECT_EQ(Pool().Ticked().State(Folder("pics")), Tick::Partly);
    EXPECT_EQ(Pool().Ticked().State(Folder("pics/b")), Tick::Unchecked);
    EXPECT_EQ(started.count(), 1);
    FinishScan();
    // Only pics/a's pictures: the untick of pics/b survived the restart.
    EXPECT_EQ(PoolNames(), (std::vector<std::string>{"1.jpg", "2.bmp"}));
}

TEST_F(TickedScanTest, ARunThatNeverReadTheTicksLeavesTheFileAlone) {
    // A tick file whose folder lies outside the test folder; a run that never read it must keep
    // its bytes exactly.
    WriteText(dir / "checked.dat", "Muralo checked folders 1\n[Checked]\n+/somewhere\n");
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    core->FormCloseQuery(); // ended before Init, as a start that hands its command line over
    EXPECT_EQ(ReadText(dir / "checked.dat"), "Muralo checked folders 1\n[Checked]\n+/somewhere\n");
    EXPECT_TRUE(LogHas("SaveChecked: the ticks were never read; checked.dat is left as it is"));
}

TEST_F(TickedScanTest, TicksOnNothingChangeNothing) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Init(*core);
    // An empty path and a Partly given by hand are both refused: tv_Checked returns false, the
    // change flag stays clear and no tick file is written.
    EXPECT_FALSE(Pool().tv_Checked(QString(), Tick::Checked));
    EXPECT_FALSE(Pool().tv_Checked(Folder("pics"), Tick::Partly));
    EXPECT_FALSE(Pool().Ticked().CkeckSetChanged);
    EXPECT_FALSE(fs::exists(dir / "checked.dat"));
}

TEST_F(TickedScanTest, TheScanKeepsOutOfWhatTheTreeRefusesAndReadsTheMountTableOncePerScan) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Pool().RestoreChecked();
    fs::create_directories(dir / "pics/share");
    Picture("pics/share/net.jpg");
    // Links into /proc and /sys and a link from pics/a into the share; the expected names leave
    // out net.jpg, so the scan skips the cifs mount both where it lies and when reached through
    // the link.
    fs::create_directory_symlink("/proc", dir / "pics/proc");
    fs::create_directory_symlink("/sys", dir / "pics/sys");
    fs::create_directory_symlink(dir / "pics/share", dir / "pics/a/to-share");
    int reads = 0;
    // The counter shows how often a filter is built: once for the whole scan, not once per folder.
    Pool().SetFilterSource([&] {
        ++reads;
        // The filter gets mount entries of mount point, file system type and device, plus two
        // folder paths.
        return FolderFilter({{QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/vda"), false},
                             {Folder("pics/share"), QStringLiteral("cifs"), QStringLiteral("//nas/x"), false}},
                            Folder("home"), Folder("data"));
    });
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics"), Tick::Checked));
    Pool().ScanChecked();
    FinishScan();
    EXPECT_EQ(PoolNames(), (std::vector<std::string>{"1.jpg", "2.bmp", "3.jpg"}));
    EXPECT_EQ(reads, 1);
}

TEST_F(TickedScanTest, AFolderWhoseNameIsNotTextKeepsItsBytesAndIsScanned) {
    // A trailing 0xFF byte gives a folder name that is not valid UTF-8.
    const std::string raw = (dir / "caf\xff").string();
    fs::create_directories(raw);
    Picture("caf\xff/x.jpg");
    const std::string file = "Muralo checked folders 1\n[Checked]\n+" + raw + "\n";
    WriteText(dir / "checked.dat", file);
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\nScanComplete=0\r\n");
    MakeCore();
    Init(*core);
    FinishScan();
    ASSERT_EQ(Pool().WStorage()->Count(), 1u);
    // The pool keeps the path's original bytes, not a version changed by a text conversion.
    EXPECT_EQ(Pool().WStorage()->Items()[0].Path.toStdString(), raw + "/x.jpg");
    Pool().SaveChecked();
    // SaveChecked writes back the very bytes it read.
    EXPECT_EQ(ReadText(dir / "checked.dat"), file);
}

TEST_F(TickedScanTest, TicksLeftAloneAreScannedWhileTheWindowStaysInFront) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Init(*core);
    core->scheduler().BrowserInBackground = [] { return false; };
    QSignalSpy started(&Pool(), &ImagePool::scanStarted);
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics"), Tick::Checked));
    // A tick arms a single-shot timer of three seconds; each further tick is expected to restart
    // it, so the scan waits until the ticks have been still.
    EXPECT_TRUE(Pool().TickSettle.isActive());
    EXPECT_EQ(Pool().TickSettle.interval(), 3000);
    EXPECT_TRUE(Pool().TickSettle.isSingleShot());
    core->scheduler().TimBackgrTimer();
    EXPECT_EQ(started.count(), 0) << "the window is in front";
    Pool().TickSettled(); // what the timer does once the ticks have been still
    EXPECT_EQ(started.count(), 1);
    FinishScan();
    EXPECT_EQ(PoolNames(), (std::vector<std::string>{"1.jpg", "2.bmp", "3.jpg"}));
    // A second settle with nothing changed starts no scan.
    Pool().TickSettled();
    EXPECT_EQ(started.count(), 1) << "nothing new";
    ASSERT_TRUE(Pool().tv_Checked(Folder("other"), Tick::Checked));
    core->FormCloseQuery();
    // A tick just before closing leaves the settle timer stopped, so the closing program starts no
    // scan.
    EXPECT_FALSE(Pool().TickSettle.isActive()) << "a closing program scans nothing new";
}

TEST_F(TickedScanTest, AChangeAskedForWithAnEmptyPoolSaysWhy) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Init(*core);
    ASSERT_EQ(Pool().WStorage()->Count(), 0u);
    // The timer's change with an empty pool shows no message; only the user's click below does.
    core->scheduler().TimChangeTimer();
    Settle(*core);
    EXPECT_TRUE(ui.messages.empty()) << "the timer's changes stay silent";
    core->scheduler().pChangeClick();
    Settle(*core);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0],
              "No pictures to choose from: tick a folder in the browser window (\"Open...\" in the tray menu).");
    // Fresh ticks are searched at once; the change says so.
    ASSERT_TRUE(Pool().tv_Checked(Folder("pics"), Tick::Checked));
    QSignalSpy started(&Pool(), &ImagePool::scanStarted);
    // With fresh ticks, the click starts the scan and gives the message for a pool still being
    // filled.
    core->scheduler().pChangeClick();
    Settle(*core);
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1],
              "No pictures to choose from yet: the ticked folders are still being searched. Try again in a moment.");
    FinishScan();
    core->scheduler().pChangeClick();
    Settle(*core);
    EXPECT_EQ(ui.messages.size(), 2u) << "a pool with pictures changes without a word";
    const auto& items = Pool().WStorage()->Items();
    // Once the pool has pictures, the click uses exactly one of them, marking it Used.
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const TWallpaper& w) { return w.Used; }), 1);
}

// Without a notification area the window stands in for the icon: the message names what is there.
TEST_F(TickedScanTest, WithoutATrayTheEmptyPoolsMessageNamesTheWindow) {
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    MakeCore();
    Init(*core);
    // With no notification area reachable, the message names the window's folder tree instead of
    // the tray menu.
    core->scheduler().TrayReachable = [] { return false; };
    core->scheduler().pChangeClick();
    Settle(*core);
    EXPECT_EQ(ui.messages, std::vector<std::string>{
                               "No pictures to choose from: tick a folder in the folder tree of the Muralo window."});
}

} // namespace
} // namespace muralo::testing
