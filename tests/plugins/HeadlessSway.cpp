/*
 * Runs a private sway for one test. Start writes the configuration into a temporary folder,
 * launches sway with a cleaned environment that selects the headless backend, and then polls the
 * runtime folder until a Wayland socket and an IPC socket exist and swaymsg gets an answer.
 * Message runs swaymsg against that IPC socket, so it only works after Start has succeeded. The
 * destructor stops sway. Under root the folder is opened up and the child drops to the user and
 * group kNobody before sway runs.
 */
#include "tests/plugins/HeadlessSway.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace muralo::test {

namespace {

// Serves as both the user id and the group id for the child and for the runtime folder's owner.
constexpr uid_t kNobody = 65534;

QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

// Asks sway to end and gives it ten seconds, then kills it. The last wait reaps the process either
// way.
HeadlessSway::~HeadlessSway() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000))
            server_.kill();
        server_.waitForFinished();
    }
}

bool HeadlessSway::Installed() {
    return !Tool("sway").isEmpty() && !Tool("swaymsg").isEmpty();
}

std::string HeadlessSway::Start(const std::string& config) {
    if (!dir_.isValid())
        return "no temporary folder";
    const bool root = ::geteuid() == 0;
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    const QString configFile = dir_.filePath(QStringLiteral("config"));
    QDir().mkdir(runtime);
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.data(), qint64(config.size())) != qint64(config.size()))
        return "the configuration could not be written";
    file.close();
    if (root) {
        // Only its own runtime folder is the unprivileged user's; the rest it may only pass through or read.
        if (::chmod(QFile::encodeName(dir_.path()).constData(), 0711) != 0 ||
            ::chmod(QFile::encodeName(configFile).constData(), 0644) != 0 ||
            ::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody) != 0)
            return "the folder could not be handed to the user nobody";
        // Runs in the child after fork and before exec. Groups and the group id are dropped first,
        // because once setuid gives up root the other two calls would no longer be permitted. Any
        // failure ends the child with 126 rather than letting sway run as root.
        server_.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        });
    }
    ::chmod(QFile::encodeName(runtime).constData(), 0700);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these keeps the child from reaching the caller's own display, sway or session bus.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    server_.setProcessEnvironment(environment);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(Tool("sway"), {QStringLiteral("-c"), configFile});
    if (!server_.waitForStarted())
        return "sway did not start";

    // Both sockets appear while sway starts up; it answers on them once its loop runs.
    const QDir folder(runtime);
    // Up to 2000 turns of 10 ms, about 20 seconds. The wait ends early if sway exits.
    for (int i = 0; i < 2000 && server_.state() == QProcess::Running; ++i) {
        // Without QDir::System, sockets are not listed at all.
        const QStringList ipc = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        QStringList wayland = folder.entryList({QStringLiteral("wayland-*")}, QDir::System);
        // The lock file beside the Wayland socket matches the same pattern and must not be taken
        // for it.
        wayland.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".lock")); });
        if (!ipc.isEmpty() && !wayland.isEmpty()) {
            ipc_ = QFile::encodeName(folder.filePath(ipc.first())).toStdString();
            display_ = QFile::encodeName(folder.filePath(wayland.first())).toStdString();
            if (Message({QStringLiteral("-t"), QStringLiteral("get_version")}))
                return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "sway did not come up:\n" + server_.readAll().toStdString();
}

std::optional<std::string> HeadlessSway::Message(const QStringList& args) const {
    QProcess swaymsg;
    swaymsg.start(Tool("swaymsg"), QStringList{QStringLiteral("-s"), QString::fromStdString(ipc_)} + args);
    // A timeout, a crash and a nonzero exit all count as failure.
    if (!swaymsg.waitForFinished(20000) || swaymsg.exitStatus() != QProcess::NormalExit || swaymsg.exitCode() != 0)
        return std::nullopt;
    return swaymsg.readAllStandardOutput().toStdString();
}

} // namespace muralo::test
