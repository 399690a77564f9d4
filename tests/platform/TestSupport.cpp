/*
 * Test helpers for the platform tests, used in tests that start a private Xvfb, dummy Xorg or
 * D-Bus session bus, swap environment variables, write scripts and pictures into throwaway
 * folders, or follow an asynchronous wallpaper hand-over on the Qt event loop. The server classes
 * start their process, read the display number or bus address it prints on stdout, and terminate
 * it in their destructor, so each test owns its server for exactly its own lifetime. StartXfconf
 * chains a tool lookup, PrivateBus::Start and the bus environment, in that order, into a
 * ToolOptions.
 */
#include "TestSupport.h"

#include "tests/support/DummyXorg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <cstdlib>
#include <sys/stat.h>

namespace muralo::platform::test {

// Each property lives in $XFCONF_STORE under its name with every '/' turned into '_', so "/a/b" is
// stored as "_a_b", and .names lists the created names for -l. Options -c and -t shift past their
// value, which is ignored. A write with -s needs the file to exist unless -n is given. A read of a
// file with more than one line prints the array header before the values.
const char* const kFakeXfconfQuery = R"sh(#!/bin/sh
store="$XFCONF_STORE"
[ -z "$XFCONF_LOG" ] || echo "$*" >> "$XFCONF_LOG"
list=0; prop=; create=0; values=; count=0
while [ $# -gt 0 ]; do
  case "$1" in
    -c) shift ;;
    -l) list=1 ;;
    -p) shift; prop="$1" ;;
    -n) create=1 ;;
    -t) shift ;;
    -s) shift; values="$values$1
"; count=$((count + 1)) ;;
    *) echo "unexpected argument $1" >&2; exit 2 ;;
  esac
  shift
done
file="$store/$(printf %s "$prop" | tr / _)"
if [ $list = 1 ]; then
  [ -s "$store/.names" ] || { echo 'Channel "xfce4-desktop" contains no properties' >&2; exit 1; }
  sort "$store/.names"; exit 0
fi
if [ $count -gt 0 ]; then
  if [ ! -e "$file" ]; then
    [ $create = 1 ] || { echo "Property \"$prop\" does not exist on channel. Use --create" >&2; exit 1; }
    echo "$prop" >> "$store/.names"
  fi
  printf %s "$values" > "$file"; exit 0
fi
[ -e "$file" ] || { echo "Property \"$prop\" does not exist on channel \"xfce4-desktop\"." >&2; exit 1; }
if [ "$(wc -l < "$file")" -gt 1 ]; then printf 'Value is an array with %d items:\n\n' "$(wc -l < "$file")"; fi
cat "$file"
)sh";

AsyncApply ApplyThroughEventLoop(DesktopWallpaper& wallpaper, ApplyRequest request,
                                 const std::function<void()>& whileRunning) {
    // `outcome` and `returned` are captured by reference, so every wait below must finish before
    // this function returns.
    AsyncApply outcome;
    QObject context;
    // A zero-interval timer fires once per event-loop turn, so its timeouts count how many turns
    // pass.
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&outcome] {
        // Only turns before the first `done` count, so the value measures how long the hand-over
        // kept the loop running.
        if (outcome.doneCalls == 0)
            ++outcome.turnsBeforeDone;
    });
    probe.start();
    bool returned = false;
    wallpaper.ApplyAsync(std::move(request), &context, [&](const ApplyResult& result) {
        // `returned` is still false only while ApplyAsync itself is running, which marks a `done`
        // called synchronously.
        outcome.doneInsideCall = outcome.doneInsideCall || !returned;
        ++outcome.doneCalls;
        outcome.result = result;
    });
    returned = true;
    if (whileRunning) {
        // The gate stays shut until the event loop has turned while the tool waits on it.
        static_cast<void>(
            QTest::qWaitFor([&outcome] { return outcome.turnsBeforeDone >= 3 || outcome.doneCalls > 0; }, 20000));
        // If `done` already arrived within those turns, `whileRunning` is skipped, so it never
        // runs after the result.
        if (outcome.doneCalls == 0)
            whileRunning();
    }
    // qWaitFor processes events while it polls, which is what lets a queued `done` run; after 20 s
    // the outcome is returned with doneCalls still 0.
    static_cast<void>(QTest::qWaitFor([&outcome] { return outcome.doneCalls > 0; }, 20000));
    // A second call would be posted like the first: a few more turns see it.
    int turns = 0;
    // A second handler on the same timer, so the first one's count stays frozen while these three
    // extra turns are counted.
    QObject::connect(&probe, &QTimer::timeout, [&turns] { ++turns; });
    static_cast<void>(QTest::qWaitFor([&turns] { return turns >= 3; }, 20000));
    return outcome;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is read before anything changes it; a variable that is set but empty is kept
    // as "" and restored as set.
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    // Puts back the value seen at construction, or removes the variable if it had none.
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
    // The folder and everything in it are deleted when the TempDir is destroyed.
    dir_.setAutoRemove(true);
}

std::string TempDir::Path() const {
    return dir_.path().toStdString() + "/";
}

std::string TempDir::MakeDir(const std::string& name) const {
    // mkpath also creates missing parent folders; its result is not checked, so the path is
    // returned even if creation failed.
    QDir().mkpath(QString::fromStdString(Path() + name));
    return Path() + name + "/";
}

QImage CornerPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    // With a 1x1 picture all four setPixel calls hit pixel (0, 0), and the last one leaves it
    // kBottomRight.
    picture.fill(kMiddle);
    picture.setPixel(0, 0, kTopLeft);
    picture.setPixel(width - 1, 0, kTopRight);
    picture.setPixel(0, height - 1, kBottomLeft);
    picture.setPixel(width - 1, height - 1, kBottomRight);
    return picture;
}

std::string WriteScript(const std::string& path, const std::string& body) {
    QFile file(QString::fromStdString(path));
    // When the file cannot be opened nothing is written, but the chmod still runs and the path is
    // still returned.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(body.data(), static_cast<qint64>(body.size()));
        file.close();
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // An unopenable file yields "", the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

Xvfb::~Xvfb() {
    if (server_.state() != QProcess::NotRunning) {
        // waitForFinished uses QProcess's default timeout, so a server that ignores SIGTERM delays
        // the destructor instead of hanging it forever.
        server_.terminate();
        server_.waitForFinished();
    }
}

bool Xvfb::Installed() {
    // Looks only on PATH, the same lookup Start uses to find the program.
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

std::string MonitorsSeenByQt(const QString& platform, QProcessEnvironment environment, std::string* output) {
    QProcess child;
    // The child inherits this variable alongside the caller's ones, and the gtest filter limits
    // the run to the one screen test.
    environment.insert(QStringLiteral("MURALO_PRINT_MONITORS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QtScreenTest.EveryScreenInPhysicalPixelsWithThePrimaryFirst"),
                 QStringLiteral("-platform"), platform});
    // After 60 s the child is killed; whatever it wrote before that is still read below.
    if (!child.waitForFinished(60000))
        child.kill();
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    *output = out.toStdString() + child.readAllStandardError().toStdString();
    QStringList lines;
    for (const auto& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("monitor ")))
            lines << line;
    }
    // Lines are joined without a trailing newline, which is the form the callers compare against.
    return lines.join(QLatin1Char('\n')).toStdString();
}

bool Xvfb::Start() {
    server_.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
    // -displayfd 1 makes Xvfb pick a free display and write its number, ending with a newline, to
    // its stdout; -nolisten tcp keeps it off the network.
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start();
    if (!server_.waitForStarted())
        return false;
    QByteArray number;
    // Output may come in pieces; reading stops at the first newline or after 30 s with no new
    // data.
    while (!number.contains('\n') && server_.waitForReadyRead(30000))
        number += server_.readAllStandardOutput();
    if (!number.contains('\n'))
        return false;
    // For example "1\n" becomes ":1".
    name_ = ":" + number.trimmed().toStdString();
    return true;
}

DummyXorg::~DummyXorg() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        server_.waitForFinished();
    }
}

std::string DummyXorg::Missing() {
    if (::muralo::test::DummyXorgPath().isEmpty())
        return "Xorg with the dummy driver is not installed (xserver-xorg-core, xserver-xorg-video-dummy)";
    return {};
}

bool DummyXorg::Start(const std::string& folder, std::string* log) {
    name_ = ::muralo::test::StartDummyXorg(server_, folder);
    // The log is read from the folder given to StartDummyXorg, so a failed start explains itself
    // with the server's own log.
    if (name_.empty())
        *log = "Xorg did not report its display:\n" + ReadText(folder + "/Xorg.log");
    return !name_.empty();
}

PrivateBus::~PrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished();
    }
}

bool PrivateBus::Start(const std::string& home) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return false;
    const QString root = QString::fromStdString(home);
    // Starts from this process's environment and overrides only the home and XDG folders, so the
    // daemon and the services it activates keep files under `home`.
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("HOME"), root);
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/.config"));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/.local/share"));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/.cache"));
    environment_.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/.local/state"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    // Removing GSETTINGS_BACKEND leaves the choice of backend to each service's default instead of
    // the caller's setting.
    environment_.remove(QStringLiteral("GSETTINGS_BACKEND"));
    QDir().mkpath(root + QStringLiteral("/run"));
    ::chmod((home + "/run").c_str(), 0700);
    // The daemon gets the environment before the bus address is added, because that address only
    // exists once the daemon has printed it.
    daemon_.setProcessEnvironment(environment_);
    // --nofork keeps the daemon as the QProcess child, so the destructor can terminate it;
    // --print-address=1 writes the address to stdout.
    daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted())
        return false;
    QByteArray address;
    while (!address.contains('\n') && daemon_.waitForReadyRead(30000))
        address += daemon_.readAllStandardOutput();
    address_ = QString::fromUtf8(address.trimmed());
    // The address is inserted even when empty, but Start then returns false, so callers check the
    // result before using Environment().
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return !address_.isEmpty();
}

std::string StartXfconf(PrivateBus& bus, const std::string& home, ToolOptions* tools) {
    // The tool is looked up before the bus starts, so a missing xfconf-query costs no daemon.
    if (ToolRunner(*tools).Find("xfconf-query").empty())
        return "xfconf-query is not installed (packages xfconf, libxfconf-0-3)";
    if (!bus.Start(home))
        return "no private session bus: dbus-daemon (package dbus) is missing or failed";
    // Clients run through `tools` now see the private bus and the sandboxed home instead of the
    // user's session.
    tools->environment = bus.Environment();
    return {};
}

} // namespace muralo::platform::test
