// The D-Bus idle monitor and screensaver inhibition against services on a private session bus.
#include "platform/dbus/DBusIdle.h"

#include "platform/Session.h"
#include "tests/platform/TestSupport.h"
#include "tests/support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>
#include <mutex>

namespace muralo::platform {
namespace {

// Stands in for the desktop: GNOME's idle monitor and the freedesktop screensaver, recording each call.
class FakeDesktopServices : public QDBusVirtualObject {
public:
    // Every member name is recorded under the lock before dispatch, so refused calls are counted
    // too. Inhibit keeps its second argument as the reason and answers cookie 42. UnInhibit
    // records the cookie it is given. Any other member or argument count returns false, leaving
    // the message unhandled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(message.member());
        if (message.member() == QLatin1String("GetIdletime")) {
            // Sent as an unsigned 64-bit value so that the whole counter reaches the client.
            connection.send(message.createReply(QVariant::fromValue<qulonglong>(idleMs_)));
        } else if (message.member() == QLatin1String("Inhibit") && message.arguments().size() == 2) {
            reasons_.push_back(message.arguments().at(1).toString());
            connection.send(message.createReply(QVariant::fromValue<quint32>(42)));
        } else if (message.member() == QLatin1String("UnInhibit") && message.arguments().size() == 1) {
            released_.push_back(message.arguments().at(0).toUInt());
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // The lock guards the records, which bus delivery writes while the test body reads them.
    std::mutex mutex_;
    QStringList calls_, reasons_;
    std::vector<quint32> released_;
    qulonglong idleMs_ = 0x1'0000'1234ull; // more than 32 bits: the monitor's counter does not wrap
};

class DBusIdle : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped when no private bus can be started in the temporary home.
        if (!bus_.Start(dir_.MakeDir("home")))
            MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
        thread_.start();
        // The services live on their own thread so that they can answer while the test's thread is
        // blocked waiting.
        services_.moveToThread(&thread_);
        // Objects are registered but no names are owned, so Present stays false until Own runs.
        auto desk = QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("fake-desktop"));
        ASSERT_TRUE(desk.isConnected());
        ASSERT_TRUE(desk.registerVirtualObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &services_));
        ASSERT_TRUE(desk.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &services_));
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("muralo-client")));
    }
    void Own() {
        auto desk = QDBusConnection(QStringLiteral("fake-desktop"));
        ASSERT_TRUE(desk.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
        ASSERT_TRUE(desk.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    // The connections are dropped before the service thread stops.
    void TearDown() override {
        client_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("muralo-client"));
        thread_.quit();
        thread_.wait();
    }

    test::TempDir dir_;
    test::PrivateBus bus_;
    QThread thread_;
    FakeDesktopServices services_;
    std::unique_ptr<QDBusConnection> client_;
};

TEST_F(DBusIdle, NothingIsPresentUntilTheDesktopOwnsTheNames) {
    EXPECT_FALSE(MutterIdleTime::Present(*client_));
    EXPECT_FALSE(FreedesktopInhibitor::Present(*client_));
    FreedesktopInhibitor inhibitor(*client_);
    // Nobody owns the name, so the call fails later. qWaitFor runs the event loop for up to 20 s
    // so that the failure can be processed.
    inhibitor.Inhibit("nobody listens"); // the answer comes later, and refuses
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inhibitor.Inhibited(); }, 20000));
    Own();
    EXPECT_TRUE(MutterIdleTime::Present(*client_));
    EXPECT_TRUE(FreedesktopInhibitor::Present(*client_));
}

TEST_F(DBusIdle, IdleTimeComesFromTheMonitor) {
    Own();
    MutterIdleTime idle(*client_);
    EXPECT_EQ(idle.IdleMilliseconds(), std::optional<std::uint64_t>(0x1'0000'1234ull));
}

// The second Inhibit keeps the first cookie and sends no call. So reasons_ gets the first and
// third reasons, and released_ gets 42 from Release and 42 from the destructor.
TEST_F(DBusIdle, InhibitKeepsTheCookieAndReleasesItOnce) {
    Own();
    {
        FreedesktopInhibitor inhibitor(*client_);
        ASSERT_TRUE(inhibitor.Inhibit("Muralo slide show"));
        EXPECT_TRUE(inhibitor.Inhibit("again")); // held once
        EXPECT_TRUE(inhibitor.Inhibited());
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Inhibited());
        ASSERT_TRUE(inhibitor.Inhibit("Muralo slide show"));
    } // the destructor releases what is still held
    // The calls are asynchronous: the service sees them once the answers have come and gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(services_.mutex_);
            return services_.released_.size() == 2;
        },
        20000));
    std::lock_guard lock(services_.mutex_);
    EXPECT_EQ(services_.reasons_,
              QStringList({QStringLiteral("Muralo slide show"), QStringLiteral("Muralo slide show")}));
    EXPECT_EQ(services_.released_, (std::vector<quint32>{42, 42}));
}

// The desktop's screensaver may start after the program: each show asks the bus again.
TEST_F(DBusIdle, AServiceStartedLaterIsAskedAtTheNextShow) {
    // The factory connects to the session bus named by this variable, so it reaches the private
    // bus.
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", bus_.Address().toStdString());
    auto inhibitor = CreateScreenSaverInhibitor(SessionInfo{});
    inhibitor->Inhibit("nobody listens yet");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inhibitor->Inhibited(); }, 20000)) << "nobody owns the name yet";
    inhibitor->Release();
    Own();
    EXPECT_TRUE(inhibitor->Inhibit("Muralo slide show"));
    // Waits up to 20 s for the check, which runs under the services' lock.
    const auto seen = [&](auto check) {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(services_.mutex_);
                return check();
            },
            20000);
    };
    EXPECT_TRUE(seen([&] { return services_.reasons_ == QStringList{QStringLiteral("Muralo slide show")}; }));
    inhibitor->Release();
    EXPECT_TRUE(seen([&] { return services_.released_ == std::vector<quint32>{42}; }));
}

// A release asked for while the answer is on its way is carried out when the cookie comes.
TEST_F(DBusIdle, AReleaseBeforeTheAnswerReleasesTheCookie) {
    Own();
    FreedesktopInhibitor inhibitor(*client_);
    ASSERT_TRUE(inhibitor.Inhibit("Muralo slide show"));
    // The release comes before the Inhibit reply, so cookie 42 can only be released once that
    // reply arrives.
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Inhibited());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(services_.mutex_);
            return services_.released_ == std::vector<quint32>{42};
        },
        20000));
}

} // namespace
} // namespace muralo::platform
