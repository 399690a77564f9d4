// Idle time and inhibition on Wayland: the reading built from "idle"/"back" notifications, a real headless sway
// (org_kde_kwin_idle and zwp_idle_inhibit_manager_v1, as sway 1.7 offers them) and a weston (neither).
#include "platform/wayland/WaylandIdle.h"

#include "platform/Idle.h"
#include "platform/Session.h"
#include "platform/wayland/IdleNotifications.h"
#include "tests/plugins/HeadlessCompositor.h"
#include "tests/support/RequireTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace muralo::platform {
namespace {

constexpr int kBoundMs = 20000;

TEST(IdleNotifications, ReadingFollowsTheNotifications) {
    // Each step happens at `at` ms; `expect` is the reading right after it (-1: nothing).
    enum Event { Start, Idled, Resumed, Hold, Unhold, Read };
    struct Step {
        Event event;
        std::uint64_t at;
        std::int64_t expect;
        const char* what;
    };
    const Step steps[] = {
        {Read, 0, -1, "nothing registered yet"},
        {Start, 100, 0, "under the threshold reads as 0"},
        {Read, 900, 0, "still under it"},
        {Idled, 1100, 1000, "the threshold has passed"},
        {Read, 5100, 5000, "and the time since"},
        {Resumed, 5200, 0, "input"},
        {Idled, 6300, 1000, "idle again"},
        {Hold, 6400, -1, "the show holds idle off: the compositor stops counting"},
        {Resumed, 6401, -1, "and says \"back\" when the hold begins"},
        {Idled, 7000, -1, "nothing said while held counts"},
        {Unhold, 9000, 0, "counting starts again at the release"},
        {Read, 9500, 0, "under the threshold since"},
        {Idled, 10000, 1000, "idle after the release"},
        {Read, 12000, 3000, "and the time since"},
    };
    IdleNotifications idle(1000);
    for (const Step& s : steps) {
        switch (s.event) {
        case Start:
            idle.Started();
            break;
        case Idled:
            idle.Idled(s.at);
            break;
        case Resumed:
            idle.Resumed();
            break;
        case Hold:
            idle.HeldOff(true);
            break;
        case Unhold:
            idle.HeldOff(false);
            break;
        case Read:
            break;
        }
        const auto reading = idle.At(s.at);
        EXPECT_EQ(reading ? std::int64_t(*reading) : -1, s.expect) << s.what << " (at " << s.at << ")";
    }
}

TEST(WaylandIdleConnect, NoCompositorSaysWhy) {
    std::string why;
    EXPECT_EQ(WaylandIdleTime::Connect("/nonexistent/wayland-9", &why), nullptr);
    EXPECT_FALSE(why.empty());
}

using test::HeadlessCompositor;

// A compositor of its own, and the slide show with this session's real services as its client.
class WaylandIdle : public ::testing::Test {
protected:
    void Start(HeadlessCompositor::Kind kind) {
        if (!MURALO_HAS_WAYLAND)
            MURALO_SKIP_FOR_MISSING_TOOL() << "built without Wayland support (libwayland-dev, wayland-protocols, "
                                              "plasma-wayland-protocols, qt6-base-private-dev)";
        if (!HeadlessCompositor::Installed(kind))
            MURALO_SKIP_FOR_MISSING_TOOL()
                << (kind == HeadlessCompositor::Kind::Sway ? "sway" : "weston") << " is not installed";
        compositor_.emplace(kind);
        const std::string failed = compositor_->Start();
        ASSERT_EQ(failed, "");
    }
    void TearDown() override {
        if (probe_.state() != QProcess::NotRunning) {
            Ask("quit");
            EXPECT_TRUE(probe_.waitForFinished(kBoundMs));
            EXPECT_EQ(probe_.exitCode(), 0);
        }
    }

    void StartProbe() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromStdString(compositor_->Display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        // Under the leak checker, whole stacks: what Qt's Wayland platform keeps at exit is then told from ours.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                                   QStringLiteral(":fast_unwind_on_malloc=0"));
        probe_.setProcessEnvironment(environment);
        probe_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe_.start(QStringLiteral(MURALO_SHOW_PROBE), {});
        ASSERT_TRUE(probe_.waitForStarted());
    }
    // One command to the probe and its one-line answer.
    std::string Ask(const char* command) {
        probe_.write(QByteArray(command) + '\n');
        while (!probe_.canReadLine())
            if (!probe_.waitForReadyRead(kBoundMs))
                return "(no answer)";
        return probe_.readLine().trimmed().toStdString();
    }
    // Asks for the page's state until `done` holds (bounded); the last answer.
    std::string StateWhen(const std::function<bool(const std::string&)>& done) {
        std::string state;
        (void)QTest::qWaitFor(
            [&] {
                state = Ask("state");
                return done(state);
            },
            kBoundMs);
        return state;
    }
    static bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

    // Every view of sway's tree by name, with whether sway holds idle off for it.
    std::map<std::string, bool> InhibitingViews() const {
        std::map<std::string, bool> views;
        const auto tree = compositor_->Message({QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!tree)
            return views;
        std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.contains(QLatin1String("inhibit_idle")))
                views[node.value(QLatin1String("name")).toString().toStdString()] =
                    node.value(QLatin1String("inhibit_idle")).toBool();
            for (const char* children : {"nodes", "floating_nodes"})
                for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        walk(QJsonDocument::fromJson(QByteArray::fromStdString(*tree)).object());
        return views;
    }

    std::optional<HeadlessCompositor> compositor_;
    QProcess probe_;
};

TEST_F(WaylandIdle, SwayIdleTimeIsReadAndInputResetsIt) {
    Start(HeadlessCompositor::Kind::Sway);
    if (HasFatalFailure() || IsSkipped())
        return;
    SessionInfo session;
    session.waylandDisplay = compositor_->Display();
    std::string why;
    auto idle = CreateIdleTime(session, &why);
    ASSERT_NE(idle, nullptr) << why;
    std::string missing;
    idle->WhenMissing([&](const std::string& reason) { missing = reason; });

    // Two seconds of quiet: the reading is then at least that, and grows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->IdleMilliseconds().value_or(0) >= 2000; }, kBoundMs)) << missing;
    EXPECT_EQ(idle->Name(), "org_kde_kwin_idle");
    EXPECT_EQ(missing, "");

    // From the input on the reading can never exceed the time since it was sent; before it always did.
    const std::uint64_t input = SteadyMilliseconds();
    ASSERT_TRUE(compositor_->Message({QStringLiteral("seat"), QStringLiteral("seat0"), QStringLiteral("cursor"),
                                      QStringLiteral("move"), QStringLiteral("10"), QStringLiteral("10")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto reading = idle->IdleMilliseconds();
            return reading && *reading <= SteadyMilliseconds() - input;
        },
        kBoundMs));
}

TEST_F(WaylandIdle, SwayShowHoldsIdleOffWhileItIsUp) {
    Start(HeadlessCompositor::Kind::Sway);
    if (HasFatalFailure() || IsSkipped())
        return;
    StartProbe();
    // The page reads the compositor's idle time and so says nothing against it.
    const std::string state = StateWhen([](const std::string& s) { return !Has(s, "idle=none"); });
    EXPECT_TRUE(Has(state, "warning=0")) << state;
    EXPECT_FALSE(Has(state, "idle=none")) << state;

    ASSERT_EQ(Ask("show"), "shown");
    EXPECT_TRUE(QTest::qWaitFor([&] { return InhibitingViews()["Muralo slide show"]; }, kBoundMs));
    EXPECT_TRUE(Has(Ask("state"), "idle=none")) << "no reading while idle is held off";

    ASSERT_EQ(Ask("close"), "closed");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto views = InhibitingViews();
            return std::none_of(views.begin(), views.end(), [](const auto& view) { return view.second; });
        },
        kBoundMs));
    EXPECT_FALSE(Has(StateWhen([](const std::string& s) { return !Has(s, "idle=none"); }), "idle=none"));
}

// weston 10 offers no idle protocol: the page says so once the compositor has listed what it has.
TEST_F(WaylandIdle, WestonWithoutIdleProtocolsMakesThePageSaySo) {
    Start(HeadlessCompositor::Kind::Weston);
    if (HasFatalFailure() || IsSkipped())
        return;
    StartProbe();
    const std::string state = StateWhen([](const std::string& s) { return Has(s, "warning=1"); });
    EXPECT_TRUE(Has(state, "warning=1 idle=none")) << state;
    // Nothing to hold idle off with; the show comes and goes all the same.
    EXPECT_EQ(Ask("show"), "shown");
    EXPECT_EQ(Ask("close"), "closed");
}

} // namespace
} // namespace muralo::platform
