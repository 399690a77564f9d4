#include "app/shell/Program.h"

#include "app/shell/MainWindow.h"
#include "app/shell/TrayIcon.h"
#include "app/shell/TrayMenu.h"
#include "tests/core/CoreFixture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

namespace muralo::testing {
namespace {

// Takes the addresses the program has the desktop open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList urls;
public Q_SLOTS:
    void Open(const QUrl& url) { urls << url.toString(); }
};

// The whole program offscreen, on the fake desktop, with private desktop folders.
class ProgramTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        log.SetMaxSize(100); // the whole program writes much: room for all of it, as the program has
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            ::setenv(v, (dir / v).c_str(), 1);
        ::setenv("MURALO_TRAY_WAIT_MS", "0", 1);
    }
    void TearDown() override {
        program.reset();
        CoreFixture::TearDown();
    }
    Program& Start(const std::string& ini) {
        WriteText(dir / "muralo.ini", ini);
        program = std::make_unique<Program>(Deps(), nullptr);
        program->Create();
        program->Init();
        return *program;
    }
    QAction* Item(const char* name) { return program->trayMenu()->Action(QString::fromLatin1(name)); }
    std::vector<std::string> History() { return program->core().settings().Ini().ReadSectionValues(History::kSection); }

    int TimerMs(const QTimer& t) const { return t.isActive() ? t.interval() : -1; }
    ChangeScheduler& Scheduler() { return program->core().scheduler(); }

    std::unique_ptr<Program> program;
};

TEST_F(ProgramTest, ChoosingAStyleRebuildsTheCurrentWallpaperWithoutAddingItToTheHistory) {
    Program& p = Start("[main]\r\nfirstLaunch=0\r\nWallpaperStyle=pCenter\r\n");
    const std::string picture = Picture("small.bmp", qRgb(10, 200, 10), QSize(8, 8));
    ASSERT_TRUE(p.core().applier().SetWallpaper(picture, wsCenter, true));
    Settle(p.core());
    ASSERT_EQ(History().size(), 1u);
    const std::size_t applies = desktop.applyCalls.size();

    Item("pTile")->trigger();
    Settle(p.core());
    ASSERT_EQ(desktop.applyCalls.size(), applies + 1);
    const QImage tiled = desktop.applyCalls.back().pixels;
    ASSERT_FALSE(tiled.isNull());
    EXPECT_EQ(QColor(tiled.pixel(60, 36)), QColor(10, 200, 10)); // tiles reach the work area's far corner
    EXPECT_EQ(p.core().options().WallpaperStyle, "pTile");
    EXPECT_EQ(History().size(), 1u);

    // The history menu shows what was set, newest first and checked.
    QMenu* history = p.trayMenu()->Submenu(QStringLiteral("pHistory"));
    ASSERT_EQ(history->actions().size(), 1);
    EXPECT_TRUE(history->actions()[0]->isChecked());
    EXPECT_EQ(history->actions()[0]->text().toStdString(), "1. " + picture);
}

TEST_F(ProgramTest, TheCloseBoxHidesTheWindowAndTheProgramGoesOn) {
    Program& p = Start("[main]\r\nfirstLaunch=0\r\n");
    p.mainWindow()->actShowExecute();
    ASSERT_TRUE(p.mainWindow()->isVisible());
    EXPECT_FALSE(p.mainWindow()->close());
    EXPECT_FALSE(p.mainWindow()->isVisible());
    EXPECT_FALSE(p.IsShutDown());
    EXPECT_TRUE(LogHas("HideWindow->"));
}

TEST_F(ProgramTest, APressOnTheIconCancelsTheExitAfterAChange) {
    Program& p = Start("[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n");
    ASSERT_EQ(TimerMs(Scheduler().timExit), 3000);
    // What waits for the event loop runs after the press, never inside it.
    bool posted = false;
    QTimer::singleShot(0, &p, [&posted] { posted = true; });
    p.trayIcon()->TIconMouseDown(TrayPress::Context);
    EXPECT_EQ(TimerMs(Scheduler().timExit), -1);
    EXPECT_FALSE(posted) << "the press turned the event loop";
    QTRY_VERIFY_WITH_TIMEOUT(posted, 10000);

    // A single press starts the delay; a change from the menu ends the sequence.
    p.trayIcon()->TIconMouseDown(TrayPress::Trigger);
    EXPECT_TRUE(p.trayIcon()->TimDelay.isActive());
    Item("pChange")->trigger();
    EXPECT_FALSE(p.trayIcon()->TimDelay.isActive());
    EXPECT_EQ(p.trayIcon()->Classifier().Count(), 0);
}

TEST_F(ProgramTest, WithoutANotificationAreaTheWindowCarriesTheMenu) {
    // The offscreen platform has no notification area.
    Program& p = Start("[main]\r\nfirstLaunch=0\r\n");
    EXPECT_FALSE(p.trayIcon()->Reachable());
    EXPECT_TRUE(p.mainWindow()->isVisible());
    ASSERT_NE(p.mainWindow()->menuWidget(), nullptr);
    EXPECT_TRUE(LogHas("No notification area on this desktop: the main window stands in for the tray icon"));
    // The items and what they say name what the user has: no icon to click.
    EXPECT_EQ(Item("pChange")->text(), QStringLiteral("Change wallpaper"));
    EXPECT_EQ(Item("actShow")->text(), QStringLiteral("Open..."));
    Settle(p.core());
    Item("pChange")->trigger();
    EXPECT_TRUE(LogHas("Change: No pictures to choose from: tick a folder in the folder tree of the Muralo window."));
}

TEST_F(ProgramTest, OptionItemsChangeWhatIsSaved) {
    Program& p = Start("[main]\r\nfirstLaunch=0\r\n");
    Item("pOneByOne")->trigger();
    Item("pActive")->trigger();
    Item("pCloseProgram")->trigger();
    Item("pEvery15minutes")->trigger();
    EXPECT_EQ(TimerMs(Scheduler().TimChange), 900000);
    p.CloseMainWindow();
    const std::string ini = Ini();
    for (const char* line : {"ChangeInterval=pEvery15minutes", "Random=0", "Active=0", "CloseAfterChange=1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
}

// The first start of a program outside a package registers the list type, the program's entry and its
// icons (the very files data/ holds) and starts at logon; the option item removes and rewrites the
// autostart entry.
TEST_F(ProgramTest, TheFirstStartSettlesInOnTheDesktop) {
    Program& p = Start("");
    const fs::path autostart = dir / "XDG_CONFIG_HOME" / "autostart" / "org.muralo.Muralo.desktop";
    const fs::path data = dir / "XDG_DATA_HOME";
    const fs::path packaged = MURALO_DATA_DIR;
    ASSERT_TRUE(fs::exists(autostart));
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_NE(ReadText(autostart).find("Exec=" + exe + "\n"), std::string::npos);
    EXPECT_EQ(ReadText(data / "mime" / "packages" / "org.muralo.Muralo.xml"),
              ReadText(packaged / "org.muralo.Muralo.xml"));
    std::string entry = ReadText(packaged / "org.muralo.Muralo.desktop");
    entry.replace(entry.find("Exec=muralo "), 12, "Exec=" + exe + " ");
    EXPECT_EQ(ReadText(data / "applications" / "org.muralo.Muralo.desktop"), entry);
    for (const char* icon : {"48x48/apps/org.muralo.Muralo.png", "scalable/apps/org.muralo.Muralo.svg"})
        EXPECT_EQ(ReadText(data / "icons" / "hicolor" / icon), ReadText(packaged / "icons" / icon)) << icon;
    EXPECT_TRUE(p.mainWindow()->isVisible());
    EXPECT_FALSE(Item("actHistoryPrev")->isEnabled());

    QAction* load = Item("pLoadAtWindowsStartup");
    ASSERT_TRUE(load->isChecked());
    EXPECT_TRUE(LogHas("SetAutoStart->True"));
    load->trigger();
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_TRUE(LogHas("SetAutoStart->False"));
    load->trigger();
    EXPECT_TRUE(fs::exists(autostart));
    p.CloseMainWindow();
    EXPECT_NE(Ini().find("LoadAtStartup=1"), std::string::npos);
}

// A program that runs from its package has the entry, the type and the icons from there: its first start
// only switches on the start at logon.
TEST_F(ProgramTest, AnInstalledProgramsFirstStartWritesOnlyTheAutostartEntry) {
    WriteText(dir / "muralo.ini", "");
    CoreDeps deps = Deps();
    deps.PackagedData = (dir / "share" / "muralo").string() + "/";
    program = std::make_unique<Program>(std::move(deps), nullptr);
    program->Create();
    program->Init();
    const fs::path autostart = dir / "XDG_CONFIG_HOME" / "autostart" / "org.muralo.Muralo.desktop";
    EXPECT_NE(ReadText(autostart).find("Exec=" + QCoreApplication::applicationFilePath().toStdString() + "\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "XDG_DATA_HOME")) << "nothing of the package is copied for the user";
    EXPECT_FALSE(LogHas("registIcon->"));

    // The manual is opened where the package put it.
    UrlCatcher opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "Open");
    Item("pHelp")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(
        opened.urls,
        QStringList{
            QUrl::fromLocalFile(QString::fromStdString((dir / "share" / "muralo" / "help.html").string())).toString()});
}

} // namespace
} // namespace muralo::testing

#include "ProgramTest.moc"
