// Several monitors on a real X server: Xorg with the dummy driver, whose RandR outputs come and go, switch
// modes and turn like real monitors. The root picture is sampled monitor by monitor against the placement
// rules applied to that monitor alone.
#include "imaging/Placement.h"
#include "tests/e2e/ProgramFixture.h"

#include <QImage>
#include <QRect>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace muralo::testing {
namespace {

const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210),
           kYellow = qRgb(230, 220, 30);
constexpr TColor kUser = 0x00563412; // BColorUser, 0x00BBGGRR

// A laptop screen, a smaller monitor beside it and a portrait one beside that, under a 20-row top panel.
class Monitors : public XServerFixture<1024, 768, XServerKind::DummyXorg> {
protected:
    void SetUp() override {
        XServerFixture::SetUp();
        if (IsSkipped())
            return;
        // Modes of our own: which of the usual ones the driver offers depends on its video memory. It cannot
        // turn an output, so the portrait monitor has a portrait mode.
        for (const char* mode :
             {"m800x600 10 800 820 840 860 600 601 602 603", "m640x480 10 640 660 680 700 480 481 482 483",
              "m600x800 10 600 620 640 660 800 801 802 803"})
            Xrandr(QStringLiteral("--newmode %1").arg(QLatin1String(mode)), false);
        // The server lives as long as the suite: the second test finds the modes made.
        Xrandr(QStringLiteral("--addmode DUMMY0 m800x600"), false);
        Xrandr(QStringLiteral("--addmode DUMMY1 m640x480"), false);
        Xrandr(QStringLiteral("--addmode DUMMY2 m600x800"), false);
        Xrandr(QStringLiteral("--fb 2040x800 --output DUMMY0 --mode m800x600 --pos 0x0 --primary --output DUMMY1 "
                              "--mode m640x480 --pos 800x0 --output DUMMY2 --mode m600x800 --pos 1440x0"));
        s_x->SetWorkArea(0, 20, 2040, 780);
    }

    void Xrandr(const QString& words, bool mustWork = true) {
        const QStringList args = words.split(u' ', Qt::SkipEmptyParts);
        const bool worked = RunTool(QStringLiteral("xrandr"), args, s_x->Display()).has_value();
        if (mustWork) {
            ASSERT_TRUE(worked) << args.join(u' ').toStdString();
        }
    }

    int Run(const QStringList& args) {
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
        auto p = Start(args, env);
        EXPECT_TRUE(p->waitForFinished(60000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    void WriteIni(const std::string& more) {
        std::ofstream(home / "muralo.ini", std::ios::binary)
            << "[main]\r\nfirstLaunch=0\r\nBColorMode=1\r\nBColorUser=5649426\r\n"
            << more;
    }

    // What the placement rules draw for one monitor of that size and work area (relative to the monitor).
    static QImage Reference(const QImage& picture, std::uint8_t style, QSize screen, QRect workArea) {
        PlacementContext context;
        context.ScreenSize = screen;
        context.WorkArea = TRect{workArea.left(), workArea.top(), workArea.right() + 1, workArea.bottom() + 1};
        QImage out = picture.convertToFormat(QImage::Format_RGB32);
        RenderPlacement(out, style, kUser, context);
        return out;
    }

    // The part of the root picture a monitor shows equals the reference, pixel for pixel.
    static void ExpectShows(const QImage& root, const QRect& monitor, const QImage& reference) {
        ASSERT_EQ(reference.size(), monitor.size());
        for (int y = 0; y < monitor.height(); ++y)
            for (int x = 0; x < monitor.width(); ++x)
                ASSERT_EQ(root.pixel(monitor.x() + x, monitor.y() + y) & 0xFFFFFF, reference.pixel(x, y) & 0xFFFFFF)
                    << "at " << x << "," << y << " of the monitor at " << monitor.x() << "," << monitor.y();
    }

    // The outputs as set up, each with its part of the 20-row panel's work area.
    struct Output {
        QRect geometry;
        QRect workArea; // relative to the monitor
    };
    const std::vector<Output> outputs{{QRect(0, 0, 800, 600), QRect(0, 20, 800, 580)},
                                      {QRect(800, 0, 640, 480), QRect(0, 20, 640, 460)},
                                      {QRect(1440, 0, 600, 800), QRect(0, 20, 600, 780)}};
};

TEST_F(Monitors, EachMonitorGetsThePictureLaidOutForItself) {
    const QImage photo = Quadrants(500, 300, kRed, kGreen, kBlue, kYellow);
    const std::string pic = Pic("photo.bmp", photo);
    for (const char* style : {"center", "auto", "tile", "stretch"}) {
        SCOPED_TRACE(style);
        WriteIni("");
        ASSERT_EQ(Run({QString::fromStdString(pic), QStringLiteral("style=") + QLatin1String(style)}), 0);
        const QImage shown = s_x->RootPixmap();
        ASSERT_EQ(shown.size(), QSize(2040, 800));
        const std::uint8_t number = std::string(style) == "center"    ? wsCenter
                                    : std::string(style) == "tile"    ? wsTile
                                    : std::string(style) == "stretch" ? wsStretch
                                                                      : wsAuto;
        for (const Output& o : outputs)
            ExpectShows(shown, o.geometry, Reference(photo, number, o.geometry.size(), o.workArea));
    }
}

TEST_F(Monitors, OnePictureAcrossAllMonitorsIsTheWholeDesktopsPicture) {
    const QImage photo = Quadrants(500, 300, kRed, kGreen, kBlue, kYellow);
    const std::string pic = Pic("photo.bmp", photo);
    WriteIni("MonitorMode=pAcrossMonitors\r\n");
    ASSERT_EQ(Run({QString::fromStdString(pic), QStringLiteral("style=center")}), 0);
    const QImage shown = s_x->RootPixmap();
    ASSERT_EQ(shown.size(), QSize(2040, 800));
    ExpectShows(shown, QRect(0, 0, 2040, 800), Reference(photo, wsCenter, QSize(2040, 800), QRect(0, 20, 2040, 780)));
}

TEST_F(Monitors, EachMonitorShowsItsOwnPicture) {
    const QImage first = Quadrants(500, 300, kRed, kGreen, kBlue, kYellow);
    const QImage second = Quadrants(300, 200, kBlue, kBlue, kGreen, kGreen);
    const QImage third = Quadrants(200, 300, kYellow, kRed, kRed, kYellow);
    const std::string a = Pic("a.bmp", first), b = Pic("b.bmp", second), c = Pic("c.bmp", third);
    // What each monitor showed is kept by connector (the dummy outputs have no EDID).
    WriteIni("MonitorMode=pOnePerMonitor\r\n\r\n[monitors]\r\nDUMMY1=" + b + "\r\nDUMMY2=" + c + "\r\n");
    ASSERT_EQ(Run({QString::fromStdString(a), QStringLiteral("style=center")}), 0);
    const QImage shown = s_x->RootPixmap();
    ASSERT_EQ(shown.size(), QSize(2040, 800));
    const QImage* pictures[] = {&first, &second, &third};
    for (std::size_t i = 0; i < outputs.size(); ++i)
        ExpectShows(shown, outputs[i].geometry,
                    Reference(*pictures[i], wsCenter, outputs[i].geometry.size(), outputs[i].workArea));
    EXPECT_NE(ReadText(home / "muralo.ini").find("CurrentWallpaper=" + a + "\r\n"), std::string::npos);
}

} // namespace
} // namespace muralo::testing
