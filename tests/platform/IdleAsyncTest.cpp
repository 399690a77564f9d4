// GNOME's idle monitor asked without waiting, against a fake monitor on a private session bus.
#include "TestSupport.h"
#include "platform/dbus/DBusIdle.h"
#include "tests/support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace muralo::platform {
namespace {

// Answers GetIdletime from its own thread.
class FakeIdleMonitor : public QDBusVirtualObject {
public:
    // Any member other than GetIdletime is left unhandled by returning false. For GetIdletime the
    // reply is sent here on the given connection and true reports the call as handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetIdletime"))
            return false;
        // A 64-bit unsigned reply; the test below expects exactly this value back from
        // IdleMillisecondsAsync.
        connection.send(message.createReply(QVariant::fromValue<qulonglong>(0x1'0000'1234ull)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// Runs `start` with a fresh context and follows the event loop until its answer came, then a few turns more:
// the answers, and whether one came inside the call.
template <class Answer, class Start> std::vector<Answer> AnswersOf(Start start, bool* inside) {
    QObject context;
    std::vector<Answer> answers;
    // Becomes true only after `start` returns. A callback that runs before then sets `*inside`,
    // marking an answer given synchronously inside the starting call.
    bool returned = false;
    start(&context, [&](Answer answer) {
        *inside = *inside || !returned;
        answers.push_back(answer);
    });
    returned = true;
    // Waits up to 20 s. The result is dropped because the caller compares the whole answers
    // vector, so a timeout shows up as an empty vector.
    static_cast<void>(QTest::qWaitFor([&] { return !answers.empty(); }, 20000));
    // One more turn of the event loop, so that a second, duplicate answer would land in `answers`
    // and fail the caller's equality check.
    QTest::qWait(0);
    return answers;
}

TEST(MutterIdleAsyncTest, AnswersArriveOnceThroughTheEventLoop) {
    test::TempDir dir;
    test::PrivateBus bus;
    if (!bus.Start(dir.MakeDir("home")))
        MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
    QThread thread;
    FakeIdleMonitor monitor;
    thread.start();
    monitor.moveToThread(&thread);
    auto desk = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("fake-monitor"));
    ASSERT_TRUE(desk.registerVirtualObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &monitor));
    const auto client = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("idle-client"));
    MutterIdleTime idle(client);
    bool inside = false;
    // First round before the well-known name is owned: presence is false and the idle time is
    // nullopt. Second round after registerService: true and the fake's value.
    for (const bool owned : {false, true}) {
        if (owned) {
            ASSERT_TRUE(desk.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
        }
        const auto present = AnswersOf<bool>(
            [&](QObject* context, auto done) { MutterIdleTime::PresentAsync(client, context, done); }, &inside);
        EXPECT_EQ(present, std::vector<bool>{owned});
        const auto times = AnswersOf<std::optional<std::uint64_t>>(
            [&](QObject* context, auto done) { idle.IdleMillisecondsAsync(context, done); }, &inside);
        EXPECT_EQ(times, std::vector<std::optional<std::uint64_t>>{
                             owned ? std::optional<std::uint64_t>(0x1'0000'1234ull) : std::nullopt});
    }
    // None of the four answers arrived before its starting call had returned.
    EXPECT_FALSE(inside);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-monitor"));
    QDBusConnection::disconnectFromBus(QStringLiteral("idle-client"));
    thread.quit();
    thread.wait();
}

} // namespace
} // namespace muralo::platform
