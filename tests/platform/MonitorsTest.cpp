/*
 * Tests how monitors are found and described: EDID blocks parsed into make, model and serial; ids
 * that add the connector only for twins; work areas cut by panels' struts; a picture split into
 * one file per monitor; Qt's screens seen through a child run; and RandR monitors read from a
 * dummy Xorg server. Most tests are tables of cases run through one loop, each failure tagged with
 * its case's text. Edid builds base blocks byte by byte, and Describe turns a monitor list into
 * lines so a whole layout compares as one string. The Xorg fixture starts one server per test, and
 * each step runs xrandr or xprop commands before the monitors are read again.
 */
#include "TestSupport.h"
#include "platform/MonitorParts.h"
#include "platform/Screen.h"
#include "platform/x11/Edid.h"
#include "platform/x11/Struts.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <array>
#include <cstdio>
#include <set>
#include <unistd.h>

// GoogleTest first: Xlib's macros (None, Status, ...) would break its templates.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

namespace muralo::platform {
namespace {

using test::MonitorAt;
using test::TempDir;

// A base EDID block: header, vendor and product, serial number, and up to two display descriptors.
std::vector<unsigned char> Edid(const char* vendor, unsigned product, std::uint32_t serial,
                                std::vector<std::pair<unsigned char, std::string>> descriptors) {
    // One 128-byte base block; any byte the function does not set stays zero.
    std::vector<unsigned char> edid(128, 0);
    const unsigned char header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // Each vendor letter becomes five bits with 'A' as 1. For "DEL": D=4, E=5, L=12, so
    // (4<<10)|(5<<5)|12 = 0x10ac, stored high byte first (edid[8]=0x10, edid[9]=0xac).
    const unsigned id = ((vendor[0] - 'A' + 1) << 10) | ((vendor[1] - 'A' + 1) << 5) | (vendor[2] - 'A' + 1);
    edid[8] = static_cast<unsigned char>(id >> 8);
    edid[9] = static_cast<unsigned char>(id);
    // The product code goes low byte first, so 0xa0c4 is stored as 0xc4 then 0xa0.
    edid[10] = static_cast<unsigned char>(product);
    edid[11] = static_cast<unsigned char>(product >> 8);
    // The numeric serial fills bytes 12 to 15, low byte first: 0x01020304 is stored as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
        edid[12 + i] = static_cast<unsigned char>(serial >> (8 * i));
    // The first descriptor slot holds a timing (non-zero pixel clock), as on real monitors.
    edid[54] = 0x01;
    edid[55] = 0x1d;
    // Text descriptors start at byte 72, 18 bytes apart; the tag sits at slot+3 and 13 bytes of
    // text start at slot+5.
    std::size_t slot = 72;
    for (const auto& [tag, text] : descriptors) {
        edid[slot + 3] = tag;
        // The text ends with a newline and is padded with spaces to 13 bytes: "DELL U2415" is 10
        // characters, plus the newline, plus two spaces.
        std::string padded = text + "\n";
        padded.resize(13, ' ');
        // The cast to long matches the iterator's signed offset type.
        std::copy(padded.begin(), padded.end(), edid.begin() + static_cast<long>(slot) + 5);
        slot += 18;
    }
    return edid;
}

// Size is kept apart from the data so one case can hand the parser fewer bytes than the block
// holds.
TEST(EdidTest, NamesTheMonitorItselfFromItsBaseBlock) {
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        std::size_t size;
        EdidIdentity expected;
    };
    // This block has a text serial and a non-zero numeric one; the expected identity keeps the
    // text serial.
    const auto named = Edid("DEL", 0xa0c4, 0x4c4d3032, {{0xfc, "DELL U2415"}, {0xff, "7MT0167B0RGL"}});
    const auto bare = Edid("SAM", 0x0f36, 0x01020304, {});
    // With numeric serial 0 and no 0xff descriptor the serial comes out empty, and the control
    // bytes \x01 and \x7f are dropped from the name rather than replaced.
    auto odd = Edid("GSM", 0x5b09, 0, {{0xfc, "LG\x01 HDR\x7f 4K"}});
    auto badVendor = bare;
    // With both vendor bytes zero every letter code is 0, below 'A', so the make comes out empty
    // while the product and serial codes still appear in hex.
    badVendor[8] = 0;
    badVendor[9] = 0;
    auto garbage = named;
    // Spoiling the first header byte alone must make the parser give up and return an empty
    // identity.
    garbage[0] = 0x42;
    auto extended = named;
    // The extension bytes after the base block must not change the result.
    extended.resize(256, 0xaa);
    const std::vector<Case> cases = {
        {"name and serial text", named, 128, {"DEL", "DELL U2415", "7MT0167B0RGL"}},
        {"extension blocks follow", extended, 256, {"DEL", "DELL U2415", "7MT0167B0RGL"}},
        {"codes only", bare, 128, {"SAM", "0x0f36", "0x01020304"}},
        {"no serial at all, odd bytes in the name", odd, 128, {"GSM", "LG HDR 4K", ""}},
        {"vendor letters out of range", badVendor, 128, {"", "0x0f36", "0x01020304"}},
        {"truncated", named, 127, {}},
        {"no header", garbage, 128, {}},
        {"nothing", {}, 0, {}},
    };
    for (const auto& c : cases) {
        // The empty case passes a null pointer with size 0, which must give an empty identity.
        const auto identity = ParseEdid(c.data.empty() ? nullptr : c.data.data(), c.size);
        EXPECT_EQ(identity.make, c.expected.make) << c.what;
        EXPECT_EQ(identity.model, c.expected.model) << c.what;
        EXPECT_EQ(identity.serial, c.expected.serial) << c.what;
    }
}

// Monitors as the layouts give them: connector, make, model, serial.
TEST(MonitorIdTest, TheConnectorJoinsTheIdOnlyWhereTheEdidDoesNotTellTheMonitorsApart) {
    using Edids = std::vector<std::array<const char*, 4>>;
    // One layout per case, plus the id its first monitor must get once it stands alone.
    struct Case {
        const char* what;
        Edids layout;
        std::vector<std::string> ids;
        std::string alone; // the first monitor's id when it is the only one
    };
    const std::vector<Case> cases = {
        {"one monitor", {{"HDMI-1", "DEL", "DELL U2415", ""}}, {"DEL DELL U2415"}, "DEL DELL U2415"},
        {"two of one model, no serial",
         {{"HDMI-1", "DEL", "DELL U2415", ""}, {"DP-1", "DEL", "DELL U2415", ""}},
         {"DEL DELL U2415 HDMI-1", "DEL DELL U2415 DP-1"},
         "DEL DELL U2415"},
        {"two of one model with serials",
         {{"HDMI-1", "DEL", "DELL U2415", "A1"}, {"DP-1", "DEL", "DELL U2415", "B2"}},
         {"DEL DELL U2415 A1", "DEL DELL U2415 B2"},
         "DEL DELL U2415 A1"},
        {"a twin pair beside a monitor that keeps its id",
         {{"eDP-1", "BOE", "0x0a29", ""}, {"HDMI-1", "DEL", "DELL U2415", ""}, {"DP-1", "DEL", "DELL U2415", ""}},
         {"BOE 0x0a29", "DEL DELL U2415 HDMI-1", "DEL DELL U2415 DP-1"},
         "BOE 0x0a29"},
        {"headless outputs",
         {{"HEADLESS-1", "headless", "headless", ""}, {"HEADLESS-2", "headless", "headless", ""}},
         {"headless headless HEADLESS-1", "headless headless HEADLESS-2"},
         "headless headless"},
        {"no EDID at all", {{"VIRTUAL1", "", "", ""}, {"VIRTUAL2", "", "", ""}}, {"VIRTUAL1", "VIRTUAL2"}, "VIRTUAL1"},
    };
    // Ids join make, model and serial with spaces; the connector is added only to monitors whose
    // make, model and serial match another's. With no EDID at all, the connector is the whole id.
    for (const auto& c : cases) {
        std::vector<Monitor> monitors;
        for (const auto& [connector, make, model, serial] : c.layout) {
            // Geometry plays no part in the ids, so every monitor gets the same rectangle.
            monitors.push_back(MonitorAt(connector, QRect(0, 0, 10, 10)));
            monitors.back().make = make;
            monitors.back().model = model;
            monitors.back().serial = serial;
        }
        // Id() only shows the connector mark once MarkTwins has run over the whole list, so the
        // marks are set here, before any id is read.
        MarkTwins(monitors);
        std::vector<std::string> ids;
        for (const auto& monitor : monitors)
            ids.push_back(monitor.Id());
        EXPECT_EQ(ids, c.ids) << c.what;
        // The others leave: the first one is told apart by its EDID again, under the id it had alone.
        monitors.resize(1);
        MarkTwins(monitors);
        EXPECT_EQ(monitors[0].Id(), c.alone) << c.what;
    }
}

// Panels' struts as they publish them (_NET_WM_STRUT_PARTIAL's 12 values, or _NET_WM_STRUT's 4) and the
// work area each monitor keeps.
TEST(StrutWorkAreaTest, EachStrutCutsOnlyTheMonitorsItOverlaps) {
    // Each strut is a raw property value together with the monitors' expected work areas, in the
    // order of the monitors.
    struct Case {
        const char* what;
        QSize screen;
        std::vector<QRect> monitors;
        std::vector<std::vector<unsigned long>> struts;
        std::vector<QRect> expected;
    };
    // Two 1920x1080 monitors side by side, used by most of the cases below.
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1920, 1080);
    // With 12 values, the first four are the widths taken at the screen's left, right, top and
    // bottom edges, and then come start and end pairs for each of those edges. Case 1: a bottom
    // strut of 86 from a 1080-tall screen reaches up to y 994, so the 1024-tall second monitor
    // keeps 994 rows. Case 3: a right strut of 1950 on a 3840-wide screen begins at x 1890,
    // leaving the left monitor 1890 columns. Case 5: a top strut of 30 over x 1920 to 3839 and a
    // left strut of 1968 give the right monitor 1968,30 1872x1050.
    const std::vector<Case> cases = {
        {"a panel at the bottom of each monitor, the second monitor shorter",
         {3200, 1080},
         {left, QRect(1920, 0, 1280, 1024)},
         {{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919}, {0, 0, 0, 86, 0, 0, 0, 0, 0, 0, 1920, 3199}},
         {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 994)}},
        {"one panel, on the first of two monitors",
         {3840, 1080},
         {left, right},
         {{0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 1919}},
         {QRect(0, 0, 1920, 1036), right}},
        {"a panel at the inner edge of the first monitor reaches across the second, which keeps its room",
         {3840, 1080},
         {left, right},
         {{0, 1950, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0}},
         {QRect(0, 0, 1890, 1080), right}},
        {"a whole top edge on monitors stacked: the upper one only",
         {1920, 2160},
         {left, QRect(0, 1080, 1920, 1080)},
         {{0, 0, 24, 0}},
         {QRect(0, 24, 1920, 1056), QRect(0, 1080, 1920, 1080)}},
        {"panels on the left and at the top of one monitor",
         {3840, 1080},
         {left, right},
         {{0, 0, 30, 0, 0, 0, 0, 0, 1920, 3839, 0, 0}, {1968, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0}},
         {left, QRect(1968, 30, 1872, 1050)}},
        {"no struts, empty struts, and values of the wrong count",
         {3840, 1080},
         {left, right},
         {{0, 0, 0, 0}, {0, 0, 0, 30, 0, 0}, {}},
         {left, right}},
    };
    for (const auto& c : cases) {
        std::vector<Strut> struts;
        for (const auto& values : c.struts)
            struts.push_back(StrutFromValues(values, c.screen));
        for (std::size_t i = 0; i < c.monitors.size(); ++i)
            EXPECT_EQ(StrutWorkArea(c.monitors[i], c.screen, struts), c.expected[i]) << c.what << ", monitor " << i;
    }
}

// Red rises with x and green with y, with blue fixed at 128, so crops from different places hold
// different pixels. In a 60x40 picture, pixel (30,20) gets red 30*255/60 = 127 and green 20*255/40
// = 127.
QImage Quadrants(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    return picture;
}

// Three rounds in one folder, each with a new MonitorParts object: names must differ between
// objects as well as between monitors.
TEST(MonitorPartsTest, EachMonitorGetsItsOwnPartUnderNamesOfItsOwn) {
    TempDir dir;
    const QImage picture = Quadrants(60, 40);
    // Two connectors that differ only in characters a file name does not keep, and one that tries
    // to leave the folder.
    const std::vector<Monitor> monitors = {MonitorAt("DP 1", QRect(0, 0, 30, 40)),
                                           MonitorAt("DP/1", QRect(30, 0, 30, 20)),
                                           MonitorAt("../x", QRect(30, 20, 30, 20))};
    std::string error;
    std::vector<std::string> first;
    for (int round = 0; round < 3; ++round) {
        MonitorParts parts(dir.Path());
        ASSERT_TRUE(parts.Publish("", &picture, monitors, &error)) << error;
        std::vector<std::string> files;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            files.push_back(parts.File(i));
            // Every file must lie directly in the test folder; the trailing slash matches the form
            // TempDir::Path returns.
            EXPECT_EQ(QFileInfo(QString::fromStdString(files[i])).absolutePath().toStdString() + "/", dir.Path());
            EXPECT_EQ(QImage(QString::fromStdString(files[i])).convertToFormat(QImage::Format_RGB32),
                      picture.copy(monitors[i].geometry))
                << files[i];
        }
        // No two monitors may share a file.
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size());
        if (round == 0)
            first = files;
        else
            EXPECT_NE(files, first) << "a desktop that caches by name needs new names";
        // RemoveStale runs after every round; the count below shows it keeps the previous round's
        // files as well as the current ones.
        parts.RemoveStale();
    }
    // Two rounds stay per monitor, the shown and the previous one.
    EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList({QStringLiteral("monitor-*")}, QDir::Files).size(), 6);
    for (const auto& file : first)
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file))) << file;
}

// With no pixels given, Publish has to read the file; a missing file must fail, name the file in
// the error and write nothing.
TEST(MonitorPartsTest, AnUnreadablePictureLeavesNothingBehind) {
    TempDir dir;
    MonitorParts parts(dir.Path());
    std::string error;
    EXPECT_FALSE(parts.Publish(dir.File("missing.bmp"), nullptr, {MonitorAt("A", QRect(0, 0, 4, 4))}, &error));
    EXPECT_NE(error.find("missing.bmp"), std::string::npos) << error;
    EXPECT_TRUE(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files).isEmpty());
}

// Qt's screens come from the platform plug-in when the application starts, so the layout is given to
// a child run of this test with the offscreen plug-in's screen configuration; it prints what it sees.
TEST(QtScreenTest, EveryScreenInPhysicalPixelsWithThePrimaryFirst) {
    // When MURALO_PRINT_MONITORS is set this run is the child: it prints one line per monitor and
    // stops.
    if (qEnvironmentVariableIsSet("MURALO_PRINT_MONITORS")) {
        for (const auto& m : CreateScreen("kde")->Monitors()) {
            const QRect g = m.geometry;
            const QRect w = m.workArea;
            // Each line is connector, geometry, work area and the primary flag, the same form as
            // the expected string below.
            std::printf("monitor %s %d,%d,%d,%d %d,%d,%d,%d %d\n", m.connector.c_str(), g.x(), g.y(), g.width(),
                        g.height(), w.x(), w.y(), w.width(), w.height(), m.primary ? 1 : 0);
        }
        return;
    }
    TempDir dir;
    // The second screen has twice the pixels per point: its logical place and size double.
    const auto config = dir.File("screens.json");
    // With dpr 2, HDMI-A-1's logical 960x540 at x 1280 becomes 1920x1080 at x 2560 in physical
    // pixels, as the expected line shows.
    test::WriteScript(config, R"({"screens": [
        {"name": "eDP-1", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1},
        {"name": "HDMI-A-1", "x": 1280, "y": 0, "width": 960, "height": 540, "logicalDpi": 96, "dpr": 2}]})");
    std::string output;
    const auto monitors =
        test::MonitorsSeenByQt(QStringLiteral("offscreen:configfile=") + QString::fromStdString(config),
                               QProcessEnvironment::systemEnvironment(), &output);
    // The offscreen plug-in makes its last screen the primary one: it comes first.
    EXPECT_EQ(monitors, "monitor HDMI-A-1 2560,0,1920,1080 2560,0,1920,1080 1\n"
                        "monitor eDP-1 0,0,1280,800 0,0,1280,800 0")
        << output;
}

// One line per monitor: name, EDID identity, place and size, work area, and the primary mark.
std::string Describe(const std::vector<Monitor>& monitors) {
    // Example line: "DUMMY0 DEL/DELL U2415/7MT0167B0RGL 0,0 1024x768 work 0,0 1024x768 primary".
    std::string text;
    for (const auto& m : monitors) {
        const auto rect = [](const QRect& r) {
            return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                   std::to_string(r.height());
        };
        // A monitor without a make gets no identity part, so monitors that RandR creates with no
        // output print only their name.
        text += m.connector + (m.make.empty() ? "" : " " + m.make + "/" + m.model + "/" + m.serial) + " " +
                rect(m.geometry) + " work " + rect(m.workArea) + (m.primary ? " primary" : "") + "\n";
    }
    return text;
}

// RandR monitors as `xrandr --setmonitor` makes them (what a desktop with two or three monitors
// shows), and work areas as window managers publish them with xprop.
class DummyXorgMonitorsTest : public ::testing::Test {
protected:
    // Skips, rather than fails, when Xorg, xrandr or xprop is missing, or when the test does not
    // run as root; only then is the server started in dir_.
    void SetUp() override {
        if (const auto missing = test::DummyXorg::Missing(); !missing.empty())
            MURALO_SKIP_FOR_MISSING_TOOL() << missing;
        for (const char* tool : {"xrandr", "xprop"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                MURALO_SKIP_FOR_MISSING_TOOL() << tool << " is not installed (x11-xserver-utils, x11-utils)";
        }
        if (::geteuid() != 0)
            GTEST_SKIP() << "Xorg starts only as root without a seat";
        std::string log;
        ASSERT_TRUE(server_.Start(dir_.Path(), &log)) << log;
    }

    // Runs each command ("xrandr --fb ...") against the server; false when one fails.
    bool Run(const std::vector<QStringList>& commands) {
        for (const auto& command : commands) {
            // DISPLAY is set for each child process, so the tools reach the dummy server and not
            // the session's display.
            QProcess process;
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server_.Name()));
            process.setProcessEnvironment(environment);
            process.start(command.first(), command.mid(1));
            // A command that does not finish within 30 s counts as failed, like a crash or a
            // non-zero exit; the remaining commands are not run.
            if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
                process.exitCode() != 0) {
                ADD_FAILURE() << command.join(QLatin1Char(' ')).toStdString() << ": "
                              << process.readAllStandardError().toStdString();
                return false;
            }
        }
        return true;
    }

    // Gives an output the EDID a monitor's driver would publish.
    void SetEdid(const char* outputName, const std::vector<unsigned char>& edid) {
        // A connection of the fixture's own, opened for this one change and closed afterwards.
        Display* display = XOpenDisplay(server_.Name().c_str());
        ASSERT_NE(display, nullptr);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
        bool found = false;
        for (int i = 0; resources && i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (info && std::string(info->name) == outputName) {
                // The EDID goes on as an 8-bit INTEGER property, replacing any earlier value.
                XRRChangeOutputProperty(display, resources->outputs[i], XInternAtom(display, "EDID", False), XA_INTEGER,
                                        8, PropModeReplace, edid.data(), static_cast<int>(edid.size()));
                found = true;
            }
            if (info)
                XRRFreeOutputInfo(info);
        }
        if (resources)
            XRRFreeScreenResources(resources);
        // XSync makes the change reach the server before the connection closes and before the code
        // under test reads it over its own connection.
        XSync(display, False);
        XCloseDisplay(display);
        // The check comes after cleanup so the display is closed even when the output was not
        // found.
        ASSERT_TRUE(found) << outputName;
    }

    TempDir dir_;
    test::DummyXorg server_;
};

// Arguments are split on single spaces, so no single argument can contain a space.
QStringList Xrandr(const char* arguments) {
    return QStringList{QStringLiteral("xrandr")} + QString::fromLatin1(arguments).split(QLatin1Char(' '));
}

// The -f option declares the property as 32-bit CARDINAL, so the comma list is stored as numbers.
QStringList Cardinals(const char* property, const char* values) {
    return {QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("-f"),    QLatin1String(property),
            QStringLiteral("32c"),   QStringLiteral("-set"),  QLatin1String(property), QLatin1String(values)};
}

// The steps run in order on one server, each building on the one before.
TEST_F(DummyXorgMonitorsTest, MonitorsAreNamedPlacedAndGivenTheirOwnWorkAreas) {
    // The EDID has numeric serial 0 and a text serial, so the identity shows the text serial.
    SetEdid("DUMMY0", Edid("DEL", 0xa0c4, 0, {{0xfc, "DELL U2415"}, {0xff, "7MT0167B0RGL"}}));
    const std::string edid = " DEL/DELL U2415/7MT0167B0RGL";
    struct Step {
        const char* what;
        std::vector<QStringList> commands;
        std::string expected;
    };
    // The --setmonitor argument is name width/mm x height/mm +x+y output; "*" marks the primary,
    // and "none" means a monitor with no output and so no EDID. _NET_WORKAREA holds four values
    // per desktop: desktop 0 is 0,29 2400x995, so PORTRAIT keeps 1280,29 640x995 and LEFT keeps
    // 0,29 1280x771 (800-29). The primary is listed first.
    const std::vector<Step> steps = {
        {"the output's own monitor", {}, "DUMMY0" + edid + " 0,0 1024x768 work 0,0 1024x768 primary\n"},
        {"three monitors, the portrait one primary, a panel along the top of desktop 0",
         {Xrandr("--fb 2400x1024"), Xrandr("--setmonitor LEFT 1280/338x800/211+0+0 DUMMY0"),
          Xrandr("--setmonitor *PORTRAIT 640/169x1024/271+1280+0 none"),
          Xrandr("--setmonitor SMALL 480/127x360/95+1920+0 none"),
          Cardinals("_NET_WORKAREA", "0, 29, 2400, 995, 0, 0, 2400, 1000, 0, 0, 1000, 700"),
          Cardinals("_NET_CURRENT_DESKTOP", "0")},
         "PORTRAIT 1280,0 640x1024 work 1280,29 640x995 primary\n"
         "LEFT" +
             edid +
             " 0,0 1280x800 work 0,29 1280x771\n"
             "SMALL 1920,0 480x360 work 1920,29 480x331\n"},
        {"desktop 1 where the window manager gives two monitors their own work area",
         {Cardinals("_GTK_WORKAREAS_D1", "0, 0, 1280, 770, 1280, 40, 640, 984"),
          Cardinals("_NET_CURRENT_DESKTOP", "1")},
         "PORTRAIT 1280,0 640x1024 work 1280,40 640x984 primary\n"
         "LEFT" +
             edid +
             " 0,0 1280x800 work 0,0 1280x770\n"
             "SMALL 1920,0 480x360 work 1920,0 480x360\n"},
        {"desktop 2 whose work area misses two monitors",
         {Cardinals("_NET_CURRENT_DESKTOP", "2")},
         "PORTRAIT 1280,0 640x1024 work 1280,0 640x1024 primary\n"
         "LEFT" +
             edid +
             " 0,0 1280x800 work 0,0 1000x700\n"
             "SMALL 1920,0 480x360 work 1920,0 480x360\n"},
        {"a monitor unplugged, and the output's own monitor back with its primary mark",
         {Xrandr("--delmonitor SMALL"), Xrandr("--delmonitor LEFT"), Cardinals("_NET_CURRENT_DESKTOP", "0")},
         "PORTRAIT 1280,0 640x1024 work 1280,29 640x995 primary\n"
         "DUMMY0" +
             edid + " 0,0 1024x768 work 0,29 1024x739\n"},
    };
    // One X11Screen serves every step, so each Monitors() call has to reflect the server's current
    // state rather than an earlier read.
    X11Screen screen(server_.Name());
    for (const auto& step : steps) {
        ASSERT_TRUE(Run(step.commands)) << step.what;
        EXPECT_EQ(Describe(screen.Monitors()), step.expected) << step.what;
    }
}

// Two monitors of one model without a serial, each on an output of its own.
TEST_F(DummyXorgMonitorsTest, TwinMonitorsAreToldApartByTheirConnectors) {
    // Numeric serial 0 and no serial text make the two monitors twins; the RandR monitor names
    // LEFT and RIGHT are what gets appended to the ids.
    const auto edid = Edid("DEL", 0xa0c4, 0, {{0xfc, "DELL U2415"}});
    SetEdid("DUMMY0", edid);
    SetEdid("DUMMY1", edid);
    ASSERT_TRUE(Run({Xrandr("--fb 2048x768"), Xrandr("--setmonitor *LEFT 1024/270x768/203+0+0 DUMMY0"),
                     Xrandr("--setmonitor RIGHT 1024/270x768/203+1024+0 DUMMY1")}));
    std::vector<std::string> ids;
    for (const auto& monitor : X11Screen(server_.Name()).Monitors())
        ids.push_back(monitor.Id());
    EXPECT_EQ(ids, (std::vector<std::string>{"DEL DELL U2415 LEFT", "DEL DELL U2415 RIGHT"}));
}

} // namespace
} // namespace muralo::platform
