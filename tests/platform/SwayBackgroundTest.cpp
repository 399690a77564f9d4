// The background on a real headless sway whose configuration, like Debian's stock one, sets its own
// (`output * bg`): grim shows what sway draws.
#include "TestSupport.h"
#include "platform/DesktopWallpaper.h"
#include "platform/wlroots/SwayIpc.h"
#include "platform/wlroots/SwaybgWallpaper.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

namespace muralo::platform {
namespace {

using test::TempDir;

// kConfigBlue is the bg colour that SetUp writes into sway's config. kOurs and kOther lie far from
// it and from each other, so Near never mistakes one for another.
const QRgb kConfigBlue = qRgb(0x33, 0x66, 0x99), kOurs = qRgb(220, 20, 20), kOther = qRgb(20, 200, 40);

// Each RGB channel may differ by up to 8 and alpha is ignored. For example, 0x33 against 0x3b
// passes, but 0x33 against 0x3c fails.
bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The swaybg processes running now with that text on their command line.
std::set<long> Swaybgs(const std::string& part) {
    std::set<long> found;
    // Only entries whose name parses as a number are processes; self and other non-numeric entries
    // fail toLong. A process that exits before its cmdline can be opened is skipped the same way.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const long pid = entry.toLong(&number);
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // cmdline separates arguments with NUL bytes. Turning them into spaces lets startsWith
        // test the program name and contains search all the arguments, here for the data directory
        // that holds the image swaybg shows.
        const QByteArray line = cmdline.readAll().replace('\0', ' ');
        if (line.startsWith("swaybg") && line.contains(QByteArray::fromStdString(part)))
            found.insert(pid);
    }
    return found;
}

// Each test gets its own headless sway, rendering with pixman and with no input devices. SetUp
// stores sway's IPC socket in socket_ and the client environment in clients_, which Middle passes
// to grim.
class SwayBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sway", "swaymsg", "swaybg", "grim"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                MURALO_SKIP_FOR_MISSING_TOOL() << tool << " is not installed";
        // sway refuses to run as root: as root the test runs it as nobody, who must reach its files.
        const bool root = ::geteuid() == 0;
        if (root && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            MURALO_SKIP_FOR_MISSING_TOOL() << "setpriv is not installed";
        // o+rx on the temporary directory lets sway, when it runs as uid 65534, traverse to the
        // config file and its runtime directory.
        QFile::setPermissions(QString::fromStdString(dir_.Path()), QFile::ReadOwner | QFile::WriteOwner |
                                                                       QFile::ExeOwner | QFile::ReadOther |
                                                                       QFile::ExeOther);
        runtime_ = dir_.MakeDir("run");
        data_ = dir_.MakeDir("data");
        if (root) {
            // The runtime directory must belong to the user that setpriv switches to below, or
            // sway running as nobody could not create its sockets there.
            ASSERT_EQ(::chown(runtime_.c_str(), 65534, 65534), 0);
        }
        // The runtime directory gets owner-only access, as XDG_RUNTIME_DIR is meant to be private
        // to its user.
        QFile::setPermissions(QString::fromStdString(runtime_), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One 640x480 output with a solid #336699 background: the kConfigBlue that the test first
        // expects to see.
        test::WriteScript(dir_.File("config"), "output HEADLESS-1 mode 640x480\noutput * bg #336699 solid_color\n");

        auto environment = QProcessEnvironment::systemEnvironment();
        // Dropping these variables keeps sway, and the clients that later inherit this
        // environment, from reaching the desktop the tests were started from.
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(runtime_));
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        sway_.setProcessEnvironment(environment);
        sway_.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList run{QStringLiteral("sway"), QStringLiteral("-c"),
                              QString::fromStdString(dir_.File("config"))};
        // As root, setpriv drops the user and group IDs to 65534 and clears the supplementary
        // groups before it executes sway.
        if (root)
            sway_.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups")} +
                            run);
        else
            sway_.start(run.front(), run.mid(1));
        ASSERT_TRUE(sway_.waitForStarted());
        QString socket;
        // Polls for up to 20 s for the IPC socket. It stops early if sway exits, so the assertion
        // below can print sway's merged output instead of timing out. QDir::System is needed for
        // entryList to list sockets.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                socket = QDir(QString::fromStdString(runtime_))
                             .entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System)
                             .value(0);
                return !socket.isEmpty() || sway_.state() != QProcess::Running;
            },
            20000));
        ASSERT_FALSE(socket.isEmpty()) << "sway did not start:\n" << sway_.readAll().toStdString();
        // Plain concatenation works because runtime_ ends in a separator, as the paths built from
        // MakeDir results elsewhere in these tests show.
        socket_ = runtime_ + socket.toStdString();
        // clients_ differs from sway's environment only by WAYLAND_DISPLAY, which points clients
        // such as grim at the compositor in the same XDG_RUNTIME_DIR.
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
        clients_ = environment;
    }

    void TearDown() override {
        // terminate first gives sway a chance to exit cleanly. kill after 10 s makes sure a hung
        // sway does not outlive the test.
        if (sway_.state() != QProcess::NotRunning) {
            sway_.terminate();
            if (!sway_.waitForFinished(10000))
                sway_.kill();
        }
    }

    // The output's middle as grim captures it; 0 when grim failed.
    QRgb Middle() {
        QProcess grim;
        grim.setProcessEnvironment(clients_);
        grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
        // A failed or timed-out capture returns 0, which is black. Black is near none of the
        // colours the tests wait for, so Shows simply keeps polling.
        if (!grim.waitForFinished(20000) || grim.exitCode() != 0)
            return 0;
        const QImage shot = QImage::fromData(grim.readAllStandardOutput(), "PPM");
        // On the 640x480 output this samples pixel (320, 240), well inside either a whole-screen
        // picture or one output's part.
        return shot.isNull() ? 0 : shot.pixel(shot.width() / 2, shot.height() / 2);
    }

    // The call polls for up to 20 s, because a new background appears on screen only some time
    // after the call that set it returns.
    bool Shows(QRgb colour) {
        return QTest::qWaitFor([&] { return Near(Middle(), colour); }, 20000);
    }

    TempDir dir_;
    std::string runtime_, data_, socket_;
    QProcess sway_;
    QProcessEnvironment clients_;
};

TEST_F(SwayBackgroundTest, OurPictureReplacesSwaysOwnAlsoAfterAReload) {
    ASSERT_TRUE(Shows(kConfigBlue)) << "sway drew no background of its own";
    // The backend is handed this sway's socket and writes its pictures under data_, which is the
    // text Swaybgs searches swaybg command lines for.
    SwaybgWallpaper wallpaper(data_, {}, dir_.MakeDir("own"), SwaybgWallpaper::kDefaultStartWait, socket_);
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(kOurs);
    // The picture matches the output's 640x480 size, so the middle pixel is kOurs however the
    // picture is placed.
    const ApplyResult result = wallpaper.Apply("", &picture, 0);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(Shows(kOurs)) << "sway's own background stayed";
    // The pids showing the picture now; after the reload a pid missing from this set proves that a
    // new swaybg was started.
    const std::set<long> before = Swaybgs(data_);
    ASSERT_FALSE(before.empty()) << "no swaybg shows our picture";

    // sway draws its configuration's background again on a reload: ours comes back with a new swaybg.
    ASSERT_EQ(RunSwayCommand(socket_, "reload"), "");
    // Waiting for a new pid, not just for the colour, separates a restarted swaybg from the old
    // one that happens to be still on screen.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (long pid : Swaybgs(data_))
                if (!before.count(pid))
                    return true;
            return false;
        },
        20000))
        << "the picture was not set again after the reload";
    EXPECT_TRUE(Shows(kOurs));

    // Several monitors: each output gets its own part of the picture, by connector name.
    QImage wide(1280, 480, QImage::Format_RGB32);
    wide.fill(kOther);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 640; x < wide.width(); ++x)
            wide.setPixel(x, y, kConfigBlue ^ 0xffffff);
    Monitor left, right;
    left.connector = "HEADLESS-9"; // not plugged in: sway keeps the setting for later
    left.geometry = QRect(0, 0, 640, 480);
    right.connector = "HEADLESS-1";
    right.geometry = QRect(640, 0, 640, 480);
    // Only HEADLESS-1 exists, and its geometry selects the right half. Its middle must therefore
    // turn 0xcc9966, while a whole-picture placement would show the left half's kOther or a mix.
    const ApplyResult parts = wallpaper.ApplyMonitors("", &wide, 0, {left, right});
    ASSERT_TRUE(parts.ok) << parts.message;
    EXPECT_TRUE(Shows((kConfigBlue ^ 0xffffff) | 0xff000000));
}

// sway's IPC socket as far as a RUN_COMMAND goes, on the test's own thread: the backend must not wait for it.
class FakeSwaySocket {
public:
    // Everything runs on the creating thread's event loop, so the fake reads and replies only
    // while the test spins that loop, for example inside qWaitFor or qWait.
    explicit FakeSwaySocket(const std::string& path) {
        server_.listen(QString::fromStdString(path));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* client = server_.nextPendingConnection()) {
                // Passing client as the context object ties this connection's lifetime to the
                // socket.
                QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] { Read(client); });
            }
        });
    }
    // "" answers success, anything else is sway's error; a silent socket answers nothing.
    void Answer(std::string error, bool silent = false) {
        error_ = std::move(error);
        silent_ = silent;
    }
    const std::vector<std::string>& Commands() const { return commands_; }

private:
    void Read(QLocalSocket* client) {
        // Bytes are kept per client because a message may arrive over several readyRead signals.
        // TakeMessage removes each complete message from the front and leaves a fragment in place
        // until the rest arrives.
        QByteArray& buffer = buffers_[client];
        buffer += client->readAll();
        std::uint32_t type = 0;
        QByteArray payload;
        while (swayipc::TakeMessage(buffer, &type, &payload)) {
            if (type != swayipc::kRunCommand)
                continue; // the reload watcher's subscription
            commands_.push_back(payload.toStdString());
            // A silent fake still records the command but never replies, so the caller has to give
            // up on its own.
            if (silent_)
                continue;
            // error_ goes into the JSON as it stands, so test error texts must hold no quote or
            // backslash.
            const QByteArray reply = error_.empty() ? QByteArrayLiteral(R"([{"success":true}])")
                                                    : QByteArray(R"([{"success":false,"error":")") +
                                                          QByteArray::fromStdString(error_) + "\"}]";
            client->write(swayipc::Message(swayipc::kRunCommand, reply));
        }
    }

    QLocalServer server_;
    std::map<QLocalSocket*, QByteArray> buffers_;
    std::vector<std::string> commands_;
    std::string error_;
    bool silent_ = false;
};

// The four cases are success, a sway error, no reply, and a socket path that does not exist. Only
// the first three reach the fake, which is why three commands are counted at the end.
TEST(SwayIpcAsyncTest, TheAnswerArrivesOnceThroughTheEventLoop) {
    TempDir dir;
    FakeSwaySocket sway(dir.File("sway.sock"));
    struct Case {
        std::string socket;
        std::string error; // what the fake answers
        bool silent;
        const char* says; // "" for success
    };
    for (const auto& [socket, error, silent, says] :
         {Case{dir.File("sway.sock"), "", false, ""},
          Case{dir.File("sway.sock"), "Unknown output", false, "Unknown output"},
          Case{dir.File("sway.sock"), "", true, "did not answer"},
          Case{dir.File("none.sock"), "", false, "cannot reach sway"}}) {
        sway.Answer(error, silent);
        QObject owner;
        std::vector<std::string> answers;
        bool returned = false;
        bool inside = false;
        RunSwayCommandAsync(
            socket, "output * bg x center #000000", &owner,
            [&](const std::string& answer) {
                // inside becomes true if the callback runs before returned is set, that is,
                // synchronously within RunSwayCommandAsync.
                inside = inside || !returned;
                answers.push_back(answer);
            },
            200);
        returned = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 20000)) << says;
        // One more turn of the event loop, so a second delivery of the answer would show up in the
        // size check.
        QTest::qWait(0);
        ASSERT_EQ(answers.size(), 1u) << says;
        EXPECT_FALSE(inside);
        if (*says)
            EXPECT_NE(answers[0].find(says), std::string::npos) << answers[0];
        else
            EXPECT_EQ(answers[0], "");
    }
    EXPECT_EQ(sway.Commands().size(), 3u);
}

// Three applies go through the event loop: the whole picture with no monitors, two monitors, and
// two monitors that sway refuses with "Unknown output".
TEST(SwayIpcAsyncTest, EachMonitorGetsItsPartThroughTheHandOver) {
    TempDir dir;
    FakeSwaySocket sway(dir.File("sway.sock"));
    const auto data = dir.MakeDir("data");
    SwaybgWallpaper wallpaper(data, {}, dir.MakeDir("own"), SwaybgWallpaper::kDefaultStartWait, dir.File("sway.sock"));
    const QImage picture = test::CornerPicture(30, 20);
    const std::vector<Monitor> two = {test::MonitorAt("DP-1", QRect(0, 0, 20, 20)),
                                      test::MonitorAt("HDMI-1", QRect(20, 0, 10, 20))};
    for (const auto& [monitors, error] :
         {std::pair{std::vector<Monitor>{}, ""}, std::pair{two, ""}, std::pair{two, "Unknown output"}}) {
        sway.Answer(error);
        // The colour 0x00402010 shows up as #102040 in sway's commands below.
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {"", picture, 0x00402010, monitors});
        EXPECT_EQ(outcome.result.ok, !*error) << outcome.result.message;
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
    }
    ASSERT_EQ(sway.Commands().size(), 3u);
    // With no monitors the command targets every output with "*". The path is wrapped as
    // QuotedPath wraps it, with single quotes inside double quotes.
    EXPECT_EQ(sway.Commands()[0], "output * bg \"'" + data + "wallpaper-1.png'\" center #102040");
    // Two monitors become a single command with one clause per connector, joined by "; ". Each
    // output gets its own file under outputs/<connector>/.
    EXPECT_EQ(sway.Commands()[1], "output DP-1 bg \"'" + data + "outputs/DP-1/wallpaper-1.png'\" center #102040; " +
                                      "output HDMI-1 bg \"'" + data +
                                      "outputs/HDMI-1/wallpaper-1.png'\" center #102040");
    // HDMI-1 sits at x 20 with width 10, so its file must hold columns 20 to 29 of the 30x20
    // picture. The conversion gives both sides the same format, so QImage equality compares
    // pixels.
    EXPECT_EQ(
        QImage(QString::fromStdString(data + "outputs/HDMI-1/wallpaper-1.png")).convertToFormat(QImage::Format_RGB32),
        picture.copy(two[1].geometry));
    // The refused apply is the only one that could have left a second file in outputs/HDMI-1.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "outputs/HDMI-1/wallpaper-2.png")))
        << "what sway refused is withdrawn";
}

// The parts of sway's protocol the backend relies on, without sway.
TEST(SwayIpc, FramingRepliesAndQuoting) {
    // Two framed messages sit back to back in one buffer, the way they can arrive on a socket.
    QByteArray stream = swayipc::Message(swayipc::kRunCommand, QByteArrayLiteral("[{\"success\":true}]")) +
                        swayipc::Message(swayipc::kWorkspaceEvent, QByteArrayLiteral("{\"change\":\"reload\"}"));
    // The first 20 bytes hold no complete message, so TakeMessage must return false on them.
    QByteArray partial = stream.left(20);
    std::uint32_t type = 0;
    QByteArray payload;
    EXPECT_FALSE(swayipc::TakeMessage(partial, &type, &payload));
    ASSERT_TRUE(swayipc::TakeMessage(stream, &type, &payload));
    EXPECT_EQ(type, swayipc::kRunCommand);
    EXPECT_EQ(swayipc::CommandError(payload), "");
    ASSERT_TRUE(swayipc::TakeMessage(stream, &type, &payload));
    EXPECT_EQ(type, swayipc::kWorkspaceEvent);
    // Each successful TakeMessage removes its message from the front, so after two the buffer is
    // empty.
    EXPECT_TRUE(stream.isEmpty());

    // A reply holds one result per command. The failing entry's error is reported even when an
    // earlier entry succeeded.
    EXPECT_EQ(swayipc::CommandError("[{\"success\":true},{\"success\":false,\"error\":\"Unknown output\"}]"),
              "Unknown output");
    // A reply that is not JSON counts as an error, not as success.
    EXPECT_NE(swayipc::CommandError("not json"), "");

    const struct {
        const char* path;
        const char* quoted;
    } paths[] = {{"/home/a b/$(rm x).png", "\"'/home/a b/$(rm x).png'\""},
                 {"/home/it's.png", ""},
                 {"/home/a\"b.png", ""},
                 {"/home/a\\b.png", ""},
                 {"/home/a\nb.png", ""}};
    for (const auto& p : paths)
        EXPECT_EQ(swayipc::QuotedPath(p.path), p.quoted) << p.path;
}

} // namespace
} // namespace muralo::platform
