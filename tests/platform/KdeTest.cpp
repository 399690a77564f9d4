/*
 * Tests the KDE Plasma wallpaper backend against a fake plasmashell on a private D-Bus session
 * bus, plus the pure helpers that build its script, parse Plasma's screen list and match desktops
 * to monitors. The fake takes each evaluateScript call on its own thread, records the script and
 * answers according to a fragment it contains: a colour read, a screen query, or an image write
 * answered with a desktop count. It can be told to refuse every call or to hold its answers. Tests
 * read the recorded scripts back through ScriptString, check the copied files in the data
 * directory, and drive both the blocking Apply calls and the event-loop hand-over.
 */
#include "TestSupport.h"
#include "platform/kde/KdeWallpaper.h"
#include "tests/support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <tuple>

namespace muralo::platform {
namespace {

// Stands in for plasmashell's scripting interface: records each script and answers as Plasma would.
class FakePlasmaShell : public QDBusVirtualObject {
public:
    // Only a one-argument evaluateScript is handled; anything else returns false and is left to
    // Qt. The script is recorded only once any hold is lifted, so Scripts() never shows a call
    // that is still waiting.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("evaluateScript") || message.arguments().size() != 1)
            return false;
        const QString script = message.arguments().first().toString();
        {
            // Held, Plasma is busy: the answer waits (on this thread) for Release, at most 20 s.
            std::unique_lock lock(mutex_);
            // The predicate makes an unheld shell pass straight through. After 20 s the answer
            // goes out even if still held, so a test that forgets Release runs slowly instead of
            // hanging.
            released_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
        }
        // Copied under the lock so the reply below is sent without holding the mutex.
        QString printed;
        QString refusal;
        {
            std::lock_guard lock(mutex_);
            scripts_.push_back(script);
            refusal = refusal_;
            // The first matching fragment wins, so a script that reads Color is answered with the
            // colour even if it also writes Image. A script matching none gets an empty line.
            if (script.contains(QLatin1String("readConfig(\"Color\"")))
                printed = colorAnswer_;
            else if (script.contains(QLatin1String("screenGeometry(")))
                printed = screensAnswer_;
            else if (script.contains(QLatin1String("writeConfig(\"Image\"")))
                printed = QString::number(desktops_);
        }
        // A refusal overrides every answer, including colour reads and screen queries, not only
        // the image write.
        if (!refusal.isEmpty())
            connection.send(message.createErrorReply(QStringLiteral("org.kde.PlasmaShell.Error"), refusal));
        else
            connection.send(message.createReply(printed + QLatin1Char('\n')));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Affects answers to calls that arrive afterwards; call it before starting the call under
    // test.
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        // Notified after the lock is dropped, so the woken handler can take the mutex at once.
        released_.notify_all();
    }

    // Returns a copy, so a test can compare counts taken before and after a call.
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
    void SetScreensAnswer(const QString& text) {
        std::lock_guard lock(mutex_);
        screensAnswer_ = text;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    QStringList scripts_;
    QString refusal_;
    // Defaults: black colour, an empty screen list, and one changed desktop, which the tests treat
    // as a successful write.
    QString colorAnswer_ = QStringLiteral("#000000");
    QString screensAnswer_ = QStringLiteral("[]");
    int desktops_ = 1;
};

// A private session bus; the fake shell answers from its own thread while the backend blocks in its call.
class KdeTest : public ::testing::Test {
protected:
    // The shell is moved to its thread before StartShell registers it, so its blocking handler
    // never runs on the test thread where the backend waits.
    void SetUp() override {
        if (!bus_.Start(dir_.MakeDir("home")))
            MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
        address_ = bus_.Address();
        shellThread_.start();
        shell_.moveToThread(&shellThread_);
    }

    // Kept out of SetUp so a test can leave org.kde.plasmashell unclaimed on the bus.
    void StartShell() {
        auto shellBus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-plasma"));
        ASSERT_TRUE(shellBus.isConnected());
        ASSERT_TRUE(shellBus.registerVirtualObject(QStringLiteral("/PlasmaShell"), &shell_));
        ASSERT_TRUE(shellBus.registerService(QStringLiteral("org.kde.plasmashell")));
    }

    // Qt returns the existing connection when the name is already connected, so repeated calls
    // share one client connection.
    QDBusConnection ClientBus() { return QDBusConnection::connectToBus(address_, QStringLiteral("muralo-client")); }

    // Both named connections are dropped and the thread joined before the members go, so no
    // handler is still running when shell_ is destroyed.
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
    // Wrapping the literal in brackets lets a bare JSON string parse; for example `var color =
    // "#102040";` becomes ["#102040"] and yields #102040. Escapes that JSON lacks, such as \',
    // make the parse fail and give an empty result.
    const auto array = QJsonDocument::fromJson("[" + match.captured(1).toUtf8() + "]").array();
    return array.size() == 1 ? array.first().toString() : QString();
}

// The directory name holds an apostrophe, a backslash and double quotes, so the image URI reaches
// the script only if it is escaped as a string literal.
TEST_F(KdeTest, ScriptSetsTheFreshPictureCentredOnTheColourOnEveryDesktop) {
    StartShell();
    const auto data = dir_.MakeDir("it's a \\ dir \"x\"");
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(data, ClientBus());
    // 0x00402010 keeps red in the low byte: red 0x10, green 0x20, blue 0x40, hence #102040 below.
    const auto result = wallpaper.Apply(picture, nullptr, 0x00402010);
    ASSERT_TRUE(result.ok) << result.message;

    const auto scripts = shell_.Scripts();
    ASSERT_EQ(scripts.size(), 1);
    const QString uri = ScriptString(scripts[0], "image");
    EXPECT_TRUE(uri.startsWith(QLatin1String("file:///"))) << uri.toStdString();
    // The expectation concatenates data with the file name, so MakeDir's path ends in a separator.
    EXPECT_EQ(QUrl(uri).toLocalFile().toStdString(), data + "wallpaper-1.bmp");
    EXPECT_EQ(ScriptString(scripts[0], "color"), QStringLiteral("#102040"));
    EXPECT_TRUE(scripts[0].contains(QLatin1String("writeConfig(\"FillMode\", 6)")));
    EXPECT_TRUE(scripts[0].contains(QLatin1String("wallpaperPlugin = \"org.kde.image\"")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));

    // Each Apply copies to a new numbered file, here wallpaper-2.bmp, rather than overwriting the
    // first.
    ASSERT_TRUE(wallpaper.Apply(picture, nullptr, 0).ok);
    EXPECT_EQ(QUrl(ScriptString(shell_.Scripts().last(), "image")).toLocalFile().toStdString(),
              data + "wallpaper-2.bmp");
}

// Desktops 1 and 5 sit on screen 0 at DP-1's place, 2 on screen 1 at HDMI-1's; 9 has screen -1 and
// must get no image.
TEST_F(KdeTest, EachDesktopGetsThePartOfItsScreensMonitor) {
    StartShell();
    // Two activities on the primary screen, one desktop on the other, and one of a screen gone.
    shell_.SetScreensAnswer(QStringLiteral(R"([{"id":1,"screen":0,"x":1920,"y":0,"width":1280,"height":1024},)"
                                           R"({"id":2,"screen":1,"x":0,"y":0,"width":1920,"height":1080},)"
                                           R"({"id":5,"screen":0,"x":1920,"y":0,"width":1280,"height":1024},)"
                                           R"({"id":9,"screen":-1}])"));
    shell_.SetDesktops(3);
    // 3200 by 1080 spans both monitors: HDMI-1 covers x 0 to 1920, DP-1 x 1920 to 3200.
    const QImage picture = test::CornerPicture(3200, 1080);
    const std::vector<Monitor> monitors = {test::MonitorAt("DP-1", QRect(1920, 0, 1280, 1024)),
                                           test::MonitorAt("HDMI-1", QRect(0, 0, 1920, 1080))};
    const auto data = dir_.MakeDir("data");
    KdeWallpaper wallpaper(data, ClientBus());
    const auto result = wallpaper.ApplyMonitors("", &picture, 0x00402010, monitors);
    ASSERT_TRUE(result.ok) << result.message;

    const auto scripts = shell_.Scripts();
    // Two scripts: the screen query first, then one write carrying an image for each matched
    // desktop.
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_TRUE(scripts[0].contains(QLatin1String("screenGeometry(d.screen)")));
    const QRegularExpression line(QStringLiteral("var images = (.*);\n"));
    const auto images = QJsonDocument::fromJson(line.match(scripts[1]).captured(1).toUtf8()).object();
    EXPECT_EQ(images.keys(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5")}));
    for (const auto& [id, monitor] : {std::pair{"1", 0}, std::pair{"2", 1}, std::pair{"5", 0}}) {
        const QString file = QUrl(images.value(QLatin1String(id)).toString()).toLocalFile();
        EXPECT_TRUE(file.startsWith(QString::fromStdString(data))) << file.toStdString();
        // Desktop 1 must hold exactly picture.copy(1920, 0, 1280, 1024). Converting to RGB32 lets
        // the saved file compare equal whatever format it loads in.
        EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB32), picture.copy(monitors[monitor].geometry)) << id;
    }
    EXPECT_EQ(ScriptString(scripts[1], "color"), QStringLiteral("#102040"));
    EXPECT_TRUE(scripts[1].contains(QLatin1String("writeConfig(\"FillMode\", 6)")));

    // One monitor: the one script for every desktop, as ever.
    const auto file = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "BMP"));
    // With a single monitor only the one plain script is sent, and the copy is named
    // wallpaper-1.bmp even after the multi-monitor call.
    ASSERT_TRUE(wallpaper.ApplyMonitors(file, &picture, 0, {monitors[0]}).ok);
    ASSERT_EQ(shell_.Scripts().size(), 3);
    EXPECT_EQ(QUrl(ScriptString(shell_.Scripts().last(), "image")).toLocalFile().toStdString(),
              data + "wallpaper-1.bmp");
}

// The hand-over as the program makes it while Plasma takes its time: the event loop turns meanwhile, and the
// result arrives once, later, through it.
TEST_F(KdeTest, TheHandOverLeavesTheEventLoopTurningWhilePlasmaWorks) {
    StartShell();
    shell_.SetScreensAnswer(QStringLiteral(R"([{"id":1,"screen":0,"x":0,"y":0,"width":20,"height":20},)"
                                           R"({"id":2,"screen":1,"x":20,"y":0,"width":10,"height":20}])"));
    const QImage picture = test::CornerPicture(30, 20);
    const auto file = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "BMP"));
    const std::vector<Monitor> two = {test::MonitorAt("DP-1", QRect(0, 0, 20, 20)),
                                      test::MonitorAt("HDMI-1", QRect(20, 0, 10, 20))};
    const auto data = dir_.MakeDir("data");
    KdeWallpaper wallpaper(data, ClientBus());
    // Round one, without monitors, sends one script; round two, with two monitors, sends the
    // screen query and the write.
    for (const auto& [monitors, scripts] : {std::pair{std::vector<Monitor>{}, 1}, std::pair{two, 2}}) {
        const auto before = shell_.Scripts().size();
        shell_.Hold();
        const auto outcome =
            test::ApplyThroughEventLoop(wallpaper, {file, picture, 0x00402010, monitors}, [this] { shell_.Release(); });
        // Releasing again leaves the shell unheld even if the helper never ran its callback, so
        // the next round does not start blocked.
        shell_.Release();
        ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
        // At least three turns of the loop must pass before done, showing the call did not block
        // while Plasma was held.
        EXPECT_GE(outcome.turnsBeforeDone, 3) << "the event loop stood still while Plasma worked";
        const auto all = shell_.Scripts();
        ASSERT_EQ(all.size() - before, scripts);
        EXPECT_EQ(ScriptString(all.last(), "color"), QStringLiteral("#102040"));
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));
}

TEST_F(KdeTest, FailuresOfTheHandOverArriveOnce) {
    StartShell();
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    for (const auto& [refusal, desktops, says] :
         {std::tuple{"Widgets are locked", 1, "Widgets are locked"}, std::tuple{"", 0, "no desktop"}}) {
        shell_.SetRefusal(QLatin1String(refusal));
        shell_.SetDesktops(desktops);
        KdeWallpaper wallpaper(dir_.Path(), ClientBus());
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture, {}, 0, {}});
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_NE(outcome.result.message.find(says), std::string::npos) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
        // Neither failure leaves a copy of the picture behind.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_.File("wallpaper-1.bmp"))));
    }
}

// Each expected pair is a desktop id and a monitor index.
TEST(KdeMatchTest, DesktopsFindTheirMonitorByPlaceElseByScreenNumber) {
    const std::vector<Monitor> monitors = {test::MonitorAt("DP-1", QRect(1920, 0, 1280, 1024)),
                                           test::MonitorAt("HDMI-1", QRect(0, 0, 1920, 1080))};
    struct Case {
        const char* what;
        std::vector<KdeDesktop> desktops;
        std::vector<std::pair<int, std::size_t>> expected;
        int byGeometry;
    };
    // Shifted by (100, 50) the layout still matches by place despite swapped screen numbers;
    // halved sizes fall back to numbers; screen 2 has no monitor and -1 none, so both are dropped.
    const std::vector<Case> cases = {
        {"same layout", {{1, 0, QRect(1920, 0, 1280, 1024)}, {2, 1, QRect(0, 0, 1920, 1080)}}, {{1, 0}, {2, 1}}, 2},
        {"the layout elsewhere in Plasma's space",
         {{1, 1, QRect(2020, 50, 1280, 1024)}, {2, 0, QRect(100, 50, 1920, 1080)}},
         {{1, 0}, {2, 1}},
         2},
        {"scaled screens: by number",
         {{1, 0, QRect(960, 0, 640, 512)}, {2, 1, QRect(0, 0, 960, 540)}},
         {{1, 0}, {2, 1}},
         0},
        {"no geometry: by number", {{4, 1, QRect()}, {3, 0, QRect()}}, {{4, 1}, {3, 0}}, 0},
        {"a screen we do not know, and none", {{1, 2, QRect()}, {2, -1, QRect()}}, {}, 0},
    };
    for (const auto& c : cases) {
        const auto match = MatchKdeDesktops(c.desktops, monitors);
        EXPECT_EQ(match.desktops, c.expected) << c.what;
        EXPECT_EQ(match.byGeometry, c.byGeometry) << c.what;
        // Every match is counted as by geometry or by number, so byNumber is the match count minus
        // byGeometry.
        EXPECT_EQ(match.byNumber, static_cast<int>(c.expected.size()) - c.byGeometry) << c.what;
    }
}

// Null geometry keeps the screen number but leaves an empty rectangle; empty text, an error
// message, a non-numeric id and an object instead of an array are all rejected.
TEST(KdeMatchTest, TheScreensListIsReadAsPlasmaPrintsIt) {
    std::vector<KdeDesktop> desktops;
    ASSERT_TRUE(ParseKdeDesktops(
        QStringLiteral("[{\"id\":3,\"screen\":0,\"x\":0,\"y\":0,\"width\":800,\"height\":600},"
                       "{\"id\":4,\"screen\":1,\"x\":null,\"y\":null,\"width\":null,\"height\":null}]\n"),
        &desktops));
    ASSERT_EQ(desktops.size(), 2u);
    EXPECT_EQ(desktops[0].screenGeometry, QRect(0, 0, 800, 600));
    EXPECT_TRUE(desktops[1].screenGeometry.isEmpty()) << "what Plasma could not tell stays unknown";
    EXPECT_EQ(desktops[1].screen, 1);
    for (const char* bad : {"", "ReferenceError: screenGeometry is not defined", "[{\"id\":\"x\",\"screen\":0}]", "{}"})
        EXPECT_FALSE(ParseKdeDesktops(QLatin1String(bad), &desktops)) << bad;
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
    // The colour read is refused as well, so DesktopColor reports -1 for unknown.
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

TEST_F(KdeTest, NoDesktopChangedIsAFailure) {
    StartShell();
    // Plasma accepts the script but reports that zero desktops changed.
    shell_.SetDesktops(0);
    const auto picture = dir_.File("Wallpaper.bmp");
    ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));
    KdeWallpaper wallpaper(dir_.Path(), ClientBus());
    EXPECT_FALSE(wallpaper.Apply(picture, nullptr, 0).ok);
}

// Three notations give the same colour: #102040; 16,32,64; and ARGB fractions, since 0.0627451,
// 0.12549 and 0.25098 times 255 round to 16, 32 and 64. Packed red-low, 16 + 32·256 + 64·65536
// gives 0x402010.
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

// StartShell is skipped, so no one owns org.kde.plasmashell on the bus.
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
    // A socket path that does not exist leaves the named connection unconnected.
    KdeWallpaper wallpaper(dir.Path(), QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                     QStringLiteral("no-bus")));
    const auto result = wallpaper.Apply(picture, nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("bus"), std::string::npos) << result.message;
    const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture, {}, 0, {}});
    EXPECT_FALSE(outcome.result.ok);
    // The blocking and event-loop paths report the same message, delivered once and outside the
    // call.
    EXPECT_EQ(outcome.result.message, result.message);
    EXPECT_EQ(outcome.doneCalls, 1);
    EXPECT_FALSE(outcome.doneInsideCall);
    // Named connections outlive the test, so this one is dropped explicitly.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST(KdeScriptTest, PathIsOneStringLiteralWhateverItHolds) {
    // The URI carries an apostrophe, a backslash, a double quote, a newline and a closing tag, and
    // must still read back as one intact string.
    const std::string uri = "file:///tmp/a'b\\c\"d\n</script>";
    const QString script = KdeApplyScript(uri, "#000000");
    EXPECT_EQ(ScriptString(script, "image").toStdString(), uri);
}

} // namespace
} // namespace muralo::platform
