/*
 * These tests drive CreateDisplayModes for a sway session, mostly against a shell script standing
 * in for swaymsg, and once against a real headless sway. The fixture puts the script in a bin
 * directory listed in ToolOptions.searchPath and passes a state directory through SWAY_STATE. That
 * directory holds outputs.json and the current mode, so each test can read the log of mode
 * commands and steer the fake by creating refuse or ignore files. The tests cover listing sizes,
 * choosing the nearest refresh rate, refusals, the asynchronous switch and a missing swaymsg.
 */
#include "TestSupport.h"
#include "platform/DesktopTools.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace muralo::platform {
namespace {

using test::ReadText;
using test::TempDir;

// swaymsg over files in $SWAY_STATE: get_outputs prints outputs.json with the current mode filled in;
// "output NAME mode WxH@RHz" is logged and becomes the current mode, unless "refuse" exists
// (an error as sway gives it) or "ignore" exists (sway says yes and keeps its mode).
constexpr const char* kFakeSwaymsg = R"sh(#!/bin/sh
state="$SWAY_STATE"
[ "$1" = -r ] && shift
if [ "$1 $2" = "-t get_outputs" ]; then
  sed "s/CURRENT/$(cat "$state/current")/" "$state/outputs.json"; exit 0
fi
[ "$1 $3" = "output mode" ] || { echo "unexpected arguments $*" >&2; exit 2; }
echo "$*" >> "$state/log"
if [ -e "$state/refuse" ]; then
  echo '[ { "success": false, "parse_error": true, "error": "Invalid mode refresh rate." } ]'; exit 2
fi
[ -e "$state/ignore" ] || {
  size=${4%%@*}; rate=${4#*@}; rate=${rate%Hz}
  printf '{ "width": %s, "height": %s, "refresh": %s }' "${size%x*}" "${size#*x}" \
    "$(awk "BEGIN { print int($rate * 1000 + 0.5) }")" > "$state/current"
}
echo '[ { "success": true } ]'
)sh";

// Shaped as sway 1.7 prints it, cut to what matters.
constexpr const char* kOutputs = R"([
  { "name": "HDMI-A-1", "active": false, "focused": false, "modes": [], "current_mode": {} },
  { "name": "DP-1", "active": true, "focused": true, "make": "Acme", "scale": 1.0,
    "modes": [
      { "width": 1920, "height": 1080, "refresh": 60000, "picture_aspect_ratio": "none" },
      { "width": 1920, "height": 1080, "refresh": 59940, "picture_aspect_ratio": "none" },
      { "width": 1280, "height": 1024, "refresh": 75025, "picture_aspect_ratio": "none" },
      { "width": 1280, "height": 1024, "refresh": 60020, "picture_aspect_ratio": "none" },
      { "width": 800, "height": 600, "refresh": 60317, "picture_aspect_ratio": "none" }
    ],
    "current_mode": CURRENT }
]
)";

class SwayModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = dir_.MakeDir("state");
        test::WriteScript(dir_.MakeDir("bin") + "swaymsg", kFakeSwaymsg);
        test::WriteScript(state_ + "outputs.json", kOutputs);
        // The starting mode is 1920x1080 at 60000 mHz, which Current reports as 60.0 Hz.
        test::WriteScript(state_ + "current", R"({ "width": 1920, "height": 1080, "refresh": 60000 })");
        // Only the fixture's bin is searched, so the real swaymsg cannot be picked up.
        tools_.searchPath = {dir_.Path() + "bin"};
        tools_.environment.insert(QStringLiteral("SWAY_STATE"), QString::fromStdString(state_));
        session_.waylandDisplay = "wayland-1";
        // The fake never opens this path; it only completes a session shaped like sway's.
        session_.swaySock = "/run/user/1000/sway-ipc.sock";
        session_.currentDesktop = "sway";
    }

    TempDir dir_;
    std::string state_;
    ToolOptions tools_;
    SessionInfo session_;
};

TEST_F(SwayModesTest, ListsTheFocusedOutputAndSwitchesAtTheNearestRate) {
    const auto modes = CreateDisplayModes(session_, tools_);
    ASSERT_EQ(modes->Unsupported(), "");
    // HDMI-A-1 is inactive and unfocused, so only DP-1 is listed. Each size appears once even
    // though 1920x1080 and 1280x1024 both come at two rates.
    EXPECT_EQ(ModeTexts(modes->List()), (std::vector<std::string>{"1920x1080", "1280x1024", "800x600"}));
    auto current = modes->Current();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->width, 1920);
    EXPECT_DOUBLE_EQ(current->refresh, 60.0);

    // For 1280x1024 the listed rates are 75.025 and 60.020 Hz. 74.0 lies 1.025 from the first and
    // 13.98 from the second, so the command asks for 75.025Hz.
    const auto result = modes->Change({1280, 1024, 24, 74.0});
    ASSERT_EQ(result.outcome, DisplayModes::Outcome::Changed) << result.detail;
    EXPECT_EQ(ReadText(state_ + "log"), "output DP-1 mode 1280x1024@75.025Hz\n");
    // The fake wrote the commanded size into current, so Current now reads a height of 1024.
    current = modes->Current();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->height, 1024);

    // 123x45 matches no listed size, so NotSupported comes back without swaymsg being run, and the
    // log keeps its one line.
    EXPECT_EQ(modes->Change({123, 45, 24, 60.0}).outcome, DisplayModes::Outcome::NotSupported);
    EXPECT_EQ(ReadText(state_ + "log"), "output DP-1 mode 1280x1024@75.025Hz\n") << "no command for an unknown size";
}

// The switch as the GUI thread asks for it: swaymsg takes its time (it waits for the test's gate), the event
// loop turns meanwhile, and the result arrives once, later.
TEST_F(SwayModesTest, TheSwitchLeavesTheEventLoopTurning) {
    test::WriteScript(dir_.MakeDir("real-bin") + "swaymsg", kFakeSwaymsg);
    const auto gate = dir_.File("gate");
    // The wrapper holds back only output commands. It checks for the gate every 0.05 s, up to 200
    // times (about 10 s), and then runs the real fake. get_outputs passes straight through, so
    // CreateDisplayModes is not delayed.
    test::WriteScript(dir_.Path() + "bin/swaymsg", "#!/bin/sh\n[ \"$1\" = output ] && for i in $(seq 200); do [ -e '" +
                                                       gate + "' ] && break; sleep 0.05; done\nexec '" + dir_.Path() +
                                                       "real-bin/swaymsg' \"$@\"\n");
    const auto modes = CreateDisplayModes(session_, tools_);
    QObject context;
    int turns = 0;
    std::vector<DisplayModes::ChangeResult> results;
    QTimer probe;
    // turns counts the timer ticks seen while no result has arrived, as proof that the loop is
    // turning.
    QObject::connect(&probe, &QTimer::timeout, [&] { turns += results.empty(); });
    probe.start(0);
    // 75.0 is nearest to 75.025, so the same command as in the synchronous test is expected.
    modes->ChangeAsync({1280, 1024, 0, 75.0}, &context,
                       [&](const DisplayModes::ChangeResult& result) { results.push_back(result); });
    // Nothing may be delivered before ChangeAsync returns.
    EXPECT_TRUE(results.empty());
    // Three ticks without a result show that the loop keeps running while swaymsg waits at the
    // gate.
    EXPECT_TRUE(QTest::qWaitFor([&] { return turns >= 3 || !results.empty(); }, 20000));
    EXPECT_TRUE(results.empty()) << "the switch ended before the gate opened";
    test::WriteScript(gate, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 20000));
    // One extra turn of the loop lets a duplicate delivery show up in the size check.
    QTest::qWait(0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, DisplayModes::Outcome::Changed) << results[0].detail;
    EXPECT_EQ(ReadText(state_ + "log"), "output DP-1 mode 1280x1024@75.025Hz\n");
}

TEST_F(SwayModesTest, ARefusedOrIgnoredModeIsNotSupported) {
    const auto modes = CreateDisplayModes(session_, tools_);
    test::WriteScript(state_ + "refuse", "");
    // 800x600 is listed (60.317 Hz), so a command is sent. With refuse present the fake prints
    // sway's error and exits 2, and that error text must reach detail.
    auto result = modes->Change({800, 600, 24, 60.0});
    EXPECT_EQ(result.outcome, DisplayModes::Outcome::NotSupported);
    EXPECT_NE(result.detail.find("Invalid mode refresh rate."), std::string::npos) << result.detail;

    QFile::remove(QString::fromStdString(state_ + "refuse"));
    test::WriteScript(state_ + "ignore", "");
    // With ignore present the fake reports success but leaves current at 1920x1080. Change must
    // still see that the mode did not take, and Current confirms the width of 1920.
    result = modes->Change({800, 600, 24, 60.0});
    EXPECT_EQ(result.outcome, DisplayModes::Outcome::NotSupported) << result.detail;
    EXPECT_EQ(modes->Current()->width, 1920);
}

TEST_F(SwayModesTest, WithoutSwaymsgThereIsNoSwitch) {
    // An empty search directory means swaymsg cannot be found. Unsupported names the tool, and
    // List is empty.
    tools_.searchPath = {dir_.MakeDir("empty")};
    const auto modes = CreateDisplayModes(session_, tools_);
    EXPECT_NE(modes->Unsupported().find("swaymsg"), std::string::npos) << modes->Unsupported();
    EXPECT_TRUE(modes->List().empty());
}

// A headless sway of its own. sway refuses to run as root.
TEST(SwayRealTest, HeadlessOutputKeepsItsOnlyMode) {
    ToolOptions tools;
    const ToolRunner runner(tools);
    const auto sway = runner.Find("sway");
    if (sway.empty() || runner.Find("swaymsg").empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "sway is not installed";
    if (::geteuid() == 0)
        GTEST_SKIP() << "sway does not run as root";
    TempDir dir;
    const auto runtime = dir.MakeDir("run");
    // The single configured mode means the headless output lists exactly one size, 1024x768.
    test::WriteScript(dir.File("config"), "output HEADLESS-1 mode 1024x768@60Hz\n");
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess server;
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QString::fromStdString(sway), {QStringLiteral("-c"), QString::fromStdString(dir.File("config"))});
    ASSERT_TRUE(server.waitForStarted());
    QString socket;
    // Polls every 10 ms, up to 500 times (about 5 s), and stops early if sway exits.
    for (int i = 0; i < 500 && socket.isEmpty() && server.state() == QProcess::Running; ++i) {
        socket =
            QDir(QString::fromStdString(runtime)).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System).value(0);
        if (socket.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(socket.isEmpty()) << "sway did not start:\n" << server.readAll().toStdString();

    SessionInfo session;
    session.waylandDisplay = "wayland-1";
    session.currentDesktop = "sway";
    // swaySock points at the real socket found above.
    session.swaySock = runtime + socket.toStdString();
    const auto modes = CreateDisplayModes(session, tools);
    EXPECT_EQ(modes->Unsupported(), "");
    EXPECT_EQ(ModeTexts(modes->List()), std::vector<std::string>{"1024x768"});
    const auto current = modes->Current();
    ASSERT_TRUE(current.has_value());
    // The tolerance of 0.01 Hz allows for the millihertz value reported by sway.
    EXPECT_NEAR(current->refresh, 60.0, 0.01);
    // Switching to the current mode must succeed, and any other size is refused because the output
    // lists only 1024x768.
    const auto same = modes->Change(*current);
    EXPECT_EQ(same.outcome, DisplayModes::Outcome::Changed) << same.detail;
    EXPECT_EQ(modes->Change({800, 600, 24, 60.0}).outcome, DisplayModes::Outcome::NotSupported);

    server.terminate();
    server.waitForFinished();
}

} // namespace
} // namespace muralo::platform
