/*
 * Tests the display-mode backend from CreateDisplayModes against private X servers: Xvfb with its
 * one fixed 640x480 mode, and, when run as root, Xorg with the dummy driver, which offers several
 * modes and really switches. Each fixture starts its server in SetUp and points a SessionInfo at
 * it. ScreenSize checks every result against what the server itself reports to a new client.
 */
#include "TestSupport.h"
#include "platform/DesktopTools.h"
#include "tests/support/DummyXorg.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QStandardPaths>
#include <cmath>
#include <unistd.h>

// GoogleTest first: Xlib's macros (None, Status, ...) would break its templates.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
// clang-format on

namespace muralo::platform {
namespace {

using test::TempDir;

// The screen size as a fresh connection sees it.
std::pair<int, int> ScreenSize(const std::string& displayName) {
    // A fresh connection is opened for each call, because an existing connection keeps the screen
    // size it was given when it connected.
    Display* display = XOpenDisplay(displayName.c_str());
    // {0, 0} stands for an unreachable display and never matches a real size.
    if (!display)
        return {0, 0};
    const std::pair size{DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    XCloseDisplay(display);
    return size;
}

class XvfbModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::Xvfb::Installed())
            MURALO_SKIP_FOR_MISSING_TOOL() << "Xvfb is not installed";
        ASSERT_TRUE(server_.Start()) << "Xvfb did not start or did not report its display";
        session_.display = server_.Name();
        session_.currentDesktop = "KDE"; // KDE on X11 leaves the modes to RandR
    }

    test::Xvfb server_;
    SessionInfo session_;
};

TEST_F(XvfbModesTest, ListsAndKeepsTheScreensMode) {
    const auto modes = CreateDisplayModes(session_);
    ASSERT_EQ(modes->Unsupported(), "");
    // Same X display, but with no desktop name and a socket path that points nowhere.
    SessionInfo staleSway = session_;
    staleSway.currentDesktop.clear();
    staleSway.swaySock = "/nonexistent/sway-ipc.sock"; // left over from a sway session
    EXPECT_EQ(CreateDisplayModes(staleSway)->Unsupported(), "") << "an X11 session keeps RandR";
    const auto list = modes->List();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(ModeTexts(list), std::vector<std::string>{"640x480"});
    const auto current = modes->Current();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->width, 640);
    EXPECT_EQ(current->height, 480);
    EXPECT_EQ(current->depth, 24);

    // Asking for the mode already in use must report Changed, not NotSupported.
    const auto same = modes->Change(*current);
    EXPECT_EQ(same.outcome, DisplayModes::Outcome::Changed) << same.detail;

    // 123x45 is not among the listed modes, so it must be refused with the size named in the
    // detail and the current mode left alone.
    const auto odd = modes->Change({123, 45, 24, 60.0});
    EXPECT_EQ(odd.outcome, DisplayModes::Outcome::NotSupported);
    EXPECT_NE(odd.detail.find("123x45"), std::string::npos) << odd.detail;
    ASSERT_TRUE(modes->Current().has_value());
    EXPECT_EQ(modes->Current()->width, 640);
    EXPECT_EQ(modes->Current()->height, 480);
    EXPECT_EQ(ScreenSize(session_.display), std::make_pair(640, 480));
}

// Xvfb has one fixed mode; Xorg with the dummy driver has many and switches between them.
class DummyXorgModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = test::DummyXorg::Missing(); !missing.empty())
            MURALO_SKIP_FOR_MISSING_TOOL() << missing;
        // geteuid checks the effective user, the one Xorg runs as.
        if (::geteuid() != 0)
            GTEST_SKIP() << "Xorg starts only as root without a seat";
        std::string log;
        ASSERT_TRUE(server_.Start(dir_.Path(), &log)) << log;
        session_.display = server_.Name();
    }

    // Declared before server_, so the server is destroyed, and Xorg terminated, before the folder
    // holding its log and files is removed.
    TempDir dir_;
    test::DummyXorg server_;
    SessionInfo session_;
};

TEST_F(DummyXorgModesTest, SwitchesToTheNearestRateAndResizesTheScreen) {
    const auto modes = CreateDisplayModes(session_);
    ASSERT_EQ(modes->Unsupported(), "");
    const auto texts = ModeTexts(modes->List());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "800x600"), texts.end());
    const auto before = modes->Current();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->width, 1024);
    EXPECT_NEAR(before->refresh, 60.0, 0.1);

    // 800x600 at 60.32 Hz and at 75 Hz: the rate nearest to the one asked for wins.
    auto result = modes->Change({800, 600, 24, 74.0});
    ASSERT_EQ(result.outcome, DisplayModes::Outcome::Changed) << result.detail;
    auto now = modes->Current();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->width, 800);
    EXPECT_EQ(now->height, 600);
    EXPECT_NEAR(now->refresh, 75.0, 0.1);
    // A new connection sees 800x600, so the root window really was resized and not only the mode.
    EXPECT_EQ(ScreenSize(session_.display), std::make_pair(800, 600));

    // Restores the mode read before, at its own 60 Hz rate.
    result = modes->Change(*before);
    ASSERT_EQ(result.outcome, DisplayModes::Outcome::Changed) << result.detail;
    EXPECT_EQ(ScreenSize(session_.display), std::make_pair(1024, 768));

    // 1000x700 is between listed sizes; it must not be rounded to a nearby mode, and the screen
    // keeps 1024x768.
    result = modes->Change({1000, 700, 24, 60.0});
    EXPECT_EQ(result.outcome, DisplayModes::Outcome::NotSupported) << result.detail;
    EXPECT_EQ(ScreenSize(session_.display), std::make_pair(1024, 768));
}

} // namespace
} // namespace muralo::platform
