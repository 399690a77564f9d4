// The D-Bus idle monitor and screensaver inhibition against services on a private session bus.
#include "platform/dbus/DBusIdle.h"

#include "tests/platform/TestSupport.h"
#include "tests/support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace muralo::platform {
namespace {

// Stands in for the desktop: GNOME's idle monitor and the freedesktop screensaver, recording each call.
class FakeDesktopServices : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(message.member());
        if (message.member() == QLatin1String("GetIdletime")) {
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

    std::mutex mutex_;
    QStringList calls_, reasons_;
    std::vector<quint32> released_;
    qulonglong idleMs_ = 0x1'0000'1234ull; // more than 32 bits: the monitor's counter does not wrap
};

class DBusIdle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.Start(dir_.MakeDir("home")))
            MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
        thread_.start();
        services_.moveToThread(&thread_);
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
    EXPECT_FALSE(inhibitor.Inhibit("nobody listens"));
    EXPECT_FALSE(inhibitor.Inhibited());
    Own();
    EXPECT_TRUE(MutterIdleTime::Present(*client_));
    EXPECT_TRUE(FreedesktopInhibitor::Present(*client_));
}

TEST_F(DBusIdle, IdleTimeComesFromTheMonitor) {
    Own();
    MutterIdleTime idle(*client_);
    EXPECT_EQ(idle.IdleMilliseconds(), std::optional<std::uint64_t>(0x1'0000'1234ull));
}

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
    std::lock_guard lock(services_.mutex_);
    EXPECT_EQ(services_.reasons_,
              QStringList({QStringLiteral("Muralo slide show"), QStringLiteral("Muralo slide show")}));
    EXPECT_EQ(services_.released_, (std::vector<quint32>{42, 42}));
}

} // namespace
} // namespace muralo::platform
