/*
 * Runs external command-line tools for the desktop backends, either blocking or asynchronously,
 * with the environment and time limit taken from ToolOptions. Every run goes through Prepare,
 * which sets the program, its arguments, an empty standard input and an environment whose session
 * bus address ToolEnvironment fills in when needed. RunAll and RunAllAsync run calls in order and
 * stop after the first one that does not succeed, returning the results so far. The async forms
 * report through a callback queued to the owner's thread. DescribeFailure turns a result into one
 * line of text, and ToolsSessionBus opens D-Bus on the same address the tools get.
 */
#include "platform/Tools.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace muralo::platform {

namespace {

std::string NoAnswer(int timeoutMs) {
    // The limit is shown in seconds: 2500 ms gives "no answer within 2.5 s", 5000 ms gives "5 s".
    return "no answer within " + QString::number(timeoutMs / 1000.0).toStdString() + " s";
}

// Without a session bus address, libdbus and GDBus in a tool start a bus of their own (X11 autolaunch)
// that outlives the tool and this program. Where the user's bus is not at $XDG_RUNTIME_DIR/bus either
// (which the tools find themselves), they get an address that cannot connect: they fail, and say why.
QProcessEnvironment ToolEnvironment(const ToolOptions& options, bool* noSessionBus) {
    QProcessEnvironment environment = options.environment;
    *noSessionBus = false;
    // An address that is already given is kept as it is, and noSessionBus stays false.
    if (!environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        return environment;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // Only a socket at $XDG_RUNTIME_DIR/bus counts. A missing path or a regular file there leads
    // to the unusable address below.
    struct stat bus {};
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime + QStringLiteral("/bus")).constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode))
        return environment;
    *noSessionBus = true;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/dev/null"));
    return environment;
}

// Returns whether the tool runs without a session bus.
bool Prepare(QProcess& process, const ToolOptions& options, const std::string& program, const QStringList& arguments) {
    bool noSessionBus = false;
    process.setProcessEnvironment(ToolEnvironment(options, &noSessionBus));
    process.setProgram(QString::fromStdString(program));
    process.setArguments(arguments);
    // Standard input comes from the null device, so a tool that reads input gets end of file at
    // once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    return noSessionBus;
}

} // namespace

ToolRunner::ToolRunner(ToolOptions options) : options_(std::move(options)) {}

std::string ToolRunner::Find(const std::string& name) const {
    QStringList paths;
    if (options_.searchPath.empty()) {
        // With no search folders configured, the PATH searched is the one in the tools'
        // environment, not this process's own.
        const QString path = options_.environment.value(QStringLiteral("PATH"));
        paths = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    } else {
        for (const auto& folder : options_.searchPath)
            paths << QString::fromStdString(folder);
    }
    // Returning early matters: findExecutable given an empty list would search this process's PATH
    // instead.
    if (paths.isEmpty())
        return {};
    return QStandardPaths::findExecutable(QString::fromStdString(name), paths).toStdString();
}

ToolResult ToolRunner::Run(const std::string& program, const QStringList& arguments) const {
    ToolResult result;
    QProcess process;
    result.noSessionBus = Prepare(process, options_, program, arguments);
    process.start();
    if (!process.waitForStarted()) {
        result.err = process.errorString().toStdString();
        return result;
    }
    result.started = true;
    // On timeout the tool is killed and reaped. started stays true, finished stays false, err
    // holds the timeout text and any output is discarded.
    if (!process.waitForFinished(options_.timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = NoAnswer(options_.timeoutMs);
        return result;
    }
    // finished is true only for a normal exit. After a crash the exit code is still read, but
    // finished stays false.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

std::vector<ToolResult> ToolRunner::RunAll(const std::vector<ToolCall>& calls) const {
    std::vector<ToolResult> results;
    for (const auto& call : calls) {
        results.push_back(Run(call.program, call.arguments));
        // The last result kept is the first one that did not succeed, so a failure always ends the
        // vector.
        if (!results.back().Succeeded())
            break;
    }
    return results;
}

void ToolRunner::RunAsync(const ToolCall& call, QObject* owner, ToolDone done) const {
    // The process is the owner's child, so it dies with it; its signals drive everything here.
    auto* process = new QProcess(owner);
    const bool noSessionBus = Prepare(*process, options_, call.program, call.arguments);
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    timer->setInterval(options_.timeoutMs);
    // Shared because both the timer's lambda and the finished lambda must see the same flag.
    auto timedOut = std::make_shared<bool>(false);
    // Reported once, at the owner's next turn: a failed start is signalled inside start() itself.
    auto report = [process, owner, noSessionBus, done = std::move(done)](ToolResult result) {
        result.noSessionBus = noSessionBus;
        // Disconnecting first means no later signal from this process can call report a second
        // time.
        process->disconnect();
        process->deleteLater();
        QMetaObject::invokeMethod(
            owner, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
    };
    // The clock starts only once the process has started, so start-up time is not counted against
    // the limit.
    QObject::connect(process, &QProcess::started, timer, qOverload<>(&QTimer::start));
    QObject::connect(timer, &QTimer::timeout, process, [process, timedOut] {
        *timedOut = true;
        process->kill(); // `finished` follows
    });
    const int timeoutMs = options_.timeoutMs;
    QObject::connect(process, &QProcess::finished, process,
                     [process, timedOut, timeoutMs, report](int exitCode, QProcess::ExitStatus status) {
                         ToolResult result;
                         result.started = true;
                         // A killed run counts as not finished even if its exit looks normal, and
                         // its stderr is replaced by the timeout text.
                         result.finished = !*timedOut && status == QProcess::NormalExit;
                         result.exitCode = exitCode;
                         result.out = process->readAllStandardOutput().toStdString();
                         result.err = *timedOut ? NoAnswer(timeoutMs) : process->readAllStandardError().toStdString();
                         report(std::move(result));
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill still ends in `finished`
        // A failed start leaves started and finished false, with Qt's error text in err.
        ToolResult result;
        result.err = process->errorString().toStdString();
        report(std::move(result));
    });
    // start() comes last so that a failure signalled inside it already reaches the connected
    // handlers.
    process->start();
}

void ToolRunner::RunAllAsync(std::vector<ToolCall> calls, QObject* owner, ToolsDone done) const {
    // Each callback holds the Chain through a shared_ptr, so it lives until the last step has run.
    // It holds its own copy of the runner, not a reference to it.
    struct Chain {
        ToolRunner runner;
        std::vector<ToolCall> calls;
        std::vector<ToolResult> results;
        ToolsDone done;
        QPointer<QObject> owner;

        static void Next(const std::shared_ptr<Chain>& chain) {
            // If the owner has been destroyed, the chain stops silently and done is never called.
            if (!chain->owner)
                return;
            // The chain ends when every call has a result or the last one failed. With three calls
            // where the second fails, done gets two results; with no calls it gets an empty
            // vector, still queued.
            if (chain->results.size() == chain->calls.size() ||
                (!chain->results.empty() && !chain->results.back().Succeeded())) {
                QMetaObject::invokeMethod(
                    chain->owner, [chain] { chain->done(chain->results); }, Qt::QueuedConnection);
                return;
            }
            // The number of results so far is the index of the next call to run.
            chain->runner.RunAsync(chain->calls[chain->results.size()], chain->owner,
                                   [chain](const ToolResult& result) {
                                       chain->results.push_back(result);
                                       Next(chain);
                                   });
        }
    };
    Chain::Next(std::make_shared<Chain>(Chain{*this, std::move(calls), {}, std::move(done), owner}));
}

bool ToolRunner::StartDetached(const std::string& program, const QStringList& arguments, qint64* pid,
                               const std::string& errorFile) const {
    QProcess process;
    Prepare(process, options_, program, arguments);
    // Output is thrown away; stderr goes to errorFile when one is given, so a background tool's
    // complaint is kept.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorFile.empty() ? QProcess::nullDevice() : QString::fromStdString(errorFile));
    return process.startDetached(pid);
}

QDBusConnection ToolsSessionBus(const ToolOptions& options) {
    const QString address = options.environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // With no address, or the same address as this process, the shared session connection is used.
    // Otherwise a private connection is opened under a name that includes the address.
    if (address.isEmpty() || address == qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, QStringLiteral("muralo-tools ") + address);
}

std::string DescribeFailure(const std::string& what, const ToolResult& result) {
    std::string text = what;
    if (!result.started)
        text += " could not be started";
    else if (!result.finished)
        text += " did not finish";
    else
        text += " failed (exit code " + std::to_string(result.exitCode) + ")";
    // Trailing newlines and spaces are trimmed, so stderr "bad file\n" gives "X failed (exit code
    // 1): bad file".
    auto detail = result.err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (!detail.empty())
        text += ": " + detail;
    // The note is added so that a failure caused by the unusable bus address says so.
    if (result.noSessionBus)
        text += " (this run has no session bus: DBUS_SESSION_BUS_ADDRESS is not set)";
    return text;
}

} // namespace muralo::platform
