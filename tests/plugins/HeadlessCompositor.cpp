/*
 * Runs a sway or weston compositor headless in a temporary folder for tests, waits until it
 * answers, and stops it when destroyed. Start builds an environment stripped of the caller's
 * display, sway and session bus variables, with HOME and the config folder inside the runtime
 * folder. For sway it writes a one-line output configuration and, when run as root, hands the
 * runtime folder to uid 65534 and drops to that user in the child; for weston the socket name is
 * fixed on the command line. It then polls for the sockets and calls Answers, which asks sway
 * through Message and swaymsg, and for weston just connects to the Wayland socket.
 */
#include "tests/plugins/HeadlessCompositor.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace muralo::test {

namespace {

// Used as both the user and the group id when dropping root privileges.
constexpr uid_t kNobody = 65534;

QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool Write(const QString& path, const char* text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == qint64(std::strlen(text));
}

} // namespace

// The compositor gets 10 s to end after SIGTERM before it is killed, and the last wait collects
// it.
HeadlessCompositor::~HeadlessCompositor() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000))
            server_.kill();
        server_.waitForFinished();
    }
}

// Sway also needs swaymsg, because Answers and Message talk to it through that tool.
bool HeadlessCompositor::Installed(Kind kind) {
    return kind == Kind::Sway ? !Tool("sway").isEmpty() && !Tool("swaymsg").isEmpty() : !Tool("weston").isEmpty();
}

std::string HeadlessCompositor::Start() {
    if (!dir_.isValid())
        return "no temporary folder";
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    const QString config = dir_.filePath(QStringLiteral("config"));
    QDir().mkdir(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the compositor cannot attach to the caller's display, sway instance
    // or session bus.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime);

    QStringList arguments;
    if (kind_ == Kind::Sway) {
        if (!Write(config, "output HEADLESS-1 mode 800x600\n"))
            return "the configuration could not be written";
        // As root, the temporary folder becomes traversable (0711) and the config readable (0644)
        // so that the dropped user can reach them.
        if (::geteuid() == 0) {
            // Only its runtime folder is the unprivileged user's; the rest it may only pass through or read.
            if (::chmod(QFile::encodeName(dir_.path()).constData(), 0711) != 0 ||
                ::chmod(QFile::encodeName(config).constData(), 0644) != 0 ||
                ::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody) != 0)
                return "the folder could not be handed to the user nobody";
            // This runs in the child between fork and exec. Exit code 126 stops the compositor
            // from starting as root when the drop fails.
            server_.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(126);
            });
        }
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        arguments = {QStringLiteral("-c"), config};
    } else {
        // Weston's socket path is known in advance; sway's sockets are found by scanning below.
        display_ = QFile::encodeName(QDir(runtime).filePath(QStringLiteral("wayland-test"))).toStdString();
        arguments = {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=wayland-test"),
                     QStringLiteral("--no-config"), QStringLiteral("--idle-time=0")};
    }
    server_.setProcessEnvironment(environment);
    // Merged channels let the final readAll report stderr output as well.
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(Tool(kind_ == Kind::Sway ? "sway" : "weston"), arguments);
    if (!server_.waitForStarted())
        return "the compositor did not start";

    // The sockets appear while it starts up; it answers on them once its loop runs.
    const QDir folder(runtime);
    // Up to 2000 tries 10 ms apart, plus the time each Answers takes; the loop stops early if the
    // compositor exits.
    for (int i = 0; i < 2000 && server_.state() == QProcess::Running; ++i) {
        if (kind_ == Kind::Sway) {
            const QStringList ipc = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            QStringList wayland = folder.entryList({QStringLiteral("wayland-*")}, QDir::System);
            // The lock file that sits beside a Wayland socket also matches the pattern.
            wayland.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".lock")); });
            if (!ipc.isEmpty() && !wayland.isEmpty()) {
                ipc_ = QFile::encodeName(folder.filePath(ipc.first())).toStdString();
                display_ = QFile::encodeName(folder.filePath(wayland.first())).toStdString();
            }
        }
        if (Answers())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "the compositor did not come up:\n" + server_.readAll().toStdString();
}

bool HeadlessCompositor::Answers() const {
    if (kind_ == Kind::Sway)
        return !ipc_.empty() && Message({QStringLiteral("-t"), QStringLiteral("get_version")});
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(display_));
    // For weston, a successful connection within one second is taken as an answer.
    return socket.waitForConnected(1000);
}

std::optional<std::string> HeadlessCompositor::Message(const QStringList& args) const {
    if (kind_ != Kind::Sway)
        return std::nullopt;
    QProcess swaymsg;
    swaymsg.start(Tool("swaymsg"), QStringList{QStringLiteral("-s"), QString::fromStdString(ipc_)} + args);
    // A timeout, a crash or a nonzero exit all give nullopt; otherwise the output is returned.
    if (!swaymsg.waitForFinished(20000) || swaymsg.exitStatus() != QProcess::NormalExit || swaymsg.exitCode() != 0)
        return std::nullopt;
    return swaymsg.readAllStandardOutput().toStdString();
}

} // namespace muralo::test
