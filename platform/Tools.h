#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <string>
#include <vector>

namespace muralo::platform {

// Where the desktop's command-line tools are looked up and the environment they run in.
struct ToolOptions {
    std::vector<std::string> searchPath; // folders to look in; empty means $PATH
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

struct ToolResult {
    bool started = false;
    bool finished = false; // ended by itself within the time allowed
    int exitCode = -1;
    std::string out;
    std::string err;

    bool Succeeded() const { return started && finished && exitCode == 0; }
};

// Runs desktop tools with an argument list, never through a shell.
class ToolRunner {
public:
    explicit ToolRunner(ToolOptions options = {});

    // Full path of the tool, "" when it is not installed.
    std::string Find(const std::string& name) const;
    ToolResult Run(const std::string& program, const QStringList& arguments) const;
    // Starts the tool so that it outlives this program; false when it could not be started. Its
    // error output goes to `errorFile` (created anew) when given, else nowhere.
    bool StartDetached(const std::string& program, const QStringList& arguments, qint64* pid,
                       const std::string& errorFile = {}) const;

    const ToolOptions& Options() const { return options_; }

private:
    ToolOptions options_;
};

// A short, readable description of a failed run for messages.
std::string DescribeFailure(const std::string& what, const ToolResult& result);

} // namespace muralo::platform
