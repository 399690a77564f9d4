// The tray icon as a user meets it: a real panel (trayer, XEmbed) or a StatusNotifierItem watcher on a
// private session bus, real clicks through the X server, the program's log and windows observed from outside.
#include "tests/e2e/ProgramFixture.h"
#include "tests/e2e/X11Probe.h"
#include "tests/e2e/XvfbServer.h"
#include "tests/support/RequireTool.h"

#include <QStandardPaths>
#include <fstream>
#include <initializer_list>

namespace muralo::testing {
namespace {

using namespace std::chrono_literals;

const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210);

// Longer than the tray's click delay (500 ms), for what must not happen after a double click.
constexpr auto kNothingMore = 1500ms;

// The first tool of the list that is not installed, or "".
std::string MissingTool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return tool;
    return {};
}

#define MURALO_REQUIRE_TOOLS(...)                                                                                      \
    if (const std::string missing = MissingTool({__VA_ARGS__}); !missing.empty())                                      \
    MURALO_SKIP_FOR_MISSING_TOOL() << missing << " is not installed"

// Reads the helper's output up to a line that starts with the prefix; returns the rest of that line.
std::optional<std::string> WaitForLine(QProcess& p, const std::string& prefix) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        while (p.canReadLine()) {
            const std::string line = p.readLine().trimmed().toStdString();
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        }
        if (p.state() == QProcess::NotRunning)
            return std::nullopt;
        p.waitForReadyRead(200);
    }
    return std::nullopt;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Room for the whole tray menu.
class Tray : public XServerFixture<800, 600> {
protected:
    void SetUp() override {
        XServerFixture::SetUp();
        if (!root.empty())
            std::ofstream(home / "muralo.ini", std::ios::binary) << "[main]\r\nfirstLaunch=0\r\n";
    }

    void TearDown() override {
        // The program first, while the tray and the bus it talks to are still there.
        for (std::unique_ptr<QProcess>* p : {&program, &watcher, &nextWatcher, &trayer, &bus})
            if (*p) {
                (*p)->terminate();
                if (!(*p)->waitForFinished(10000))
                    (*p)->kill();
                p->reset();
            }
        ProgramFixture::TearDown();
    }

    std::unique_ptr<QProcess> Helper(const QString& exe, const QStringList& args, QProcessEnvironment env) {
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(s_x->Display()));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        EndWithTest(*p);
        p->start(exe, args);
        EXPECT_TRUE(p->waitForStarted(10000)) << exe.toStdString();
        return p;
    }

    void StartTrayer() {
        trayer = Helper(QStringLiteral("trayer"),
                        QStringLiteral("--edge top --align right --widthtype pixel --width 200 --height 24 "
                                       "--SetDockType true --SetPartialStrut true")
                            .split(QLatin1Char(' ')),
                        QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(WaitUntil([&] { return x.TrayHostRunning(); })) << "trayer took no tray selection";
    }

    // A private session bus with a panel's watcher on it; returns the bus address.
    std::string StartWatcher() {
        bus = Helper(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                     QProcessEnvironment::systemEnvironment());
        std::optional<std::string> address = WaitForLine(*bus, "unix:");
        EXPECT_TRUE(address) << "dbus-daemon gave no address";
        if (!address)
            return {};
        busAddress = "unix:" + *address;
        watcher = StartWatcherProcess({});
        EXPECT_TRUE(WaitForLine(*watcher, "ready")) << "the watcher did not come up";
        return busAddress;
    }

    std::unique_ptr<QProcess> StartWatcherProcess(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
        return Helper(QStringLiteral(FAKE_SNI_WATCHER), args, env);
    }

    // Two pictures, the program on a private bus with a watcher, its icon registered and the first picture set.
    void StartWithWatcher() {
        const std::string address = StartWatcher();
        ASSERT_FALSE(address.empty());
        TwoPictures();
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address));
        program = Start({}, env);
        ASSERT_TRUE(WaitForLog("Tray protocol: StatusNotifierItem"));
        const std::optional<std::string> item = WaitForLine(*watcher, "registered ");
        ASSERT_TRUE(item) << "the icon never registered with the watcher";
        EXPECT_NE(item->find(" /StatusNotifierItem"), std::string::npos) << *item;
        ASSERT_TRUE(WaitUntil([&] { return RootIs(kRed); }));
    }

    // Two pictures in the program's list, used one by one: start-up sets the first, the next change the second.
    void TwoPictures() {
        QImage red(800, 600, QImage::Format_RGB32), green(800, 600, QImage::Format_RGB32);
        red.fill(kRed);
        green.fill(kGreen);
        std::ofstream(home / "picturelist.lst", std::ios::binary) << Pic("red.jpg", red) << "|0\r\n"
                                                                  << Pic("green.jpg", green) << "|0\r\n";
        std::ofstream(home / "muralo.ini", std::ios::binary) << "[main]\r\nfirstLaunch=0\r\nRandom=0\r\n";
    }

    bool RootIs(QRgb colour) const {
        const QImage rootImage = s_x->RootPixmap();
        return !rootImage.isNull() && Near(rootImage.pixel(400, 300), colour);
    }

    QPoint IconCentre() const {
        std::optional<QPoint> centre;
        EXPECT_TRUE(WaitUntil([&] { return (centre = x.TrayIconCentre()).has_value(); })) << "no icon in the tray";
        return centre.value_or(QPoint());
    }

    // Moves the pointer onto the icon and clicks as xdotool is told ("click 1").
    void ClickIcon(const QString& click) const {
        const QPoint at = IconCentre();
        QStringList args{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
        ASSERT_TRUE(RunTool(QStringLiteral("xdotool"), args + click.split(QLatin1Char(' ')), s_x->Display()));
    }

    void Keys(const QString& keys) const {
        ASSERT_TRUE(RunTool(QStringLiteral("xdotool"), (QStringLiteral("key ") + keys).split(QLatin1Char(' ')),
                            s_x->Display()));
    }

    bool WindowVisible() const { return x.MainWindowVisible(); }

    // The close box hides the window; the program goes on. ("WmSysCommand->" is logged at detail 3 only.)
    void CloseWindow() {
        const std::size_t mark = Log().size();
        ASSERT_TRUE(x.CloseMainWindow());
        ASSERT_TRUE(WaitForLog("HideWindow->", mark));
        EXPECT_TRUE(WaitUntil([&] { return !WindowVisible(); }));
        EXPECT_EQ(program->state(), QProcess::Running);
    }

    // After a double click of `presses` presses: the wallpaper changed once and the single click's window never came.
    void ExpectChangeWithoutWindow(std::size_t mark, int presses = 2) {
        ASSERT_TRUE(WaitForLog("pChangeClick->", mark));
        ASSERT_TRUE(WaitUntil([&] { return Count(Log().substr(mark), "TIconMouseDown->") >= presses; }));
        EXPECT_TRUE(WaitUntil([&] { return RootIs(kGreen); })) << "the wallpaper did not change";
        EXPECT_FALSE(WaitUntil([&] { return WindowVisible(); }, kNothingMore)) << "a double click opened the window";
        const std::string after = Log().substr(mark);
        // The presses reached the program, only the first counted as a click (XEmbed: Trigger then DoubleClick;
        // StatusNotifierItem: two Triggers, the second within the double-click interval, and waybar's third).
        EXPECT_EQ(Count(after, "TIconMouseDown->"), presses) << after;
        EXPECT_EQ(Count(after, "TIconMouseDownL"), 1) << after;
        EXPECT_EQ(Count(after, "pChangeClick->"), 1) << after;
        EXPECT_EQ(after.find("actShowExecute->"), std::string::npos) << after;
        EXPECT_EQ(after.find("ChngDblClk"), std::string::npos) << after;
    }

    // A second start without arguments; true when it handed over and ended well.
    bool StartAgain(const QProcessEnvironment& env) {
        auto second = Start({}, env);
        return second->waitForFinished(60000) && second->exitStatus() == QProcess::NormalExit &&
               second->exitCode() == 0;
    }

    X11Probe x{s_x ? s_x->Display() : std::string()};
    std::string busAddress;
    std::unique_ptr<QProcess> program, trayer, bus, watcher, nextWatcher;
};

TEST_F(Tray, XEmbedClickOpensTheWindowDoubleClickChangesTheWallpaper) {
    MURALO_REQUIRE_TOOLS("trayer", "xdotool");
    StartTrayer();
    TwoPictures();
    program = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("Tray protocol: XEmbed"));
    ASSERT_TRUE(WaitUntil([&] { return RootIs(kRed); })) << "start-up set the first picture";

    std::size_t mark = Log().size();
    ClickIcon(QStringLiteral("click 1"));
    ASSERT_TRUE(WaitForLog("actShowExecute->", mark));
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); }));
    const std::string single = Log().substr(mark);
    EXPECT_LT(single.find("TIconMouseDownL"), single.find("TimDelayTimer->")) << single;
    EXPECT_LT(single.find("TimDelayTimer->"), single.find("actShowExecute->")) << single;
    CloseWindow();

    mark = Log().size();
    ClickIcon(QStringLiteral("click --repeat 2 --delay 0 1"));
    ExpectChangeWithoutWindow(mark);
}

TEST_F(Tray, StatusNotifierActivationsOpenTheWindowOrChangeTheWallpaper) {
    MURALO_REQUIRE_TOOLS("dbus-daemon");
    StartWithWatcher();
    if (HasFatalFailure())
        return;

    std::size_t mark = Log().size();
    watcher->write("activate 1\n");
    ASSERT_TRUE(WaitForLine(*watcher, "sent "));
    ASSERT_TRUE(WaitForLog("actShowExecute->", mark));
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); }));
    CloseWindow();

    // A host reports each click of a double click as one activation.
    mark = Log().size();
    watcher->write("activate 2\n");
    ASSERT_TRUE(WaitForLine(*watcher, "sent "));
    ExpectChangeWithoutWindow(mark);
}

// Two panels that both serve the watcher's name (swaybar and waybar) hand it straight from one to the other
// when one restarts: the icon registers with the new one, and answers its clicks.
TEST_F(Tray, TheIconRegistersAgainWithThePanelThatTakesOverTheWatcher) {
    MURALO_REQUIRE_TOOLS("dbus-daemon");
    StartWithWatcher();
    if (HasFatalFailure())
        return;
    nextWatcher = StartWatcherProcess({QStringLiteral("--queue")});
    ASSERT_TRUE(WaitForLine(*nextWatcher, "queued")) << "the second watcher did not wait for the name";

    watcher->terminate();
    ASSERT_TRUE(watcher->waitForFinished(10000));
    ASSERT_TRUE(WaitForLine(*nextWatcher, "ready")) << "the name did not pass to the second watcher";
    const std::optional<std::string> item = WaitForLine(*nextWatcher, "registered ");
    ASSERT_TRUE(item) << "the icon never registered with the panel that took over";
    EXPECT_NE(item->find(" /StatusNotifierItem"), std::string::npos) << *item;

    const std::size_t mark = Log().size();
    nextWatcher->write("activate 1\n");
    ASSERT_TRUE(WaitForLine(*nextWatcher, "sent "));
    ASSERT_TRUE(WaitForLog("actShowExecute->", mark)) << "the item registered is not the one that answers";
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); }));
}

// waybar sends three activations for one double click: the last is GTK's double-click event.
TEST_F(Tray, ADoubleClickOfThreeActivationsChangesOnceAndOpensNoWindow) {
    MURALO_REQUIRE_TOOLS("dbus-daemon");
    StartWithWatcher();
    if (HasFatalFailure())
        return;

    const std::size_t mark = Log().size();
    watcher->write("activate 3\n");
    ASSERT_TRUE(WaitForLine(*watcher, "sent "));
    ExpectChangeWithoutWindow(mark, 3);
}

TEST_F(Tray, APressCancelsTheExitAfterChange) {
    MURALO_REQUIRE_TOOLS("trayer", "xdotool");
    StartTrayer();
    const struct {
        const char* name;
        bool press;
    } cases[] = {{"left alone", false}, {"right click", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(home / "muralo.ini", std::ios::binary)
            << "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n";
        const std::size_t mark = Log().size();
        program = Start({}, Environment());
        ASSERT_TRUE(WaitForLog("need close", mark));
        if (!c.press) {
            ASSERT_TRUE(program->waitForFinished(30000)) << "the program did not exit after the change";
            EXPECT_EQ(program->exitCode(), 0);
            EXPECT_NE(Log().find("timExitTimer->", mark), std::string::npos);
            continue;
        }
        ClickIcon(QStringLiteral("click 3"));
        ASSERT_TRUE(WaitForLog("TIconMouseDown->", mark));
        ASSERT_TRUE(WaitUntil([&] { return x.PopupVisible(); }));
        Keys(QStringLiteral("Escape"));
        // Twice the exit delay after the press: the one test that has to let time pass.
        EXPECT_FALSE(program->waitForFinished(6000)) << "a press in the tray did not keep the program";
        EXPECT_EQ(Log().find("timExitTimer->", mark), std::string::npos);
    }
}

// A host that draws the menu itself reports no press for the right button, only the menu's AboutToShow.
TEST_F(Tray, OpeningTheMenuOverDBusCancelsTheExitAfterChange) {
    MURALO_REQUIRE_TOOLS("dbus-daemon");
    const std::string address = StartWatcher();
    ASSERT_FALSE(address.empty());
    std::ofstream(home / "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryStartup\r\nCloseAfterChange=1\r\n";
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address));
    program = Start({}, env);
    ASSERT_TRUE(WaitForLine(*watcher, "registered ")) << "the icon never registered with the watcher";
    ASSERT_TRUE(WaitForLog("need close"));
    const std::size_t mark = Log().size();
    watcher->write("menu\n");
    const std::optional<std::string> answer = WaitForLine(*watcher, "menu ");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("answered"), std::string::npos) << *answer;
    ASSERT_TRUE(WaitForLog("PMenuTrayPopup->", mark));
    // Twice the exit delay after the menu opened: the one kind of test that has to let time pass.
    EXPECT_FALSE(program->waitForFinished(6000)) << "the menu's opening did not keep the program";
    EXPECT_EQ(Log().find("timExitTimer->", mark), std::string::npos);
    EXPECT_EQ(Log().find("TIconMouseDown->", mark), std::string::npos) << "a press reached the program";
}

TEST_F(Tray, CopiesTheWallpaperPathFromTheTrayMenu) {
    MURALO_REQUIRE_TOOLS("trayer", "xdotool", "xclip");
    StartTrayer();
    program = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(kBlue);
    const std::string pic = Pic("blue & white.jpg", blue);
    auto second = Start({QString::fromStdString(pic)}, Environment());
    ASSERT_TRUE(second->waitForFinished(60000));
    ASSERT_EQ(second->exitCode(), 0);

    ClickIcon(QStringLiteral("click 3"));
    ASSERT_TRUE(WaitUntil([&] { return x.PopupVisible(); })) << "no tray menu";
    // From the bottom up: what lies above the copy item depends on the desktop (disabled items are skipped),
    // the thirteen items from "Exit" up to it are always there and enabled.
    Keys(QStringLiteral("Up Up Up Up Up Up Up Up Up Up Up Up Up Return"));
    ASSERT_TRUE(WaitForLog("actCopyCurrWallpaperPathExecute->")) << "the items before the copy item changed";
    std::optional<std::string> copied;
    EXPECT_TRUE(WaitUntil([&] {
        copied =
            RunTool(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, s_x->Display());
        return copied == pic;
    })) << copied.value_or("(no clipboard owner)");
    EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(Tray, TheMosaicFilterFromTheTrayMenuReworksTheCurrentWallpaper) {
    MURALO_REQUIRE_TOOLS("trayer", "xdotool");
    StartTrayer();
    // One-pixel stripes: every 16 x 16 cell of the mosaic holds 128 black and 128 white pixels.
    QImage stripes(800, 600, QImage::Format_RGB32);
    for (int col = 0; col < stripes.width(); ++col)
        for (int row = 0; row < stripes.height(); ++row)
            stripes.setPixel(col, row, col % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const std::string pic = Pic("stripes.bmp", stripes);
    program = Start({QString::fromStdString(pic)}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    ASSERT_TRUE(WaitUntil([&] { return RootIs(qRgb(0, 0, 0)) || RootIs(qRgb(255, 255, 255)); }));
    EXPECT_NE(Log().find("add filter:"), std::string::npos);

    ClickIcon(QStringLiteral("click 3"));
    ASSERT_TRUE(WaitUntil([&] { return x.PopupVisible(); })) << "no tray menu";
    // From the bottom: Exit, Help, Send comments, Products, About, Filters; then its first filter.
    Keys(QStringLiteral("Up Up Up Up Up Up Right Down Return"));
    ASSERT_TRUE(WaitForLog("pMenuFilterClick->")) << "the items below the filters changed";
    // Sums over a cell divided by 256, truncated: 128 * 255 / 256 = 127.
    EXPECT_TRUE(WaitUntil([&] { return RootIs(qRgb(127, 127, 127)); })) << "the mosaic did not reach the desktop";
    const QImage shown = s_x->RootPixmap();
    EXPECT_EQ(shown.pixel(401, 300), shown.pixel(400, 300));
    EXPECT_EQ(program->state(), QProcess::Running);
}

// While a change is on its way (held in the middle of its preparation by a filter of the tests), the program
// answers: the tray menu opens, and further second starts are taken and acted on in turn once it is done.
TEST_F(Tray, WhileAChangeRunsTheMenuOpensAndSecondStartsAreTaken) {
    MURALO_REQUIRE_TOOLS("trayer", "xdotool");
    StartTrayer();
    for (const auto& [module, folder] :
         {std::pair{"fake_plugin_gate.mup", "plugins"}, std::pair{"fake_gate.muf", "filters"}}) {
        fs::create_directories(home / folder);
        fs::copy_file(fs::path(FAKE_DIR) / module, home / folder / module);
    }
    const fs::path gate = home / "gate.closed", notes = home / "gate.txt";
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("FAKE_GATE"), QString::fromStdString(gate.string()));
    env.insert(QStringLiteral("FAKE_GATE_NOTES"), QString::fromStdString(notes.string()));
    QImage red(800, 600, QImage::Format_RGB32), green(800, 600, QImage::Format_RGB32),
        blue(800, 600, QImage::Format_RGB32);
    red.fill(kRed);
    green.fill(kGreen);
    blue.fill(kBlue);
    program = Start({QString::fromStdString(Pic("red.jpg", red))}, env);
    ASSERT_TRUE(WaitUntil([&] { return RootIs(kRed); }));
    ASSERT_NE(Log().find("ProcessPlugin:Gate"), std::string::npos) << "the gate plug-in was not called";

    std::ofstream(gate) << "closed";
    auto second = Start({QString::fromStdString(Pic("green.jpg", green))}, env);
    ASSERT_TRUE(WaitUntil([&] { return ReadText(notes) == "held\n"; })) << "the change never reached the gate";

    ClickIcon(QStringLiteral("click 3"));
    EXPECT_TRUE(WaitUntil([&] { return x.PopupVisible(); })) << "no tray menu while a change runs";
    Keys(QStringLiteral("Escape"));
    auto third = Start({QString::fromStdString(Pic("blue.jpg", blue))}, env);
    ASSERT_TRUE(WaitForLog("WMCOPYDATA->")) << "the second start was not taken";
    // Both wait for their answers while the change is held.
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(third->state(), QProcess::Running);
    EXPECT_EQ(ReadText(notes), "held\n");

    fs::remove(gate);
    for (auto* start : {second.get(), third.get()}) {
        ASSERT_TRUE(start->waitForFinished(60000));
        EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(WaitUntil([&] { return RootIs(kBlue); })) << "the third start's picture is not shown last";
    EXPECT_EQ(Count(Log(), "WMCOPYDATA->"), 2);
    EXPECT_EQ(program->state(), QProcess::Running);
}

// A window manager that draws frames puts the frame where the program asks; the program must save where the
// frame is, not the client area inside it, or the window walks down by the title bar at every start.
TEST_F(Tray, UnderAWindowManagerTheWindowOpensWhereItWasLeft) {
    MURALO_REQUIRE_TOOLS("openbox", "xprop");
    QProcessEnvironment wmEnv = QProcessEnvironment::systemEnvironment();
    wmEnv.insert(QStringLiteral("HOME"), QString::fromStdString(root.string()));
    auto wm = Helper(QStringLiteral("openbox"), {}, wmEnv);
    auto property = [](const QStringList& args) {
        return RunTool(QStringLiteral("xprop"), args, s_x->Display()).value_or(std::string());
    };
    ASSERT_TRUE(WaitUntil([&] {
        return property({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).find("window id") !=
               std::string::npos;
    })) << "openbox did not come up";
    std::ofstream(home / "~show.txt") << "";
    std::ofstream(home / "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\n[view]\r\nFormLeft=100\r\nFormTop=120\r\n";
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        const std::size_t mark = Log().size();
        program = Start({}, Environment());
        ASSERT_TRUE(WaitForLog("FolderTree loaded", mark));
        // Managed and framed: the window manager has placed it.
        std::string client;
        ASSERT_TRUE(WaitUntil([&] {
            const std::string list = property({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
            const std::size_t at = list.find("0x");
            client = at == std::string::npos ? std::string() : list.substr(at, list.find_first_of(", \n", at) - at);
            return !client.empty() && property({QStringLiteral("-id"), QString::fromStdString(client),
                                                QStringLiteral("_NET_FRAME_EXTENTS")})
                                              .find(" = ") != std::string::npos;
        })) << "the window was never framed";
        // A hand-over the program answers comes after the window manager's events before it.
        ASSERT_TRUE(StartAgain(Environment()));
        program->terminate();
        ASSERT_TRUE(program->waitForFinished(30000));
        const std::string ini = ReadText(home / "muralo.ini");
        EXPECT_NE(ini.find("FormLeft=100\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("FormTop=120\r\n"), std::string::npos) << ini;
    }
    wm->terminate();
    wm->waitForFinished(10000);
}

// A panel that takes room from the screen changes the work area: the program notes the desktop's notice.
TEST_F(Tray, AChangedWorkAreaIsLogged) {
    MURALO_REQUIRE_TOOLS("xprop");
    program = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    const std::size_t mark = Log().size();
    ASSERT_TRUE(
        RunTool(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                 QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"), QStringLiteral("0, 0, 800, 560")},
                s_x->Display()));
    EXPECT_TRUE(WaitForLog("WmSettingChange->", mark));
    EXPECT_EQ(program->state(), QProcess::Running);
    // The server is the suite's: the next test finds the whole screen again.
    RunTool(QStringLiteral("xprop"),
            {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_WORKAREA")}, s_x->Display());
}

TEST_F(Tray, WithoutANotificationAreaTheWindowStandsIn) {
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("MURALO_TRAY_WAIT_MS"), QStringLiteral("0"));
    program = Start({}, env);
    ASSERT_TRUE(WaitForLog("No notification area on this desktop: the main window stands in for the tray icon"));
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); }));
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    CloseWindow();

    const std::size_t mark = Log().size();
    ASSERT_TRUE(StartAgain(env));
    EXPECT_NE(Log().find("A start without arguments shows the window: the icon is in no notification area", mark),
              std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); })) << "the hidden window is out of reach";
}

TEST_F(Tray, SecondStartShowsTheWindowOnlyWhenTheTrayIsGone) {
    MURALO_REQUIRE_TOOLS("trayer");
    StartTrayer();
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("MURALO_TRAY_WAIT_MS"), QStringLiteral("0"));
    program = Start({}, env);
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    IconCentre();

    std::size_t mark = Log().size();
    ASSERT_TRUE(StartAgain(env));
    ASSERT_TRUE(WaitForLog("WMCOPYDATA->", mark));
    EXPECT_FALSE(WaitUntil([&] { return WindowVisible(); }, kNothingMore)) << "the icon was there to click";
    EXPECT_EQ(Log().find("A start without arguments shows the window", mark), std::string::npos);

    // The panel ends (a crash, a restart): the icon went with it.
    trayer->terminate();
    ASSERT_TRUE(trayer->waitForFinished(10000));
    ASSERT_TRUE(WaitUntil([&] { return !x.TrayHostRunning(); }));
    mark = Log().size();
    ASSERT_TRUE(StartAgain(env));
    EXPECT_NE(Log().find("A start without arguments shows the window", mark), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); })) << "the program is out of reach";
}

} // namespace
} // namespace muralo::testing
