// The browser's presenter without its window: the core on fakes, the background work replaced where a test must
// hold it.
#include "app/shell/BrowserPresenter.h"

#include "tests/core/CoreFixture.h"
#include "tests/support/Gate.h"

#include <QSignalSpy>
#include <QTest>
#include <mutex>

namespace muralo::testing {
namespace {

// Turns the fixture's std::string paths into the QString the presenter takes.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Each test builds a core on the fixture's fakes. Teardown first drains the shared work pool,
// because a presenter that was destroyed mid-task leaves its job running there.
class BrowserPresenterTest : public CoreFixture {
protected:
    void TearDown() override {
        // Work let go of by a presenter ends on its own; the fixture's folder goes after it.
        EXPECT_TRUE(tasks::ThreadPool(tasks::Pool::Work).waitForDone(20000));
        CoreFixture::TearDown();
    }
};

// Each case starts one kind of background job and holds it inside its gate. The presenter is then
// destroyed while that job is still running, and the reset must come back without waiting for it.
TEST_F(BrowserPresenterTest, GoingWhileAPreviewOrATurnRunsWaitsForNeither) {
    struct Case {
        const char* what;
        std::function<void(BrowserPresenter&, const QString&)> start;
    };
    // The two jobs the presenter hands to the pool, each started through its own public call, so
    // that both paths are covered.
    const Case cases[] = {
        {"a preview", [](BrowserPresenter& p, const QString& path) { p.LoadPreview(path, QSize(64, 64)); }},
        {"a turn", [](BrowserPresenter& p, const QString& path) { EXPECT_TRUE(p.Rotate(path, true)); }},
    };
    Core& k = MakeCore();
    const QString picture = Q(Picture("a.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new gate for each case. The job lambdas capture the shared_ptr by value, so the gate
        // lives on after the presenter is gone.
        auto gate = std::make_shared<test::Gate>();
        // Both overrides pass the same gate. Each case triggers only one of them.
        BrowserPresenter::Work work;
        work.decode = [gate](const QString&, QSize, imaging::PictureFacts*) {
            gate->Pass();
            return QImage();
        };
        work.rotate = [gate](const QString&, imaging::Rotation) {
            gate->Pass();
            return imaging::RotateResult{true, true, {}};
        };
        auto presenter = std::make_unique<BrowserPresenter>(k, work);
        c.start(*presenter, picture);
        // Makes sure the job is really inside the gate before the reset. Otherwise the presenter
        // could go before its job began, and the check below would prove nothing.
        ASSERT_TRUE(gate->WaitReached());
        EXPECT_TRUE(test::ReturnsBeforeTheGateOpens(*gate, [&] { presenter.reset(); }))
            << "the presenter waited for its work to end";
        // The job must finish before the next case. The posted events are then delivered, so a
        // result aimed at the destroyed presenter would show up here.
        EXPECT_TRUE(tasks::ThreadPool(tasks::Pool::Work).waitForDone(20000));
        // What ends after the presenter went is delivered nowhere.
        QCoreApplication::sendPostedEvents();
    }
}

// Three requests arrive while one decode runs. Only the last of the waiting ones is decoded next,
// and only its result is signalled.
TEST_F(BrowserPresenterTest, TheNewestPreviewSupersedesTheOnesWaiting) {
    Core& k = MakeCore();
    auto gate = std::make_shared<test::Gate>();
    auto decoded = std::make_shared<QStringList>();
    auto lock = std::make_shared<std::mutex>();
    BrowserPresenter::Work work;
    // Runs on a pool thread while the test thread reads the list at the end, so every access goes
    // through the shared mutex.
    work.decode = [gate, decoded, lock](const QString& path, QSize, imaging::PictureFacts* facts) {
        {
            std::lock_guard hold(*lock);
            decoded->append(path);
        }
        gate->Pass();
        facts->size = QSize(4, 3);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    BrowserPresenter presenter(k, work);
    QSignalSpy loaded(&presenter, &BrowserPresenter::previewLoaded);
    presenter.LoadPreview(QStringLiteral("/a.jpg"), QSize(64, 64));
    // /a.jpg is now held inside the decode. /b.jpg and /c.jpg are queued behind it, and the second
    // request takes the first one's place.
    ASSERT_TRUE(gate->WaitReached());
    presenter.LoadPreview(QStringLiteral("/b.jpg"), QSize(64, 64));
    presenter.LoadPreview(QStringLiteral("/c.jpg"), QSize(64, 64));
    gate->Open();
    // Exactly one signal, for /c.jpg, with the 4x3 image. The result for /a.jpg is dropped because
    // a newer request exists.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    EXPECT_EQ(loaded.first().at(0).toString(), QStringLiteral("/c.jpg"));
    EXPECT_EQ(loaded.first().at(1).value<QImage>().size(), QSize(4, 3));
    std::lock_guard hold(*lock);
    EXPECT_EQ(*decoded, (QStringList{QStringLiteral("/a.jpg"), QStringLiteral("/c.jpg")}))
        << "one decode at a time, the one waiting replaced by the newest";
}

// A second Set arrives from inside the first change's plug-in step. It must run after the first
// change, and only these two window-started changes may reach changeFinished.
TEST_F(BrowserPresenterTest, SetDuringAChangeRunsNextAndOnlyItsOwnChangesAreReported) {
    Core& k = MakeCore();
    const std::string first = Picture("first.bmp"), second = Picture("second.bmp"), other = Picture("other.bmp");
    BrowserPresenter presenter(k);
    // While the first change runs (its plug-ins see the picture), "Set" is pressed on another.
    bool pressed = false;
    // The plug-in runner sees each path being applied. The pressed flag makes sure the nested Set
    // happens once, on the first picture only.
    k.applier().SetPluginRunner([&](QImage&, TCommandQueue&, const std::string& path) {
        if (path == first && !pressed) {
            pressed = true;
            presenter.SetWallpaper(Q(second));
        }
    });
    QSignalSpy finished(&presenter, &BrowserPresenter::changeFinished);
    presenter.SetWallpaper(Q(first));
    // Two results in order: first, then second, each reported as done. The fake desktop receives
    // two apply calls, and the second picture is current at the end.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    EXPECT_EQ(finished.at(0), (QVariantList{Q(first), true}));
    EXPECT_EQ(finished.at(1), (QVariantList{Q(second), true}));
    ASSERT_EQ(desktop.applyCalls.size(), 2u);
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), second);

    // A change the tray or the schedule starts is not the window's.
    QSignalSpy applierDone(&k.applier(), &WallpaperApplier::changeFinished);
    // A change made directly on the applier finishes on the applier's own signal. The presenter's
    // count must stay at 2.
    ASSERT_TRUE(k.applier().SetWallpaper(other, wsCenter, true));
    QTRY_COMPARE_WITH_TIMEOUT(applierDone.count(), 1, 20000);
    EXPECT_EQ(finished.count(), 2);
    // A picture that is gone is refused at once and reported by the core, not by a change that never began.
    presenter.SetWallpaper(Q(home + "gone.jpg"));
    // The missing picture adds no signal. The third one therefore belongs to this Set of the first
    // picture.
    presenter.SetWallpaper(Q(first));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
    EXPECT_EQ(finished.at(2), (QVariantList{Q(first), true}));
}

// At the first start the browser opens where the sample pictures are, the default one selected: a build
// tree's "wallpapers" folder (the names are case-sensitive), the installed program's data folder.
TEST_F(BrowserPresenterTest, TheFirstFolderIsTheSamplePictures) {
    // One case per place the samples can live. In the installed case, PackagedData points the core
    // at that folder.
    const struct {
        const char* name;
        bool packaged;
        std::string folder;
    } cases[] = {
        {"build tree", false, home + "wallpapers/"},
        {"installed", true, home + "share/muralo/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty settings file, so the core treats it as a first start.
        WriteText(dir / "muralo.ini", "");
        fs::create_directories(c.folder);
        // Picture takes a path relative to home, so the home prefix is cut off the folder first.
        Picture(c.folder.substr(home.size()) + "after rain.jpg");
        CoreDeps deps = Deps();
        if (c.packaged)
            deps.PackagedData = c.folder;
        // A new core for each case, built from that case's deps. FormCreate runs before the
        // presenter reads the saved folder and selection.
        core = std::make_unique<Core>(deps);
        core->FormCreate();
        BrowserPresenter presenter(*core);
        EXPECT_EQ(presenter.SavedFolder(), Q(c.folder));
        EXPECT_EQ(presenter.SavedSelection(), Q(c.folder + "after rain.jpg"));
        EXPECT_TRUE(fs::exists(c.folder + "after rain.jpg"));
    }
}

// Worked example for the first case: the 795x390 frame centred in home gives (1920−795)/2 = 562
// and (1050−390)/2 = 330. A frame whose middle lands on no monitor, such as 3797,295, gets the
// same corner. A frame larger than home gets 0,0 rather than a negative offset.
TEST(WindowCornerTest, ThePlaceLeftWhileItIsOnAMonitorElseTheMiddleOfTheHomeMonitor) {
    const std::vector<QRect> monitors{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QRect home(0, 0, 1920, 1050); // the first monitor less a panel
    const struct {
        const char* name;
        QRect frame;
        bool placed;
        QPoint corner;
    } cases[] = {
        {"never placed: not the middle of both", QRect(1203, 395, 795, 390), false, QPoint(562, 330)},
        {"left on the second monitor", QRect(2000, 100, 795, 390), true, QPoint(2000, 100)},
        {"partly off the screen, its middle on it", QRect(1500, 800, 795, 390), true, QPoint(1500, 800)},
        {"left on a monitor that is gone", QRect(3400, 100, 795, 390), true, QPoint(562, 330)},
        {"larger than the monitor", QRect(0, 0, 2500, 1200), false, QPoint(0, 0)},
    };
    for (const auto& c : cases) {
        BrowserLayout saved;
        saved.frame = c.frame;
        saved.placed = c.placed;
        EXPECT_EQ(WindowCorner(saved, monitors, home), c.corner) << c.name;
    }
}

TEST_F(BrowserPresenterTest, WhatTheWindowKeepsGoesThroughTheSettingsFile) {
    // The settings file marks the start as not the first, so no sample folder is chosen. The
    // getters fall back to the program folder and the default picture.
    WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    Core& k = MakeCore();
    BrowserPresenter presenter(k);
    EXPECT_EQ(presenter.SavedFolder(), Q(home)) << "without sample pictures, the program folder";
    EXPECT_EQ(presenter.SavedSelection(), Q(home + "after rain.jpg"));
    EXPECT_EQ(presenter.SavedSourcePage(), 1);
    presenter.SaveFolder(Q(home + "pics/"));
    presenter.SaveSelection(Q(home + "pics/a.jpg"), QPoint(3, 40));
    presenter.SaveViewStyle(QStringLiteral("Report"));
    presenter.SourcePageChanged(0);
    const std::string ini = Ini();
    // Each value must appear as a whole line of the file, and the file uses CRLF line ends.
    for (const std::string& line :
         {"Path=" + home + "pics/", "SelectedImage=" + home + "pics/a.jpg", std::string("VELPrevPosX=3"),
          std::string("VELPrevPosY=40"), std::string("FileListViewPrev=Report"), std::string("ImageSource=0")})
        EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(presenter.SavedFolder(), Q(home + "pics/"));
    EXPECT_EQ(presenter.SavedSelection(), Q(home + "pics/a.jpg"));
    EXPECT_EQ(presenter.SavedSourcePage(), 0);
    EXPECT_EQ(k.options().FileListViewPrev, "Report");

    // The layout is kept for the exit's write; widths never laid out stay as they were.
    BrowserLayout layout;
    layout.frame = QRect(10, 20, 700, 500);
    layout.treeWidth = 150;
    layout.treeScroll = QPoint(0, 77);
    // The layout below never sets leftWidth, so the stored width from the options must come back
    // unchanged.
    const int left = k.options().PanShellLeftWidth;
    presenter.StoreLayout(layout);
    const BrowserLayout saved = presenter.SavedLayout();
    EXPECT_EQ(saved.frame, layout.frame);
    EXPECT_EQ(saved.leftWidth, left);
    EXPECT_EQ(saved.treeWidth, 150);
    EXPECT_EQ(saved.treeScroll, QPoint(0, 77));
    // placed reflects what the settings file holds. It turns true only after SaveSettings has
    // written the frame.
    EXPECT_FALSE(saved.placed) << "a place the file does not hold is the default";
    k.settings().SaveSettings();
    EXPECT_TRUE(presenter.SavedLayout().placed);
}

} // namespace
} // namespace muralo::testing
