#include "platform/wlroots/SwaybgWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/RuntimeDir.h"
#include "platform/wlroots/SwayIpc.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace muralo::platform {

namespace {

ApplyResult Failure(std::string message) {
    Trace("wlroots wallpaper: " + message);
    return {false, std::move(message)};
}

struct ProcessId {
    long long pid = 0;
    unsigned long long startTime = 0;
};

ProcessId ReadPidFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    ProcessId id;
    if (file.open(QIODevice::ReadOnly)) {
        std::istringstream in(file.readAll().toStdString());
        if (!(in >> id.pid >> id.startTime))
            id = {};
    }
    return id;
}

bool WritePidFile(const std::string& path, const ProcessId& id) {
    QSaveFile file(QString::fromStdString(path));
    const auto text = std::to_string(id.pid) + " " + std::to_string(id.startTime) + "\n";
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), static_cast<qint64>(text.size())) > 0 &&
           file.commit();
}

} // namespace

namespace {

struct ProcessStat {
    char state = 0; // 'R', 'S', ...; 'Z' for one that ended and waits to be reaped
    unsigned long long startTime = 0;
};

ProcessStat ReadProcessStat(long long pid) {
    ProcessStat result;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return result;
    const std::string text = stat.readAll().toStdString();
    // The command name is in parentheses and may itself hold blanks; count fields after it.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return result;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    constexpr int kStateField = 3; // 1-based, counting pid and comm
    constexpr int kStartTimeField = 22;
    for (int index = 3; index <= kStartTimeField && (fields >> field); ++index) {
        if (index == kStateField)
            result.state = field.empty() ? 0 : field[0];
        if (index == kStartTimeField)
            result.startTime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return result;
}

bool Running(const ProcessId& id) {
    const auto stat = ReadProcessStat(id.pid);
    return id.startTime != 0 && stat.startTime == id.startTime && stat.state != 'Z' && stat.state != 'X';
}

// True when the process is still running after `wait`; false as soon as it has ended.
bool StaysUp(const ProcessId& id, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    constexpr auto kLook = std::chrono::milliseconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Running(id))
            return false;
        std::this_thread::sleep_for(kLook);
    }
    return Running(id);
}

// The last non-empty line of what the failed swaybg printed, for the message.
std::string LastErrorLine(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 kTail = 4096;
    if (file.size() > kTail)
        file.seek(file.size() - kTail);
    const auto lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? std::string() : lines.last().trimmed().toStdString();
}

} // namespace

unsigned long long ProcessStartTime(long long pid) {
    return ReadProcessStat(pid).startTime;
}

SwaybgWallpaper::SwaybgWallpaper(std::string dataDir, ToolOptions tools, std::string runtimeDir,
                                 std::chrono::milliseconds startWait, std::string swaySocket)
    : dataDir_(dataDir), names_(std::move(dataDir)), swaySocket_(std::move(swaySocket)), tools_(std::move(tools)),
      runtimeDir_(std::move(runtimeDir)), startWait_(startWait) {}

SwaybgWallpaper::~SwaybgWallpaper() = default;

ApplyResult SwaybgWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage* pixels,
                                           std::uint32_t fillColorBGR, const std::vector<Monitor>& monitors) {
    bool named = monitors.size() > 1;
    for (const Monitor& monitor : monitors)
        named = named && !monitor.connector.empty();
    if (swaySocket_.empty() || !named)
        return Apply(pictureFile, pixels, fillColorBGR);
    const QImage picture = PictureToApply(pictureFile, pixels);
    if (picture.isNull())
        return Failure("cannot read the picture " + pictureFile);
    std::vector<std::pair<std::string, QImage>> parts;
    for (const Monitor& monitor : monitors)
        parts.emplace_back(monitor.connector, picture.copy(monitor.geometry));
    return ApplyThroughSway(parts, fillColorBGR);
}

ApplyResult SwaybgWallpaper::ApplyThroughSway(const std::vector<std::pair<std::string, QImage>>& outputs,
                                              std::uint32_t fillColorBGR) {
    std::string command;
    std::vector<std::pair<FreshNames*, std::string>> published;
    const auto withdraw = [&published] {
        for (const auto& [names, file] : published)
            names->Withdraw(file);
    };
    for (const auto& [output, picture] : outputs) {
        // Connector names are the compositor's ("DP-1"); one that is not a plain name gets no command.
        if (output != "*" &&
            !QString::fromStdString(output).contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9_.-]+$")))) {
            withdraw();
            return Failure("sway output name " + output + " cannot be used in a command");
        }
        FreshNames& names = output == "*"
                                ? names_
                                : outputNames_.try_emplace(output, dataDir_ + "outputs/" + output + "/").first->second;
        if (output != "*")
            QDir().mkpath(QString::fromStdString(dataDir_ + "outputs/" + output));
        std::string error;
        const std::string fresh = names.PublishPng(picture, &error);
        if (fresh.empty()) {
            withdraw();
            return Failure(error);
        }
        published.emplace_back(&names, fresh);
        const std::string quoted = swayipc::QuotedPath(fresh);
        if (quoted.empty()) {
            withdraw();
            return Failure("the picture's path " + fresh + " cannot be handed to sway");
        }
        command += std::string(command.empty() ? "" : "; ") + "output " + output + " bg " + quoted + " center " +
                   ColorToHex(fillColorBGR);
    }
    if (const std::string error = RunSwayCommand(swaySocket_, command); !error.empty()) {
        withdraw();
        return Failure("sway refused the background: " + error + "; the previous wallpaper stays");
    }
    for (const auto& [names, file] : published)
        names->RemoveStale();
    EndOwnSwaybg();
    if (reloads_)
        reloads_->SetCommand(command);
    else
        reloads_ = std::make_unique<SwayReloadWatcher>(swaySocket_, command);
    return {true, {}};
}

void SwaybgWallpaper::EndOwnSwaybg() {
    const auto folder = RuntimeFolder();
    if (folder.empty())
        return;
    const std::string pidFile = folder + "/swaybg.pid";
    const ProcessId previous = ReadPidFile(pidFile);
    if (previous.pid > 0 && previous.startTime != 0 && ProcessStartTime(previous.pid) == previous.startTime)
        ::kill(static_cast<pid_t>(previous.pid), SIGTERM);
    ::unlink(pidFile.c_str());
}

std::string SwaybgWallpaper::RuntimeFolder() const {
    if (!runtimeDir_.empty())
        return runtimeDir_;
    std::string error;
    auto folder = PrivateRuntimeDir(&error);
    if (folder.empty())
        Trace("wlroots wallpaper: " + error);
    return folder;
}

std::string SwaybgWallpaper::PidFile() const {
    const auto folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/swaybg.pid";
}

ApplyResult SwaybgWallpaper::Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) {
    if (!swaySocket_.empty()) {
        const QImage picture = PictureToApply(pictureFile, pixels);
        if (picture.isNull())
            return Failure("cannot read the picture " + pictureFile);
        return ApplyThroughSway({{"*", picture}}, fillColorBGR);
    }
    const auto swaybg = tools_.Find("swaybg");
    if (swaybg.empty())
        return Failure("the swaybg program is not installed (package swaybg)");
    const auto folder = RuntimeFolder();
    if (folder.empty())
        return Failure("no private runtime folder to keep track of swaybg");
    const auto pidFile = folder + "/swaybg.pid";
    const auto errorFile = folder + "/swaybg-start.err";

    // swaybg built without gdk-pixbuf reads only PNG.
    QImage picture = PictureToApply(pictureFile, pixels);
    if (picture.isNull())
        return Failure("cannot read the picture " + pictureFile);
    std::string error;
    const auto fresh = names_.PublishPng(picture, &error);
    if (fresh.empty())
        return Failure(error);

    const QStringList arguments{QStringLiteral("-o"), QStringLiteral("*"),
                                QStringLiteral("-i"), QString::fromStdString(fresh),
                                QStringLiteral("-m"), QStringLiteral("center"),
                                QStringLiteral("-c"), QString::fromStdString(ColorToHex(fillColorBGR))};
    // The running swaybg keeps writing to its own, now nameless, error file.
    ::unlink(errorFile.c_str());
    qint64 pid = 0;
    if (!tools_.StartDetached(swaybg, arguments, &pid, errorFile) || pid <= 0) {
        names_.Withdraw(fresh);
        return Failure("swaybg could not be started");
    }
    const ProcessId started{pid, ProcessStartTime(pid)};
    if (!StaysUp(started, startWait_)) {
        names_.Withdraw(fresh);
        const auto why = LastErrorLine(errorFile);
        return Failure("swaybg ended at once" + (why.empty() ? std::string() : " (" + why + ")") +
                       "; the previous wallpaper stays");
    }
    const ProcessId previous = ReadPidFile(pidFile);
    if (!WritePidFile(pidFile, started))
        Trace("wlroots wallpaper: cannot record the swaybg process in " + pidFile);
    // The older swaybg surface stays on top, so it has to go now that the new one is up; only
    // if it is still the process we started.
    if (previous.pid > 0 && previous.pid != started.pid && previous.startTime != 0 &&
        ProcessStartTime(previous.pid) == previous.startTime)
        ::kill(static_cast<pid_t>(previous.pid), SIGTERM);
    names_.RemoveStale();
    return {true, {}};
}

} // namespace muralo::platform
