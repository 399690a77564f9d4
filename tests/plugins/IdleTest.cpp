// Idle time and inhibition through the platform layer, against a real X server.
#include "platform/Idle.h"

#include "platform/Session.h"
#include "platform/x11/X11Idle.h"
#include "tests/e2e/ProgramFixture.h"
#include "tests/e2e/XvfbServer.h"
#include "tests/support/RequireTool.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

namespace muralo::platform {
namespace {

// Tick counts are 32 bits wide. These cases check that differences are taken modulo 2^32 and that
// seconds are truncated.
TEST(TickCounter, DifferencesHoldAcrossTheWrap) {
    struct Case {
        std::uint32_t now, then, ms, seconds;
    };
    // In the third case, 0x1000 - 0xFFFFF000 wraps to 0x2000, which is 8192 ms and truncates to 8
    // s. In the second case, 999 ms gives 0 s.
    const Case cases[] = {
        {5000, 1000, 4000, 4},
        {1999, 1000, 999, 0},
        {0x00001000u, 0xFFFFF000u, 0x2000u, 8}, // 8192 ms, the counter wrapped in between
        {0, 0xFFFFFFFFu, 1, 0},
        {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 4294967}, // a "last input" from the future reads as very old
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TickDifference(c.now, c.then), c.ms) << c.now << " - " << c.then;
        EXPECT_EQ(IdleSecondsFromTicks(c.now, c.then), c.seconds) << c.now << " - " << c.then;
    }
}

// Wayland comes first: an X display set alongside it still yields no source, and the reason names
// Wayland.
TEST(IdleSource, WaylandWithoutAMonitorSaysWhy) {
    SessionInfo wayland;
    wayland.waylandDisplay = "wayland-0";
    wayland.display = ":0"; // XWayland's counter only sees X clients: never used
    std::string why;
    EXPECT_EQ(CreateIdleTime(wayland, &why), nullptr);
    EXPECT_NE(why.find("Wayland"), std::string::npos) << why;
}

TEST(IdleSource, NoSessionAtAll) {
    std::string why;
    EXPECT_EQ(CreateIdleTime(SessionInfo{}, &why), nullptr);
    EXPECT_FALSE(why.empty());
}

// One Xvfb is shared by every test of the suite. SetUp skips each test when that server could not
// start.
class X11Idle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_x = new testing::XvfbServer(320, 240); }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
    }
    void SetUp() override {
        if (!s_x->Running())
            MURALO_SKIP_FOR_MISSING_TOOL() << "Xvfb is not installed";
    }
    inline static testing::XvfbServer* s_x = nullptr;
};

TEST_F(X11Idle, TheServersCounterIsReadAndInputResetsIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "xdotool is not installed";
    SessionInfo x11;
    x11.display = s_x->Display();
    auto idle = CreateIdleTime(x11);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->Name(), "X screen saver extension");
    // Wait (bounded) for a whole second of quiet, then input brings it under a second again.
    ASSERT_TRUE(testing::WaitUntil([&] { return idle->IdleMilliseconds().value_or(0) >= 1000; }));
    // Waiting for a full second of quiet first is what lets the later value below 1000 prove the
    // motion reset the counter. An unknown idle time counts as 0 while waiting.
    ASSERT_TRUE(testing::RunTool(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")},
                                 s_x->Display()));
    const auto after = idle->IdleMilliseconds();
    ASSERT_TRUE(after.has_value());
    EXPECT_LT(*after, 1000u);
}

// The hold is not counted: after two Inhibit calls, a single Release clears it. A Release with
// nothing held is called once more at the end.
TEST_F(X11Idle, SuspendIsHeldAndReleased) {
    SessionInfo x11;
    x11.display = s_x->Display();
    auto inhibitor = CreateScreenSaverInhibitor(x11);
    EXPECT_FALSE(inhibitor->Inhibited());
    EXPECT_TRUE(inhibitor->Inhibit("test"));
    EXPECT_TRUE(inhibitor->Inhibited());
    EXPECT_TRUE(inhibitor->Inhibit("twice is once"));
    inhibitor->Release();
    EXPECT_FALSE(inhibitor->Inhibited());
    inhibitor->Release();
}

// Nothing serves display :987 here, so Open must fail and give a reason.
TEST(X11IdleOpen, ADisplayThatIsNotThereSaysWhy) {
    std::string why;
    EXPECT_EQ(X11IdleTime::Open(":987", &why), nullptr);
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace muralo::platform
