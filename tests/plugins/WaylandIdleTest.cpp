// Idle time and inhibition on Wayland: the reading built from "idle"/"back" notifications, and a real headless
// sway (org_kde_kwin_idle and zwp_idle_inhibit_manager_v1, as sway 1.7 offers them).
#include "platform/wayland/WaylandIdle.h"

#include "platform/Idle.h"
#include "platform/Session.h"
#include "platform/wayland/IdleNotifications.h"
#include "tests/plugins/HeadlessSway.h"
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

class SwayIdle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasWayland())
            MURALO_SKIP_FOR_MISSING_TOOL() << "built without Wayland support (libwayland-dev, wayland-protocols, "
                                              "plasma-wayland-protocols, qt6-base-private-dev)";
        if (!test::HeadlessSway::Installed())
            MURALO_SKIP_FOR_MISSING_TOOL() << "sway is not installed";
        const std::string failed = sway_.Start();
        ASSERT_EQ(failed, "");
    }
    static bool HasWayland() { return MURALO_HAS_WAYLAND; }

    // Every view of the tree by name, with whether sway holds idle off for it.
    std::map<std::string, bool> InhibitingViews() const {
        std::map<std::string, bool> views;
        const auto tree = sway_.Message({QStringLiteral("-t"), QStringLiteral("get_tree")});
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

    test::HeadlessSway sway_;
};

TEST_F(SwayIdle, IdleTimeIsReadAndInputResetsIt) {
    SessionInfo session;
    session.waylandDisplay = sway_.Display();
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
    ASSERT_TRUE(sway_.Message({QStringLiteral("seat"), QStringLiteral("seat0"), QStringLiteral("cursor"),
                               QStringLiteral("move"), QStringLiteral("10"), QStringLiteral("10")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto reading = idle->IdleMilliseconds();
            return reading && *reading <= SteadyMilliseconds() - input;
        },
        kBoundMs));
}

TEST_F(SwayIdle, TheShowHoldsIdleOffWhileItIsUp) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromStdString(sway_.Display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(MURALO_SHOW_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted());
    const auto ask = [&](const char* command) {
        probe.write(QByteArray(command) + '\n');
        while (!probe.canReadLine())
            if (!probe.waitForReadyRead(kBoundMs))
                return std::string("(no answer)");
        return probe.readLine().trimmed().toStdString();
    };

    // The page reads the compositor's idle time and so says nothing against it.
    std::string state;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            state = ask("state");
            return state.find("idle=none") == std::string::npos;
        },
        kBoundMs))
        << state;
    EXPECT_NE(state.find("warning=0"), std::string::npos) << state;

    ASSERT_EQ(ask("show"), "shown");
    EXPECT_TRUE(QTest::qWaitFor([&] { return InhibitingViews()["Muralo slide show"]; }, kBoundMs));
    EXPECT_EQ(ask("state").find("idle=none") != std::string::npos, true) << "no reading while idle is held off";

    ASSERT_EQ(ask("close"), "closed");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto views = InhibitingViews();
            return std::none_of(views.begin(), views.end(), [](const auto& view) { return view.second; });
        },
        kBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ask("state").find("idle=none") == std::string::npos; }, kBoundMs));
    ask("quit");
    EXPECT_TRUE(probe.waitForFinished(kBoundMs));
}

} // namespace
} // namespace muralo::platform
