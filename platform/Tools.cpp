#include "platform/Tools.h"

#include <QProcess>
#include <QStandardPaths>

namespace muralo::platform {

namespace {
constexpr int kToolTimeoutMs = 60000; // bus activation of a settings daemon can take a while
}

ToolRunner::ToolRunner(ToolOptions options) : options_(std::move(options)) {}

std::string ToolRunner::Find(const std::string& name) const {
    QStringList paths;
    if (options_.searchPath.empty()) {
        const QString path = options_.environment.value(QStringLiteral("PATH"));
        paths = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    } else {
        for (const auto& folder : options_.searchPath)
            paths << QString::fromStdString(folder);
    }
    if (paths.isEmpty())
        return {};
    return QStandardPaths::findExecutable(QString::fromStdString(name), paths).toStdString();
}

ToolResult ToolRunner::Run(const std::string& program, const QStringList& arguments) const {
    ToolResult result;
    QProcess process;
    process.setProcessEnvironment(options_.environment);
    process.setProgram(QString::fromStdString(program));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        result.err = process.errorString().toStdString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "no answer within " + std::to_string(kToolTimeoutMs / 1000) + " s";
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

bool ToolRunner::StartDetached(const std::string& program, const QStringList& arguments, qint64* pid,
                               const std::string& errorFile) const {
    QProcess process;
    process.setProcessEnvironment(options_.environment);
    process.setProgram(QString::fromStdString(program));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorFile.empty() ? QProcess::nullDevice() : QString::fromStdString(errorFile));
    return process.startDetached(pid);
}

std::string DescribeFailure(const std::string& what, const ToolResult& result) {
    std::string text = what;
    if (!result.started)
        text += " could not be started";
    else if (!result.finished)
        text += " did not finish";
    else
        text += " failed (exit code " + std::to_string(result.exitCode) + ")";
    auto detail = result.err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

} // namespace muralo::platform
