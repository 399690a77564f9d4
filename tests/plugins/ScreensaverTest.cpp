/*
 * Drives ScreensaverCore and its forms against fakes. The fixture's Services factory hands out a
 * fake idle source and inhibitor, a clock the test sets, a random pick that always takes the last
 * picture, and a 320x240 screen. Its folder scan records its thread and can be held on a gate.
 * Make builds a core whose services are made only when first needed, MakePage puts the settings
 * page over it, and TickAt stands for one turn of idle polling. Settings go through muralo.ini in
 * a temporary home, where SetUp also writes two blue pictures and a picture list naming both.
 */
#include "imaging/ImageIO.h"
#include "platform/fake/FakeIdle.h"
#include "plugins/screensaver/PictureSource.h"
#include "plugins/screensaver/ScreensaverForms.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace muralo::screensaver {
namespace {

namespace fs = std::filesystem;

class Screensaver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path().toStdString() + "/";
        fs::create_directories(home + "pics/sub");
        QImage blue(40, 30, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        SaveImage(home + "pics/one.bmp", blue);
        SaveImage(home + "pics/sub/two.jpg", blue);
        std::ofstream(home + "picturelist.lst") << home << "pics/one.bmp|0\n" << home << "pics/sub/two.jpg|1\n";
    }

    // Counted so a test can tell whether the core ever asked for its services. The fakes are
    // reached through raw pointers kept here, while ownership moves into the returned services.
    ScreensaverServices Services(bool withIdle) {
        ++servicesMade;
        ScreensaverServices s;
        if (withIdle) {
            auto idleSource = std::make_unique<platform::FakeIdleTime>();
            idle = idleSource.get();
            s.idle = std::move(idleSource);
        } else {
            s.idleMissing = "no monitor here";
        }
        auto inhibitorSource = std::make_unique<platform::FakeInhibitor>();
        inhibitor = inhibitorSource.get();
        s.inhibitor = std::move(inhibitorSource);
        s.tick = [this] { return tick; };
        // Records the count it was asked for and returns the last index, so the first picture
        // shown is the list's last.
        s.random = [this](std::size_t count) {
            picks.push_back(count);
            return count - 1;
        };
        s.screen = [] { return QRect(0, 0, 320, 240); };
        // Captures the shared probe by value. A worker still running after the core is gone
        // therefore writes into an object that is still alive.
        s.scanFolder = [probe = probe](const std::string& folder, bool subFolders, std::vector<std::string>& files,
                                       const tasks::CancelToken& cancelled) {
            std::shared_future<void> gate;
            {
                const std::lock_guard hold(probe->lock);
                probe->threads.push_back(std::this_thread::get_id());
                gate = probe->gate;
            }
            // A default-constructed future is not valid, so scans run straight through unless
            // HoldScans has set a gate.
            if (gate.valid())
                gate.wait();
            const bool found = ScanFolderPictures(folder, subFolders, files, &cancelled);
            ++probe->finished;
            return found;
        };
        s.makeShow = [] { return std::make_unique<TFormscreensaverShow>(); };
        return s;
    }
    // The show's logic; its services are made when first needed, as in the module.
    ScreensaverCore& Make(bool withIdle = true, bool canShow = true) {
        // The page refers to the current core, so it must go before that core is replaced.
        page.reset();
        core = std::make_unique<ScreensaverCore>(
            home, [this, withIdle] { return Services(withIdle); }, canShow);
        return *core;
    }
    // The settings page over a core.
    TFormscreensaverMain& MakePage(bool withIdle = true) {
        Make(withIdle);
        page = std::make_unique<TFormscreensaverMain>(*core);
        return *page;
    }
    TFormscreensaverShow& Show() { return *static_cast<TFormscreensaverShow*>(core->Show()); }
    // Runs the event loop until the condition holds (bounded); the scan's list arrives through it.
    static bool Until(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        // Each turn waits up to 50 ms for events, and the whole wait gives up after 20 seconds.
        while (!condition() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    }

    void WriteIni(const std::string& text) { std::ofstream(home + "muralo.ini") << text; }
    std::string Key(const char* key) {
        // "?" marks a key that was never written.
        return TIniFile(home + "muralo.ini").ReadString("Screensaver Plugin", key, "?");
    }
    // One turn of the idle polling at the given idle time, the clock moved on by half a second.
    void TickAt(std::optional<std::uint64_t> idleMs) {
        tick += 500;
        // Makes the services, and with them the fake idle source, exist before its value is set.
        core->Services();
        idle->idleMs = idleMs;
        core->Poll();
    }

    QTemporaryDir dir;
    std::string home;
    platform::FakeIdleTime* idle = nullptr;
    platform::FakeInhibitor* inhibitor = nullptr;
    int servicesMade = 0;
    std::uint32_t tick = 1000;
    std::vector<std::size_t> picks;
    // What the scan workers did; theirs to keep should they outlive the test's core.
    struct ScanProbe {
        std::mutex lock;
        std::vector<std::thread::id> threads;
        std::shared_future<void> gate; // when valid, a scan waits for it
        std::atomic<int> finished{0};
    };
    std::shared_ptr<ScanProbe> probe = std::make_shared<ScanProbe>();
    // Scans that start after this wait until the promise is fulfilled. A scan that already read
    // the old gate is unaffected.
    void HoldScans(std::promise<void>& gate) {
        const std::lock_guard hold(probe->lock);
        probe->gate = gate.get_future().share();
    }
    std::unique_ptr<ScreensaverCore> core;
    std::unique_ptr<TFormscreensaverMain> page;
};

TEST_F(Screensaver, PageHasItsControlsAndSize) {
    auto& f = MakePage();
    EXPECT_EQ(f.size(), QSize(560, 323));
    EXPECT_EQ(f.ChbActive->text(), QStringLiteral("active"));
    EXPECT_EQ(f.Button1->text(), QStringLiteral("Preview"));
    EXPECT_EQ(f.radioSel->text(), QStringLiteral("Take pictures from a selected in Muralo folder"));
    EXPECT_EQ(f.radioSpec->text(), QStringLiteral("Take pictures from a specified folder"));
    EXPECT_EQ(f.lbInfo->text(), QStringLiteral("Invalid folder path!"));
    EXPECT_EQ(f.ChbSubfolders->text(), QStringLiteral("Include subfolders"));
    EXPECT_EQ(f.GroupBox1->height(), 161);
    // Hidden because this fixture provides an idle source.
    EXPECT_TRUE(f.lbIdle->isHidden());
}

TEST_F(Screensaver, ActivateWithoutSettingsTakesTheDefaultsAndWritesNothing) {
    auto& f = MakePage();
    core->Activate();
    f.Activate();
    EXPECT_FALSE(f.ChbActive->isChecked());
    EXPECT_FALSE(core->Polling());
    EXPECT_TRUE(f.ChbSubfolders->isChecked());
    EXPECT_TRUE(f.radioSel->isChecked());
    EXPECT_FALSE(f.radioSpec->isChecked());
    EXPECT_EQ(f.seTime->value(), 60);
    EXPECT_EQ(f.seInterval->value(), 5);
    EXPECT_EQ(core->IntervalMs(), 5000);
    EXPECT_TRUE(f.DEd->text().isEmpty());
    EXPECT_TRUE(f.DEd->isHidden());
    EXPECT_TRUE(f.ChbSubfolders->isHidden());
    // Without settings, the source is the program's picture list, which names both pictures.
    EXPECT_EQ(core->FileList().size(), 2u); // the program's picture list
    EXPECT_FALSE(fs::exists(home + "muralo.ini"));
}

TEST_F(Screensaver, ActivateReadsEveryKeyAndScansTheChosenFolder) {
    WriteIni("[Screensaver Plugin]\nActive=1\nSubfolders=0\nSelFromCurrentFolder=0\nActivTime=15\nInterval=9\n"
             "Folder=" +
             home + "pics\n");
    auto& f = MakePage();
    core->Activate();
    f.Activate();
    EXPECT_TRUE(f.ChbActive->isChecked());
    EXPECT_TRUE(core->Polling());
    EXPECT_FALSE(f.ChbSubfolders->isChecked());
    EXPECT_TRUE(f.radioSpec->isChecked());
    EXPECT_FALSE(f.DEd->isHidden());
    EXPECT_EQ(f.seTime->value(), 15);
    EXPECT_EQ(core->IntervalMs(), 9000);
    ASSERT_TRUE(Until([&] { return !core->Scanning(); }));
    // Subfolders=0 leaves out sub/two.jpg.
    EXPECT_EQ(core->FileList(), std::vector<std::string>{home + "pics/one.bmp"}); // no subfolders
}

// A run without widgets (one that only sets a wallpaper) reads the settings and asks nothing of the desktop:
// no idle polling, no scan, no screensaver service.
TEST_F(Screensaver, WithoutAWindowActivateOnlyReadsTheSettings) {
    WriteIni("[Screensaver Plugin]\nActive=1\nSelFromCurrentFolder=0\nFolder=" + home + "pics\n");
    auto& c = Make(true, false);
    c.Activate();
    EXPECT_TRUE(c.Settings().active);
    EXPECT_FALSE(c.Polling());
    EXPECT_FALSE(c.Scanning());
    c.StartShow();
    EXPECT_FALSE(c.Showing());
    // With canShow false, not even StartShow asked for services.
    EXPECT_EQ(servicesMade, 0);
}

TEST_F(Screensaver, EachControlWritesItsKey) {
    auto& f = MakePage();
    core->Activate();
    f.Activate();
    f.ChbActive->click();
    EXPECT_EQ(Key("Active"), "1");
    EXPECT_TRUE(core->Polling());
    f.seTime->setValue(30);
    EXPECT_EQ(Key("ActivTime"), "30");
    f.seInterval->setValue(7);
    EXPECT_EQ(Key("Interval"), "7");
    EXPECT_EQ(core->IntervalMs(), 7000);
    f.seInterval->setValue(0); // would spin the GUI thread
    EXPECT_EQ(Key("Interval"), "0");
    // The key keeps 0 while the interval actually used is held at 1000 ms.
    EXPECT_EQ(core->IntervalMs(), 1000);
    f.radioSpec->click();
    EXPECT_EQ(Key("SelFromCurrentFolder"), "0");
    EXPECT_FALSE(f.DEd->isHidden());
    EXPECT_EQ(core->FileList().size(), 2u); // the list stays until the folder text changes
    f.ChbSubfolders->click();
    EXPECT_EQ(Key("Subfolders"), "0");
    f.DEd->setText(QString::fromStdString(home + "pics"));
    f.DEdChange();
    EXPECT_EQ(Key("Folder"), home + "pics");
    ASSERT_TRUE(Until([&] { return !core->Scanning(); }));
    EXPECT_EQ(core->FileList().size(), 1u);
    f.radioSel->click();
    EXPECT_EQ(Key("SelFromCurrentFolder"), "1");
    EXPECT_EQ(core->FileList().size(), 2u); // back to the picture list at once
    EXPECT_TRUE(f.DEd->isHidden());
    f.ChbActive->click();
    EXPECT_EQ(Key("Active"), "0");
    EXPECT_FALSE(core->Polling());
}

TEST_F(Screensaver, AFolderThatDoesNotExistChangesNothing) {
    auto& f = MakePage();
    core->Activate();
    f.Activate();
    f.radioSpec->click();
    f.DEd->setText(QString::fromStdString(home + "nowhere"));
    f.DEdChange();
    EXPECT_FALSE(f.lbInfo->isHidden());
    EXPECT_EQ(core->FileList().size(), 2u);
    // The folder key is not written for a path that does not exist.
    EXPECT_EQ(Key("Folder"), "?");
    f.DEd->setText(QString::fromStdString(home + "pics"));
    f.DEdChange();
    EXPECT_TRUE(f.lbInfo->isHidden());
}

TEST_F(Screensaver, IdleStartsTheShowAndInputEndsIt) {
    WriteIni("[Screensaver Plugin]\nActive=1\nActivTime=60\n");
    auto& c = Make();
    c.Activate();
    // ActivTime counts whole seconds: 59999 ms is 59 s, one short of 60.
    TickAt(59999);
    EXPECT_FALSE(c.Showing());
    TickAt(60000);
    ASSERT_TRUE(c.Showing());
    EXPECT_TRUE(Show().isVisible());
    EXPECT_EQ(Show().geometry(), QRect(0, 0, 320, 240));
    EXPECT_TRUE(c.Changing());
    EXPECT_TRUE(inhibitor->held);
    EXPECT_EQ(picks, std::vector<std::size_t>{2});          // one picture at once
    const QRgb centre = Show().FrameBitmap.pixel(160, 120); // the JPEG, within its rounding
    EXPECT_LE(qRed(centre) + qGreen(centre), 8);
    EXPECT_GE(qBlue(centre), 247);
    TickAt(61000);
    EXPECT_TRUE(c.Showing());
    // The clock is now 1000 ms past the start, so 999 ms of idle means the input came after the
    // show came up.
    TickAt(999); // input within the last second
    EXPECT_FALSE(c.Showing());
    EXPECT_FALSE(Show().isVisible());
    EXPECT_FALSE(c.Changing());
    EXPECT_FALSE(inhibitor->held);
    // One hold gets exactly one release.
    EXPECT_EQ(inhibitor->releases, 1);
    // One second of idle is far below 60 s, so no new show starts.
    TickAt(1000);
    EXPECT_FALSE(c.Showing());
}

// The hold is tied to the show's window (Wayland's inhibitor is per surface), and the idle source knows that
// the desktop's counting is held off meanwhile.
TEST_F(Screensaver, TheShowHoldsIdleOffWithItsWindow) {
    auto& f = MakePage();
    f.Button1->click();
    ASSERT_TRUE(core->Showing());
    EXPECT_TRUE(inhibitor->held);
    ASSERT_NE(Show().windowHandle(), nullptr);
    EXPECT_EQ(inhibitor->window, Show().windowHandle());
    // heldOff receives true as the show comes up and false when it closes.
    EXPECT_EQ(idle->heldOff, std::vector<bool>{true});
    core->CloseShow();
    EXPECT_EQ(idle->heldOff, (std::vector<bool>{true, false}));
}

TEST_F(Screensaver, ShowStartTable) {
    struct Case {
        const char* what;
        int activTime;
        bool emptyList;
        std::optional<std::uint64_t> idleMs;
        bool starts;
    };
    // Idle time is compared in whole seconds, so 9999 ms counts as 9 s, below 10. An unknown idle
    // time never starts a show.
    const Case cases[] = {
        {"a negative setting is always reached", -5, false, 0, true},
        {"zero is reached at once", 0, false, 0, true},
        {"whole seconds only: 9.999 s is 9", 10, false, 9999, false},
        {"no pictures, no show", 10, true, 20000, false},
        {"the desktop cannot tell right now", 10, false, std::nullopt, false},
    };
    // Make replaces the core each turn, while the clock, shared by all turns, moves on 500 ms per
    // TickAt.
    for (const auto& c : cases) {
        auto& f = Make();
        f.Activate();
        f.SetActivTime(c.activTime);
        if (c.emptyList)
            f.FileList().clear();
        TickAt(c.idleMs);
        EXPECT_EQ(f.Showing(), c.starts) << c.what;
    }
}

TEST_F(Screensaver, PreviewShowsWhetherActiveOrNotUntilTheNextInput) {
    auto& f = Make();
    f.Activate();
    ASSERT_FALSE(f.Settings().active);
    f.StartShow();
    ASSERT_TRUE(f.Showing());
    EXPECT_EQ(picks, std::vector<std::size_t>{2});
    EXPECT_GE(qBlue(Show().FrameBitmap.pixel(160, 120)), 247);
    // The clock is 500 ms past the start and the idle time is 600 ms, so the last input predates
    // the show.
    TickAt(600); // the press of the button itself came before the show
    EXPECT_TRUE(f.Showing());
    // Now 1000 ms past the start with 200 ms idle, the input came after the start, so the show
    // closes. Polling stays off because the setting is not active.
    TickAt(200); // new input after the show came up
    EXPECT_FALSE(f.Showing());
    EXPECT_FALSE(f.Polling());
    // Nothing of the press is left to start a show once "active" is ticked.
    f.SetActive(true);
    TickAt(0);
    EXPECT_FALSE(f.Showing());
    // Without pictures the preview is black.
    std::ofstream(home + "picturelist.lst", std::ios::trunc);
    // The list file is now empty, so the show has no picture to draw.
    f.StartShow();
    ASSERT_TRUE(f.Showing());
    EXPECT_EQ(Show().PrepareFrame().pixel(10, 10), qRgb(0, 0, 0)); // what pboxPaint draws
}

TEST_F(Screensaver, PicturesAddedToTheListLaterAreShown) {
    std::ofstream(home + "picturelist.lst", std::ios::trunc);
    auto& f = Make();
    f.Activate();
    f.SetActive(true);
    EXPECT_TRUE(f.FileList().empty());
    TickAt(100000);
    EXPECT_FALSE(f.Showing());
    std::ofstream(home + "picturelist.lst") << home << "pics/sub/two.jpg|0\n";
    // The next poll with a show due finds the picture written since, and the list now holds just
    // that one.
    TickAt(100000);
    ASSERT_TRUE(f.Showing());
    EXPECT_EQ(f.FileList(), std::vector<std::string>{home + "pics/sub/two.jpg"});
    EXPECT_GE(qBlue(Show().FrameBitmap.pixel(160, 120)), 247);
}

TEST_F(Screensaver, PointerMotionOverTheShowEndsIt) {
    auto& f = Make();
    f.Activate();
    f.StartShow();
    ASSERT_TRUE(f.Showing());
    auto move = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&Show(), &event);
    };
    move({100, 100}); // where the pointer is as the show comes up
    move({104, 103}); // a tremor
    EXPECT_TRUE(f.Showing());
    // Thirty pixels from the first position is enough to end the show, where the small tremor was
    // not.
    move({130, 100});
    EXPECT_FALSE(f.Showing());
}

TEST_F(Screensaver, TheOwnFolderIsScannedOnAWorkerAndAnEndDoesNotWaitForIt) {
    WriteIni("[Screensaver Plugin]\nSelFromCurrentFolder=0\nFolder=" + home + "pics\n");
    std::promise<void> first;
    // The first scan waits on this gate until set_value is called.
    HoldScans(first);
    auto& f = Make();
    f.Activate(); // returns while the scan is held
    EXPECT_TRUE(f.Scanning());
    EXPECT_TRUE(f.FileList().empty());
    first.set_value();
    ASSERT_TRUE(Until([&] { return !f.Scanning(); }));
    // Subfolders are on by default, so both pictures are found.
    EXPECT_EQ(f.FileList().size(), 2u);
    {
        const std::lock_guard hold(probe->lock);
        ASSERT_EQ(probe->threads.size(), 1u);
        EXPECT_NE(probe->threads[0], std::this_thread::get_id());
    }

    // A show rescans the folder: a picture added since takes part.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(0);
    SaveImage(home + "pics/three.bmp", small);
    f.StartShow();
    ASSERT_TRUE(Until([&] { return !f.Scanning(); }));
    EXPECT_EQ(f.FileList().size(), 3u);
    f.CloseShow();

    // The core goes while its scan is held; the scan ends on its own afterwards.
    std::promise<void> last;
    HoldScans(last);
    // The third scan is held on the new gate while the core is destroyed.
    f.SetFolder(home + "pics/sub");
    EXPECT_TRUE(f.Scanning());
    core.reset();
    last.set_value();
    // finished counts every scan that returned, including the one that outlived its core.
    EXPECT_TRUE(Until([&] { return probe->finished == 3; }));
}

TEST_F(Screensaver, InputAfterTheStartIsSeenAcrossTheTickCountersWrap) {
    auto& f = Make();
    f.Activate();
    f.SetActive(true);
    // TickAt adds 500 before polling, so the show starts just below the 32-bit limit.
    tick = 0xFFFFFD00u;
    TickAt(70000); // starts at 0xFFFFFF00
    ASSERT_TRUE(f.Showing());
    // After TickAt's 500 ms the poll runs at 0x400. The start was some 1.3 s earlier across the
    // wrap, so 300 ms of idle means input after the start.
    tick = 0x00000400u - 500; // 1280 ms after the start, past the wrap
    TickAt(300);
    EXPECT_FALSE(f.Showing());
}

TEST_F(Screensaver, UncheckingActiveClosesTheShowAtOnce) {
    auto& f = MakePage();
    core->Activate();
    f.ChbActive->click();
    TickAt(100000);
    ASSERT_TRUE(core->Showing());
    // Unticking closes the show without waiting for a poll and lets go of the hold.
    f.ChbActive->click();
    EXPECT_FALSE(core->Showing());
    EXPECT_FALSE(Show().isVisible());
    EXPECT_FALSE(inhibitor->held);
}

TEST_F(Screensaver, APictureThatFailsGivesABlackFrameAndTheShowGoesOn) {
    std::ofstream(home + "picturelist.lst") << home << "pics/broken.jpg|0\n";
    std::ofstream(home + "pics/broken.jpg") << "not a jpeg";
    auto& f = Make();
    f.Activate();
    f.SetActive(true);
    TickAt(100000);
    ASSERT_TRUE(f.Showing());
    // A failed load leaves the image null and the frame black.
    EXPECT_TRUE(Show().ImageBitmap.isNull());
    EXPECT_EQ(Show().FrameBitmap.pixel(160, 120), qRgb(0, 0, 0));
    // Moving on past the broken picture keeps the show running.
    f.NextPicture();
    EXPECT_TRUE(f.Showing());
}

TEST_F(Screensaver, ABigJpegIsDecodedSmallerButPlacedByItsTrueSize) {
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(qRgb(250, 250, 250));
    SaveImage(home + "pics/wide.jpg", wide);
    TFormscreensaverShow show;
    show.resize(320, 240);
    show.LoadImage(home + "pics/wide.jpg");
    // The file's own size is kept for placing the picture, apart from the smaller decode.
    EXPECT_EQ(show.ImageTrueSize, QSize(2000, 1000));
    EXPECT_EQ(show.ImageBitmap.size(), QSize(500, 250));  // 1/4 still covers its 320 x 160 place
    EXPECT_GE(qRed(show.FrameBitmap.pixel(0, 120)), 240); // fitted to the width: rows 40..199
    EXPECT_EQ(show.FrameBitmap.pixel(0, 30), qRgb(0, 0, 0));
}

TEST_F(Screensaver, KeyOrClickOnTheShowEndsIt) {
    auto& f = Make();
    f.Activate();
    f.SetActive(true);
    TickAt(100000);
    ASSERT_TRUE(f.Showing());
    // Called directly, in place of a real key press or click.
    Show().OnUserInput();
    EXPECT_FALSE(f.Showing());
}

TEST_F(Screensaver, WithoutAnIdleSourceThePageSaysSo) {
    auto& f = MakePage(false);
    EXPECT_FALSE(f.lbIdle->isHidden());
    EXPECT_TRUE(f.lbIdle->text().contains(QStringLiteral("no monitor here")));
    core->Activate();
    f.ChbActive->click();
    // Without an idle source a poll never starts a show, but the preview button still does.
    core->Poll();
    EXPECT_FALSE(core->Showing());
    f.Button1->click();
    EXPECT_TRUE(core->Showing());
}

// A Wayland compositor says only after a while that it offers no idle protocol.
TEST_F(Screensaver, AnIdleSourceThatTurnsOutMissingMakesThePageSaySo) {
    auto& f = MakePage();
    EXPECT_TRUE(f.lbIdle->isHidden());
    // By the time the page exists, the idle source has a callback to report that it turned out
    // missing.
    ASSERT_TRUE(idle->whenMissing);
    idle->whenMissing("no idle protocol");
    EXPECT_FALSE(f.lbIdle->isHidden());
    EXPECT_TRUE(f.lbIdle->text().contains(QStringLiteral("no idle protocol")));
}

} // namespace
} // namespace muralo::screensaver
