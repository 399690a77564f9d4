#pragma once

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QObject;

namespace muralo::platform {

// Where the desktop's command-line tools are looked up and the environment they run in.
struct ToolOptions {
    std::vector<std::string> searchPath; // folders to look in; empty means $PATH
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // How long a tool may take; bus activation of a settings daemon can take a while.
    int timeoutMs = 60000;
};

struct ToolResult {
    bool started = false;
    bool finished = false; // ended by itself within the time allowed
    int exitCode = -1;
    std::string out;
    std::string err;
    bool noSessionBus = false; // run without a session bus, which a tool that needs one cannot reach

    bool Succeeded() const { return started && finished && exitCode == 0; }
};

struct ToolCall {
    std::string program;
    QStringList arguments;
};
using ToolDone = std::function<void(const ToolResult&)>;
// The results of the calls run, in order; the last is the first that did not succeed, if any did not.
using ToolsDone = std::function<void(const std::vector<ToolResult>&)>;

// Runs desktop tools with an argument list, never through a shell.
class ToolRunner {
public:
    explicit ToolRunner(ToolOptions options = {});

    // Full path of the tool, "" when it is not installed.
    std::string Find(const std::string& name) const;
    // Waits for the tool: only for callers on a worker thread.
    ToolResult Run(const std::string& program, const QStringList& arguments) const;
    // The calls one after another, waiting for each; stops at the first that does not succeed.
    std::vector<ToolResult> RunAll(const std::vector<ToolCall>& calls) const;
    // Starts the tool and returns at once. `done` runs exactly once, later, on `owner`'s thread through its
    // event loop: when the tool ended, could not start, or gave no answer in time (it is then killed).
    // When `owner` goes first, the tool is killed and `done` never runs.
    void RunAsync(const ToolCall& call, QObject* owner, ToolDone done) const;
    // The calls one after another, the same way; stops at the first that does not succeed.
    void RunAllAsync(std::vector<ToolCall> calls, QObject* owner, ToolsDone done) const;
    // Starts the tool so that it outlives this program; false when it could not be started. Its
    // error output goes to `errorFile` (created anew) when given, else nowhere.
    bool StartDetached(const std::string& program, const QStringList& arguments, qint64* pid,
                       const std::string& errorFile = {}) const;

    const ToolOptions& Options() const { return options_; }

private:
    ToolOptions options_;
};

// The session bus the tools reach: a different one in their environment wins over ours. Connecting may
// wait for the bus: only for callers on a worker thread, or where the program's bus is already open.
QDBusConnection ToolsSessionBus(const ToolOptions& options);

// A short, readable description of a failed run for messages.
std::string DescribeFailure(const std::string& what, const ToolResult& result);

} // namespace muralo::platform
