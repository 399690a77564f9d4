#include "TestSupport.h"
#include "platform/kde/KdeWallpaper.h"
#include "tests/support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <mutex>

namespace muralo::platform {
namespace {

// Stands in for plasmashell's scripting interface: records each script and answers as Plasma would.
class FakePlasmaShell : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("evaluateScript") || message.arguments().size() != 1)
            return false;
        const QString script = message.arguments().first().toString();
        QString printed;
        QString refusal;
        {
            std::lock_guard lock(mutex_);
            scripts_.push_back(script);
            refusal = refusal_;
            if (script.contains(QLatin1String("readConfig(\"Color\"")))
                printed = colorAnswer_;
            else if (script.contains(QLatin1String("writeConfig(\"Image\"")))
                printed = QString::number(desktops_);
        }
        if (!refusal.isEmpty())
            connection.send(message.createErrorReply(QStringLiteral("org.kde.PlasmaShell.Error"), refusal));
        else
            connection.send(message.createReply(printed + QLatin1Char('\n')));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    QStringList Scripts() {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    void SetRefusal(const QString& text) {
        std::lock_guard lock(mutex_);
        refusal_ = text;
    }
    void SetDesktops(int count) {
        std::lock_guard lock(mutex_);
        desktops_ = count;
    }
    void SetColorAnswer(const QString& text) {
        std::lock_guard lock(mutex_);
        colorAnswer_ = text;
    }

private:
    std::mutex mutex_;
    QStringList scripts_;
    QString refusal_;
    QString colorAnswer_ = QStringLiteral("#000000");
    int desktops_ = 1;
};

// A private session bus; the fake shell answers from its own thread while the backend blocks in its call.
class KdeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.Start(dir_.MakeDir("home")))
            MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
        address_ = bus_.Address();
        shellThread_.start();
        shell_.moveToThread(&shellThread_);
    }

    void StartShell() {
        auto shellBus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-plasma"));
        ASSERT_TRUE(shellBus.isConnected());
        ASSERT_TRUE(shellBus.registerVirtualObject(QStringLiteral("/PlasmaShell"), &shell_));
        ASSERT_TRUE(shellBus.registerService(QStringLiteral("org.kde.plasmashell")));
    }

    QDBusConnection ClientBus() { return QDBusConnection::connectToBus(address_, QStringLiteral("muralo-client")); }

    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-plasma"));
        QDBusConnection::disconnectFromBus(QStringLiteral("muralo-client"));
        shellThread_.quit();
        shellThread_.wait();
    }

    test::PrivateBus bus_;
    QString address_;
    QThread shellThread_;
    FakePlasmaShell shell_;
    test::TempDir dir_;
};

// The value of `var <name> = <literal>;` in the script, read as the JavaScript (JSON) literal it is.
QString ScriptString(const QString& script, const char* name) {
    const QRegularExpression line(QStringLiteral("var %1 = (.*);\n").arg(QLatin1String(name)));
    const auto match = line.match(script);
    if (!match.hasMatch())
        return {};
    const auto array = QJsonDocument::fromJson("[" + match.captured(1).toUtf8() + "]").array();
    return array.size() == 1 ? array.first().toString() : QString();
}

TEST_F(KdeTest, ScriptSetsTheFreshPictureCentredOnTheColourOnEveryDesktop) {
    StartShell();
    const auto data = dir_.MakeDir("it's a \\ dir \"x\"");
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(data, ClientBus());
    const auto result = wallpaper.Apply(picture, nullptr, 0x00402010);
    ASSERT_TRUE(result.ok) << result.message;

    const auto scripts = shell_.Scripts();
    ASSERT_EQ(scripts.size(), 1);
    const QString uri = ScriptString(scripts[0], "image");
    EXPECT_TRUE(uri.startsWith(QLatin1String("file:///"))) << uri.toStdString();
    EXPECT_EQ(QUrl(uri).toLocalFile().toStdString(), data + "wallpaper-1.bmp");
    EXPECT_EQ(ScriptString(scripts[0], "color"), QStringLiteral("#102040"));
    EXPECT_TRUE(scripts[0].contains(QLatin1String("writeConfig(\"FillMode\", 6)")));
    EXPECT_TRUE(scripts[0].contains(QLatin1String("wallpaperPlugin = \"org.kde.image\"")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));

    ASSERT_TRUE(wallpaper.Apply(picture, nullptr, 0).ok);
    EXPECT_EQ(QUrl(ScriptString(shell_.Scripts().last(), "image")).toLocalFile().toStdString(),
              data + "wallpaper-2.bmp");
}

TEST_F(KdeTest, RefusalIsReportedWithPlasmasReason) {
    StartShell();
    shell_.SetRefusal(QStringLiteral("Widgets are locked"));
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(dir_.Path(), ClientBus());
    const auto result = wallpaper.Apply(picture, nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("Widgets are locked"), std::string::npos) << result.message;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_.File("wallpaper-1.bmp"))));
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

TEST_F(KdeTest, NoDesktopChangedIsAFailure) {
    StartShell();
    shell_.SetDesktops(0);
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(dir_.Path(), ClientBus());
    EXPECT_FALSE(wallpaper.Apply(picture, nullptr, 0).ok);
}

TEST_F(KdeTest, DesktopColourIsReadFromTheImagePlugin) {
    StartShell();
    KdeWallpaper wallpaper(dir_.Path(), ClientBus());
    shell_.SetColorAnswer(QStringLiteral("#102040"));
    EXPECT_EQ(wallpaper.DesktopColor(), 0x402010);
    shell_.SetColorAnswer(QStringLiteral("16,32,64"));
    EXPECT_EQ(wallpaper.DesktopColor(), 0x402010);
    shell_.SetColorAnswer(QStringLiteral("QColor(ARGB 1, 0.0627451, 0.12549, 0.25098)"));
    EXPECT_EQ(wallpaper.DesktopColor(), 0x402010);
    shell_.SetColorAnswer(QStringLiteral("undefined"));
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

TEST_F(KdeTest, NoPlasmaShellOnTheBusIsAFailure) {
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(dir_.Path(), ClientBus());
    const auto result = wallpaper.Apply(picture, nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("not running"), std::string::npos) << result.message;
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

TEST(KdeWithoutBusTest, ApplyFailsWithoutASessionBus) {
    test::TempDir dir;
    const auto picture = dir.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(dir.Path(), QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                     QStringLiteral("no-bus")));
    const auto result = wallpaper.Apply(picture, nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("bus"), std::string::npos) << result.message;
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST(KdeScriptTest, PathIsOneStringLiteralWhateverItHolds) {
    const std::string uri = "file:///tmp/a'b\\c\"d\n</script>";
    const QString script = KdeApplyScript(uri, "#000000");
    EXPECT_EQ(ScriptString(script, "image").toStdString(), uri);
}

} // namespace
} // namespace muralo::platform
