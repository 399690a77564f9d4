#include "platform/wlroots/SwaybgWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/RuntimeDir.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <csignal>
#include <sstream>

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

unsigned long long ProcessStartTime(long long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const std::string text = stat.readAll().toStdString();
    // The command name is in parentheses and may itself hold blanks; count fields after it.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    constexpr int kStartTimeField = 22; // 1-based, counting pid and comm
    for (int index = 3; index <= kStartTimeField && (fields >> field); ++index) {
        if (index == kStartTimeField)
            return std::stoull(field);
    }
    return 0;
}

SwaybgWallpaper::SwaybgWallpaper(std::string dataDir, ToolOptions tools, std::string runtimeDir)
    : names_(std::move(dataDir)), tools_(std::move(tools)), runtimeDir_(std::move(runtimeDir)) {}

std::string SwaybgWallpaper::PidFile() const {
    std::string folder = runtimeDir_;
    if (folder.empty()) {
        std::string error;
        folder = PrivateRuntimeDir(&error);
        if (folder.empty()) {
            Trace("wlroots wallpaper: " + error);
            return {};
        }
    }
    return folder + "/swaybg.pid";
}

ApplyResult SwaybgWallpaper::Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) {
    const auto swaybg = tools_.Find("swaybg");
    if (swaybg.empty())
        return Failure("the swaybg program is not installed (package swaybg)");
    const auto pidFile = PidFile();
    if (pidFile.empty())
        return Failure("no private runtime folder to keep track of swaybg");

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
    qint64 pid = 0;
    if (!tools_.StartDetached(swaybg, arguments, &pid) || pid <= 0) {
        names_.Withdraw(fresh);
        return Failure("swaybg could not be started");
    }
    const ProcessId previous = ReadPidFile(pidFile);
    const ProcessId started{pid, ProcessStartTime(pid)};
    if (started.startTime == 0) {
        names_.Withdraw(fresh);
        return Failure("swaybg ended at once; the previous wallpaper stays");
    }
    if (!WritePidFile(pidFile, started))
        Trace("wlroots wallpaper: cannot record the swaybg process in " + pidFile);
    // The older swaybg surface stays on top, so it has to go; only if it is still the process we started.
    if (previous.pid > 0 && previous.pid != started.pid && previous.startTime != 0 &&
        ProcessStartTime(previous.pid) == previous.startTime)
        ::kill(static_cast<pid_t>(previous.pid), SIGTERM);
    names_.RemoveStale();
    return {true, {}};
}

} // namespace muralo::platform
