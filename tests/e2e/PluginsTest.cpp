// The screensaver and Glance plug-ins in the real program: loaded from the build's plugins/ folder, on a
// private X server, looked at from outside through the server.
#include "tests/e2e/ProgramFixture.h"
#include "tests/e2e/XvfbServer.h"
#include "tests/support/RequireTool.h"

#include <QStandardPaths>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <fstream>
#include <memory>

namespace muralo::testing {
namespace {

using namespace std::chrono_literals;

const QRgb kRed = qRgb(220, 20, 20), kBlue = qRgb(30, 40, 210);

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// A mapped top-level window of the program, found by its title.
struct Found {
    Window window = 0;
    QRect geometry;
};

class Server {
public:
    explicit Server(const std::string& name) : m_display(XOpenDisplay(name.c_str())) {}
    bool Open() const { return m_display != nullptr; }

    std::optional<Found> Viewable(const char* title) const {
        Display* d = m_display.get();
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Found> found;
        if (!XQueryTree(d, root, &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            char* name = nullptr;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (XFetchName(d, children[i], &name) && name) {
                if (std::string(name) == title)
                    found = Found{children[i], QRect(a.x, a.y, a.width, a.height)};
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // What the screen shows at a point, as 0xRRGGBB.
    QRgb ScreenPixel(int x, int y) const { return Pixel(DefaultRootWindow(m_display.get()), x, y); }
    QRgb Pixel(Window w, int x, int y) const {
        XImage* image = XGetImage(m_display.get(), w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return qRgb(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
    }

private:
    std::unique_ptr<Display, DisplayCloser> m_display;
};

template <int W, int H> class PluginFixture : public XServerFixture<W, H> {
protected:
    void TearDown() override {
        EndProgram(program);
        XServerFixture<W, H>::TearDown();
    }
    void Ini(const std::string& text) {
        std::ofstream(this->home / "muralo.ini", std::ios::binary) << "[main]\r\nfirstLaunch=0\r\n" << text;
    }
    std::unique_ptr<QProcess> program;
};

class SlideShow : public PluginFixture<640, 480> {};

TEST_F(SlideShow, IdleTimeBringsTheShowAndInputEndsIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "xdotool is not installed";
    QImage red(200, 100, QImage::Format_RGB32); // ratio 2: centred at its own size on black
    red.fill(kRed);
    const std::string pic = Pic("red.bmp", red);
    std::ofstream(home / "picturelist.lst") << pic << "|0\n";
    Ini("[Screensaver Plugin]\r\nActive=1\r\nActivTime=1\r\nInterval=5\r\n");
    Server x(s_x->Display());
    ASSERT_TRUE(x.Open());

    program = Start({}, Environment());
    std::optional<Found> show;
    ASSERT_TRUE(WaitUntil([&] { return (show = x.Viewable("Muralo slide show")).has_value(); }))
        << "no show window; log:\n"
        << Log();
    EXPECT_EQ(show->geometry, QRect(0, 0, 640, 480));
    ASSERT_TRUE(WaitUntil([&] { return Near(x.ScreenPixel(320, 240), kRed); }));
    EXPECT_EQ(x.ScreenPixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(x.ScreenPixel(320, 180), qRgb(0, 0, 0)); // above the picture (rows 190..289)

    ASSERT_TRUE(RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")}, s_x->Display()));
    EXPECT_TRUE(WaitUntil([&] { return !x.Viewable("Muralo slide show"); }, 10s)) << "the show stayed up";
}

class GlanceWindow : public PluginFixture<800, 600> {};

TEST_F(GlanceWindow, StandsAtItsSavedPlaceAndFollowsTheWallpaper) {
    const std::string red = Pic("red.jpg", [] {
        QImage i(160, 120, QImage::Format_RGB32);
        i.fill(kRed);
        return i;
    }());
    const std::string blue = Pic("blue.jpg", [] {
        QImage i(160, 120, QImage::Format_RGB32);
        i.fill(kBlue);
        return i;
    }());
    Ini("[Glance Plugin]\r\nActive=1\r\nBlendValue=255\r\nLeft=100\r\nTop=50\r\nWidth=320\r\nHeight=240\r\n");
    Server x(s_x->Display());
    ASSERT_TRUE(x.Open());

    program = Start({QString::fromStdString(red), QStringLiteral("style=stretch")}, Environment());
    std::optional<Found> glance;
    ASSERT_TRUE(WaitUntil([&] { return (glance = x.Viewable("Glance")).has_value(); })) << "log:\n" << Log();
    EXPECT_EQ(glance->geometry, QRect(100, 50, 320, 240));
    ASSERT_TRUE(WaitUntil([&] { return Near(x.Pixel(glance->window, 160, 120), kRed, 24); }));

    // A second start hands its picture to the running program, which changes the wallpaper.
    auto second = Start({QString::fromStdString(blue), QStringLiteral("style=stretch")}, Environment());
    EXPECT_TRUE(second->waitForFinished(60000));
    EXPECT_TRUE(WaitUntil([&] { return Near(x.Pixel(glance->window, 160, 120), kBlue, 24); }))
        << "the window kept the old wallpaper";

    // Moved, its place is written when the program ends.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "xdotool is not installed";
    ASSERT_TRUE(RunTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("windowmove"), QString::number(glance->window), QStringLiteral("200"), QStringLiteral("150")},
        s_x->Display()));
    ASSERT_TRUE(WaitUntil([&] {
        auto moved = x.Viewable("Glance");
        return moved && moved->geometry.topLeft() == QPoint(200, 150);
    }));
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(30000));
    program.reset();
    const std::string ini = ReadText(home / "muralo.ini");
    EXPECT_NE(ini.find("Left=200"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Top=150"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Width=320"), std::string::npos) << ini;
}

class OneShot : public PluginFixture<640, 480> {};

// "muralo PICTURE" that ends at once, with the shipped modules beside the program and no session bus at all:
// the modules see the picture, but nothing is shown and no bus is launched on demand (which takes seconds and
// leaves a daemon behind for each run).
TEST_F(OneShot, TheModulesSeeThePictureWithoutAWindowOrABusOfItsOwn) {
    QImage red(160, 120, QImage::Format_RGB32);
    red.fill(kRed);
    const std::string pic = Pic("red.bmp", red);
    // Glance and the screensaver active: a run with windows would show Glance's at once.
    Ini("[Glance Plugin]\r\nActive=1\r\n[Screensaver Plugin]\r\nActive=1\r\n[Placer Plugin]\r\nActive=1\r\n");
    Server x(s_x->Display());
    ASSERT_TRUE(x.Open());
    Display* d = XOpenDisplay(s_x->Display().c_str());
    ASSERT_NE(d, nullptr);
    const std::unique_ptr<Display, DisplayCloser> watch(d);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);

    QProcessEnvironment env = Environment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
    auto run = Start({QString::fromStdString(pic), QStringLiteral("style=stretch")}, env);
    ASSERT_TRUE(run->waitForFinished(60000));
    EXPECT_EQ(run->exitCode(), 0) << Log();
    EXPECT_TRUE(Near(x.ScreenPixel(320, 240), kRed));
    for (const char* name : {"Glance", "Wallpaper Placer", "Screensaver"})
        EXPECT_NE(Log().find(std::string("ProcessPlugin:") + name), std::string::npos) << name << "\n" << Log();

    // Every window mapped on this server meanwhile was the program's.
    XSync(d, False);
    int mapped = 0;
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        mapped += event.type == MapNotify;
    }
    EXPECT_EQ(mapped, 0) << "windows were shown";

    // An autolaunched bus writes its address below HOME; one that was started anyway is ended here.
    const fs::path buses = root / ".dbus" / "session-bus";
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(buses, none)) {
        ADD_FAILURE() << "a session bus was launched: " << entry.path();
        const std::string text = ReadText(entry.path());
        if (const auto at = text.find("DBUS_SESSION_BUS_PID="); at != std::string::npos)
            if (const pid_t pid = std::atoi(text.c_str() + at + 21); pid > 1)
                ::kill(pid, SIGTERM);
    }
}

// The tests' fake plug-in ("Plugin") in the program folder's plugins/, told by the environment what to do.
class ModuleFaults : public PluginFixture<320, 240> {
protected:
    fs::path AddFakePlugin() const {
        fs::create_directories(home / "plugins");
        const fs::path module = home / "plugins" / "fake.mup";
        fs::copy_file(fs::path(FAKE_DIR) / "fake_plugin.mup", module);
        return module;
    }
};

// A plug-in that crashes whenever it sees a picture crashes one run only: the next start leaves it out, says which
// and how to bring it back, and sets the picture.
TEST_F(ModuleFaults, APluginThatCrashesAtEveryChangeIsLeftOutAtTheNextStart) {
    const fs::path module = AddFakePlugin();
    Ini("");
    QImage red(160, 120, QImage::Format_RGB32);
    red.fill(kRed);
    const std::string pic = Pic("red.bmp", red);
    Server x(s_x->Display());
    ASSERT_TRUE(x.Open());
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKE_CRASH_ON_CHANGE"), QStringLiteral("Plugin"));

    auto first = Start({QString::fromStdString(pic)}, env);
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(first->exitStatus(), QProcess::CrashExit) << Log();
    EXPECT_FALSE(Near(x.ScreenPixel(160, 120), kRed));

    auto second = Start({QString::fromStdString(pic)}, env);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit) << Log();
    EXPECT_EQ(second->exitCode(), 0) << Log();
    EXPECT_TRUE(Near(x.ScreenPixel(160, 120), kRed));
    EXPECT_NE(Log().find("The last run of Muralo crashed inside the module " + module.string() +
                         " (SIGILL). It is left out until its file changes; to try it again, delete its line in " +
                         (home / "modules-left-out.txt").string() + "."),
              std::string::npos)
        << Log();
}

// The session's end (SIGTERM) ends the program within the shutdown's limit, also while the GUI thread is held up
// inside a plug-in's call that never returns.
TEST_F(ModuleFaults, SigtermEndsTheProgramWhileAPluginsCallNeverReturns) {
    AddFakePlugin();
    Ini("");
    QImage red(160, 120, QImage::Format_RGB32);
    red.fill(kRed);
    const std::string pic = Pic("red.bmp", red);
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("FAKE_BLOCK_ON_CHANGE"), QStringLiteral("Plugin"));
    env.insert(QStringLiteral("FAKE_INSIDE"), QString::fromStdString((root / "inside").string()));
    env.insert(QStringLiteral("MURALO_SHUTDOWN_LIMIT_MS"), QStringLiteral("300"));

    program = Start({QString::fromStdString(pic)}, env);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(root / "inside"); })) << "the plug-in was not called\n" << Log();
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(10000)) << "still running 10 s after SIGTERM";
}

} // namespace
} // namespace muralo::testing
