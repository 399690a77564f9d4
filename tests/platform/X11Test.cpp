/*
 * Tests the X11 wallpaper, screen and window-manager code against a private Xvfb, inspected
 * through a second Xlib connection held by the fixture. The wallpaper tests read the root pixmap
 * back through _XROOTPMAP_ID and ESETROOT_PMAP_ID and compare single pixels with the colours
 * CornerPicture puts in its corners. The screen tests write RandR monitors, _NET_WORKAREA,
 * _NET_CURRENT_DESKTOP, struts and _NET_CLIENT_LIST by hand, standing in for a window manager, and
 * check the work areas that X11Screen and Qt derive from them. The last tests use a display number
 * with no server behind it to check the failure paths.
 */
#include "TestSupport.h"
#include "platform/DesktopTools.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/RequireTool.h"

#include <QProcess>
#include <QStandardPaths>

// GoogleTest first: Xlib's macros (None, Status, ...) would break its templates.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace muralo::platform {
namespace {

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::Xvfb::Installed())
            MURALO_SKIP_FOR_MISSING_TOOL() << "Xvfb is not installed";
        ASSERT_TRUE(server_.Start()) << "Xvfb did not start or did not report its display";
        displayName_ = server_.Name();
        // The fixture's own connection only inspects and sets properties; the code under test
        // opens its own connections from displayName_.
        display_ = XOpenDisplay(displayName_.c_str());
        ASSERT_NE(display_, nullptr);
    }

    void TearDown() override {
        if (display_)
            XCloseDisplay(display_);
    }

    Window Root() const { return DefaultRootWindow(display_); }

    Pixmap PixmapAtom(const char* name) {
        // True means only_if_exists: a property name never interned yields None instead of
        // creating the atom.
        const Atom atom = XInternAtom(display_, name, True);
        if (atom == None)
            return None;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        Pixmap id = None;
        // Reads at most one 32-bit item; anything other than a single PIXMAP value counts as no
        // pixmap.
        if (XGetWindowProperty(display_, Root(), atom, 0, 1, False, XA_PIXMAP, &type, &format, &count, &remaining,
                               &data) == Success &&
            data && type == XA_PIXMAP && format == 32 && count == 1)
            id = *reinterpret_cast<const unsigned long*>(data);
        if (data)
            XFree(data);
        return id;
    }

    // Whether the server still knows this pixmap.
    bool PixmapAlive(Pixmap pixmap) {
        // Static because the error handler is a lambda without captures converted to a plain
        // function pointer, so it can only reach state like this.
        static bool failed;
        failed = false;
        auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            failed = true;
            return 0;
        });
        Window root = None;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        const Status status = XGetGeometry(display_, pixmap, &root, &x, &y, &width, &height, &border, &depth);
        // XSync makes the server's error for an unknown pixmap arrive while this handler is still
        // installed.
        XSync(display_, False);
        XSetErrorHandler(previous);
        return status != 0 && !failed;
    }

    QRgb PixelOf(Drawable drawable, int x, int y) {
        // Returns 0 when the image cannot be read, which never equals an opaque colour.
        XImage* image = XGetImage(display_, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        // Keeps the low 24 bits and adds full alpha, so the pixel compares directly with the
        // opaque QRgb constants on this 24-bit screen.
        return 0xff000000u | static_cast<QRgb>(pixel & 0xffffff);
    }

    void SetCardinals(const char* name, const std::vector<long>& values) {
        // Format 32 with a vector of long, as Xlib expects for 32-bit items; XSync makes the
        // change visible to other connections before the next check.
        XChangeProperty(display_, Root(), XInternAtom(display_, name, False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
        XSync(display_, False);
    }

    // Two monitors of unequal height with a panel at the bottom of each, and a window manager that cut
    // _NET_WORKAREA to the shorter one. Returns the panels, the tall monitor's first.
    std::pair<Window, Window> MonitorsWithPanels() {
        // The output is used only for the tall monitor, which takes it over, as in the
        // composed-picture test below.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, Root());
        EXPECT_TRUE(resources && resources->noutput > 0);
        for (const auto& [name, place] :
             {std::pair{"TALL", QRect(0, 0, 400, 480)}, std::pair{"SHORT", QRect(400, 0, 240, 400)}}) {
            // Only the monitor at x 0 gets an output slot, so the short monitor has none.
            XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, place.x() == 0 ? 1 : 0);
            monitor->name = XInternAtom(display_, name, False);
            monitor->primary = place.x() == 0;
            monitor->x = place.x();
            monitor->y = place.y();
            monitor->width = place.width();
            monitor->height = place.height();
            monitor->mwidth = place.width() / 4;
            monitor->mheight = place.height() / 4;
            if (monitor->noutput > 0 && resources)
                monitor->outputs[0] = resources->outputs[0];
            XRRSetMonitor(display_, Root(), monitor);
            XFree(monitor);
        }
        if (resources)
            XRRFreeScreenResources(resources);
        // The panels: docks along the bottom edge, 30 rows on the tall monitor and 20 on the short one.
        const auto panel = [this](const std::vector<long>& strut, const char* property) {
            const Window window = XCreateSimpleWindow(display_, Root(), 0, 0, 10, 10, 0, 0, 0);
            XChangeProperty(display_, window, XInternAtom(display_, property, False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(strut.data()), static_cast<int>(strut.size()));
            return window;
        };
        // _NET_WM_STRUT_PARTIAL holds left, right, top, bottom, then start and end pairs for each
        // edge; bottom 30 over x 0..399 leaves the tall monitor 480 - 30 = 450 rows.
        const Window tall = panel({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 399}, "_NET_WM_STRUT_PARTIAL");
        // Bottom 100 is counted from the screen's bottom edge at 480, so on the 400-row short
        // monitor it takes 20 rows and leaves 380.
        const Window shortPanel = panel({0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 400, 639}, "_NET_WM_STRUT_PARTIAL");
        panel({0, 0, 0, 0}, "_NET_WM_STRUT"); // a window that keeps no room
        // The desktop-wide area stops at 380 rows, what the short monitor leaves, and so is too
        // small for the tall one.
        SetCardinals("_NET_WORKAREA", {0, 0, 640, 380});
        SetCardinals("_NET_CURRENT_DESKTOP", {0});
        return {tall, shortPanel};
    }

    test::Xvfb server_;
    std::string displayName_;
    Display* display_ = nullptr;
};

// The same colour as kFillRgb, with its bytes in blue, green, red order.
constexpr std::uint32_t kFillBGR = 0x00402010; // red 0x10, green 0x20, blue 0x40
// kFillBGR as an opaque QRgb.
constexpr QRgb kFillRgb = 0xff102040;

TEST_F(XvfbTest, SmallerPictureIsCentredOnTheFillColourAndAnnounced) {
    const QImage picture = test::CornerPicture(400, 300);
    X11Wallpaper wallpaper(displayName_);
    // Pixels are passed in, so the file path is never read.
    const auto result = wallpaper.Apply("/nonexistent/unused.bmp", &picture, kFillBGR);
    ASSERT_TRUE(result.ok) << result.message;

    const Pixmap pixmap = PixmapAtom("_XROOTPMAP_ID");
    ASSERT_NE(pixmap, static_cast<Pixmap>(None));
    // Both root properties must name the same pixmap.
    EXPECT_EQ(PixmapAtom("ESETROOT_PMAP_ID"), pixmap);
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    ASSERT_TRUE(XGetGeometry(display_, pixmap, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(depth, static_cast<unsigned>(DefaultDepth(display_, 0)));

    // (640 - 400) / 2 = 120, (480 - 300) / 2 = 90
    EXPECT_EQ(PixelOf(pixmap, 120, 90), test::kTopLeft);
    // 120 + 400 - 1 = 519 and 90 + 300 - 1 = 389 are the picture's last column and row on screen.
    EXPECT_EQ(PixelOf(pixmap, 519, 90), test::kTopRight);
    EXPECT_EQ(PixelOf(pixmap, 120, 389), test::kBottomLeft);
    EXPECT_EQ(PixelOf(pixmap, 519, 389), test::kBottomRight);
    EXPECT_EQ(PixelOf(pixmap, 320, 240), test::kMiddle);
    EXPECT_EQ(PixelOf(pixmap, 0, 0), kFillRgb);
    // One pixel left of the picture's top-left corner, so it must already be fill.
    EXPECT_EQ(PixelOf(pixmap, 119, 90), kFillRgb);
    EXPECT_EQ(PixelOf(pixmap, 639, 479), kFillRgb);
    // The root window itself shows it too.
    EXPECT_EQ(PixelOf(Root(), 120, 90), test::kTopLeft);
    EXPECT_EQ(PixelOf(Root(), 5, 5), kFillRgb);
}

TEST_F(XvfbTest, PictureFileIsReadWhenNoPixelsAreGivenAndALargerOneIsCropped) {
    test::TempDir dir;
    // 20 columns and 20 rows larger than the screen, so centring crops 10 from each side.
    QImage picture = test::CornerPicture(660, 500);
    picture.setPixel(10, 10, test::kTopRight); // lands on screen pixel (0, 0)
    const auto file = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "BMP"));

    X11Wallpaper wallpaper(displayName_);
    const auto result = wallpaper.Apply(file, nullptr, kFillBGR);
    ASSERT_TRUE(result.ok) << result.message;
    const Pixmap pixmap = PixmapAtom("_XROOTPMAP_ID");
    // No pixels are passed, so the file is loaded; picture pixel (10, 10) lands on screen (0, 0).
    EXPECT_EQ(PixelOf(pixmap, 0, 0), test::kTopRight);
    // Screen (639, 479) is picture (649, 489), inside the grey middle and not a corner.
    EXPECT_EQ(PixelOf(pixmap, 639, 479), test::kMiddle);
}

TEST_F(XvfbTest, ScreenSizedPictureFillsTheScreenExactly) {
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < 640; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x + y) & 0xff);
    }
    X11Wallpaper wallpaper(displayName_);
    ASSERT_TRUE(wallpaper.Apply("", &picture, 0).ok);
    const Pixmap pixmap = PixmapAtom("_XROOTPMAP_ID");
    XImage* image = XGetImage(display_, pixmap, 0, 0, 640, 480, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // All 640 x 480 pixels are compared on their low 24 bits, ignoring alpha.
            if ((XGetPixel(image, x, y) & 0xffffff) != (picture.pixel(x, y) & 0xffffff))
                ++wrong;
        }
    }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
}

TEST_F(XvfbTest, SecondWallpaperReleasesTheFirstPixmap) {
    const QImage first = test::CornerPicture(100, 100);
    // A different size, so its centred corner lands at a different place than the first.
    const QImage second = test::CornerPicture(200, 100);
    X11Wallpaper wallpaper(displayName_);
    ASSERT_TRUE(wallpaper.Apply("", &first, 0).ok);
    const Pixmap old = PixmapAtom("_XROOTPMAP_ID");
    ASSERT_TRUE(PixmapAlive(old));

    ASSERT_TRUE(wallpaper.Apply("", &second, 0).ok);
    const Pixmap current = PixmapAtom("_XROOTPMAP_ID");
    EXPECT_NE(current, old);
    EXPECT_EQ(PixmapAtom("ESETROOT_PMAP_ID"), current);
    EXPECT_TRUE(PixmapAlive(current));
    // Once the second picture is in place, the server must no longer know the first pixmap.
    EXPECT_FALSE(PixmapAlive(old)) << "the old setter's pixmap was leaked";
    // (640 - 200) / 2 = 220 and (480 - 100) / 2 = 190.
    EXPECT_EQ(PixelOf(current, 220, 190), test::kTopLeft);
}

TEST_F(XvfbTest, DesktopColourIsBlackBecauseBareX11HasNoSetting) {
    X11Wallpaper wallpaper(displayName_);
    EXPECT_EQ(wallpaper.DesktopColor(), 0);
}

TEST_F(XvfbTest, WorkAreaIsTheCurrentDesktopsEntry) {
    X11Screen screen(displayName_);
    // One X11Screen object is queried again after each property change, so every answer shows the
    // current properties.
    EXPECT_EQ(screen.Size(), QSize(640, 480));
    EXPECT_EQ(screen.WorkArea(), QRect(0, 0, 640, 480)) << "no window manager: the whole screen";

    // Four cardinals per desktop: desktop 0 takes the first four values and desktop 1 the next
    // four.
    SetCardinals("_NET_WORKAREA", {0, 24, 640, 456, 30, 0, 610, 450});
    SetCardinals("_NET_CURRENT_DESKTOP", {1});
    EXPECT_EQ(screen.WorkArea(), QRect(30, 0, 610, 450));
    SetCardinals("_NET_CURRENT_DESKTOP", {0});
    EXPECT_EQ(screen.WorkArea(), QRect(0, 24, 640, 456));
    SetCardinals("_NET_CURRENT_DESKTOP", {5}); // no entry for that desktop
    EXPECT_EQ(screen.WorkArea(), QRect(0, 0, 640, 480));
}

// Two monitors side by side, as `xrandr --setmonitor` makes them: the left one takes the screen's
// output, so the output's own monitor gives way.
TEST_F(XvfbTest, AComposedPictureShowsEveryMonitorsPartInItsPlace) {
    // XRRSetMonitor with the screen's output on LEFT replaces the monitor that output formed on
    // its own.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, Root());
    ASSERT_TRUE(resources && resources->noutput > 0);
    const struct {
        const char* name;
        QRect place;
        QRgb colour;
    } parts[] = {{"LEFT", QRect(0, 0, 400, 480), 0xff336699}, {"RIGHT", QRect(400, 120, 240, 240), 0xff996633}};
    for (const auto& part : parts) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, part.place.x() == 0 ? 1 : 0);
        monitor->name = XInternAtom(display_, part.name, False);
        monitor->primary = part.place.x() == 0;
        monitor->x = part.place.x();
        monitor->y = part.place.y();
        monitor->width = part.place.width();
        monitor->height = part.place.height();
        monitor->mwidth = part.place.width() / 4;
        monitor->mheight = part.place.height() / 4;
        // Only LEFT, allocated with one output slot, takes the output.
        if (monitor->noutput > 0)
            monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(display_, Root(), monitor);
        XFree(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(display_, False);

    const auto monitors = X11Screen(displayName_).Monitors();
    ASSERT_EQ(monitors.size(), 2u);
    // The picture as the program composes it: each monitor's own picture in its place.
    QImage picture(640, 480, QImage::Format_RGB32);
    // Areas outside both monitors stay fill colour, as in the program's composed picture.
    picture.fill(kFillRgb);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(monitors[i].connector, parts[i].name);
        ASSERT_EQ(monitors[i].geometry, parts[i].place);
        const QRect place = monitors[i].geometry;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            for (int x = place.left(); x <= place.right(); ++x)
                picture.setPixel(x, y, parts[i].colour);
        }
        // Corner markers at each monitor's own edges show that each part is placed exactly, not
        // just coloured.
        picture.setPixel(place.topLeft(), test::kTopLeft);
        picture.setPixel(place.bottomRight(), test::kBottomRight);
    }
    ASSERT_TRUE(X11Wallpaper(displayName_).ApplyMonitors("", &picture, kFillBGR, monitors).ok);
    const Pixmap pixmap = PixmapAtom("_XROOTPMAP_ID");
    for (std::size_t i = 0; i < 2; ++i) {
        const QRect place = parts[i].place;
        EXPECT_EQ(PixelOf(pixmap, place.left(), place.top()), test::kTopLeft) << parts[i].name;
        EXPECT_EQ(PixelOf(pixmap, place.right(), place.bottom()), test::kBottomRight) << parts[i].name;
        EXPECT_EQ(PixelOf(pixmap, place.center().x(), place.center().y()), parts[i].colour) << parts[i].name;
    }
    // (500, 60) is right of LEFT and above RIGHT's top row 120.
    EXPECT_EQ(PixelOf(pixmap, 500, 60), kFillRgb) << "no monitor shows this corner of the screen";
}

// Each monitor keeps the room its own panel leaves.
TEST_F(XvfbTest, EachMonitorLosesOnlyTheRoomOfThePanelsOnIt) {
    const auto [tall, shortPanel] = MonitorsWithPanels();
    X11Screen screen(displayName_);
    const auto workAreas = [&screen] {
        std::vector<QRect> areas;
        for (const auto& monitor : screen.Monitors())
            areas.push_back(monitor.workArea);
        return areas;
    };
    // With every root child counted, the tall monitor keeps 480 - 30 = 450 rows and the short one
    // 480 - 100 = 380.
    EXPECT_EQ(workAreas(), (std::vector<QRect>{QRect(0, 0, 400, 450), QRect(400, 0, 240, 380)}))
        << "no window manager lists its clients: every window of the root counts";

    // The window manager lists the short monitor's panel only, the tall one's with whole edges.
    XDeleteProperty(display_, tall, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False));
    // Whole-edge strut: 40 rows along the bottom, no span given.
    const std::vector<long> edges = {0, 0, 0, 40};
    XChangeProperty(display_, tall, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(edges.data()), 4);
    const std::vector<long> clients = {static_cast<long>(shortPanel)};
    XChangeProperty(display_, Root(), XInternAtom(display_, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(clients.data()), 1);
    XSync(display_, False);
    // The tall panel is not in the client list, so its strut is ignored and the tall monitor keeps
    // all 480 rows.
    EXPECT_EQ(workAreas(), (std::vector<QRect>{QRect(0, 0, 400, 480), QRect(400, 0, 240, 380)}));
    const std::vector<long> both = {static_cast<long>(shortPanel), static_cast<long>(tall)};
    XChangeProperty(display_, Root(), XInternAtom(display_, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(both.data()), 2);
    XSync(display_, False);
    // Now listed, the tall panel's whole-edge strut of 40 takes 480 - 40 = 440 rows.
    EXPECT_EQ(workAreas(), (std::vector<QRect>{QRect(0, 0, 400, 440), QRect(400, 0, 240, 380)}));
}

// Qt's screens on an X11 session (the backends of KDE, XFCE and the GNOME family take them): Qt cuts
// every monitor by the desktop-wide work area, the panels on each say better. A child run of the Qt
// screen test on this server prints what it sees.
TEST_F(XvfbTest, QtsScreensOnX11LoseOnlyTheRoomOfThePanelsOnThem) {
    // The panels are set on this server before the child process connects through DISPLAY.
    MonitorsWithPanels();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(displayName_));
    std::string output;
    // Each line gives the monitor's geometry, then its work area: 450 and 380 rows from the
    // panels, not the 380 of _NET_WORKAREA for both.
    EXPECT_EQ(test::MonitorsSeenByQt(QStringLiteral("xcb"), environment, &output),
              "monitor TALL 0,0,400,480 0,0,400,450 1\n"
              "monitor SHORT 400,0,240,400 400,0,240,380 0")
        << output;
}

TEST_F(XvfbTest, TheHandOverArrivesOnceThroughTheEventLoop) {
    // A picture that fills the screen, and one on a display that is not there.
    const QImage picture = test::CornerPicture(640, 480);
    // ":64999" has no server here, so the same path is checked for success and for failure.
    for (const auto& [display, works] : {std::pair{displayName_, true}, std::pair{std::string(":64999"), false}}) {
        X11Wallpaper wallpaper(display);
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {"", picture, 0, {}});
        EXPECT_EQ(outcome.result.ok, works) << outcome.result.message;
        // Exactly one `done`, and never from inside ApplyAsync, whether the hand-over works or
        // fails.
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
    }
    // The picture matches the screen size, so its bottom-right marker sits at the screen's last
    // pixel.
    EXPECT_EQ(PixelOf(PixmapAtom("_XROOTPMAP_ID"), 639, 479), test::kBottomRight);
}

// Openbox names itself on its check window; once it is gone, the window the root still names is no answer.
TEST_F(XvfbTest, TheWindowManagerIsKnownByTheNameItGivesItself) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "openbox is not installed";
    SessionInfo session;
    session.display = displayName_;
    // With no window manager running, the name must be empty rather than an error or stale text.
    EXPECT_EQ(XWindowManagerName(session), "") << "no window manager yet";

    test::TempDir home;
    QProcess wm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(displayName_));
    // A throwaway HOME keeps openbox away from the real home folder.
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.Path()));
    wm.setProcessEnvironment(env);
    wm.start(openbox, {});
    ASSERT_TRUE(wm.waitForStarted(10000));
    std::string name;
    // Polls up to 200 times, waiting at most 100 ms each time, about 20 s in all; waitForFinished
    // serves as a sleep that ends early if openbox exits.
    for (int i = 0; i < 200 && name.empty(); ++i) {
        name = XWindowManagerName(session);
        if (name.empty())
            wm.waitForFinished(100);
    }
    EXPECT_EQ(name, "Openbox");
    wm.terminate();
    ASSERT_TRUE(wm.waitForFinished(10000));
    // Openbox has exited, so whatever window the root still names must not give a name.
    EXPECT_EQ(XWindowManagerName(session), "");
    session.display = ":64999";
    EXPECT_EQ(XWindowManagerName(session), "") << "no display";
}

TEST(X11WithoutServerTest, ApplyFailsWithAReason) {
    const QImage picture = test::CornerPicture(10, 10);
    X11Wallpaper wallpaper(":64999");
    const auto result = wallpaper.Apply("", &picture, 0);
    EXPECT_FALSE(result.ok);
    // The failure message names the display that could not be reached.
    EXPECT_NE(result.message.find(":64999"), std::string::npos) << result.message;
    // An unreachable display reports an empty size.
    EXPECT_TRUE(X11Screen(":64999").Size().isEmpty());
}

TEST(X11WithoutServerTest, UnreadablePictureFailsBeforeTouchingTheDisplay) {
    X11Wallpaper wallpaper(":64999");
    const auto result = wallpaper.Apply("/nonexistent/Wallpaper.bmp", nullptr, 0);
    EXPECT_FALSE(result.ok);
    // With no server either way, a message naming the file, not the display, shows the picture was
    // read and failed first.
    EXPECT_NE(result.message.find("/nonexistent/Wallpaper.bmp"), std::string::npos) << result.message;
}

} // namespace
} // namespace muralo::platform
