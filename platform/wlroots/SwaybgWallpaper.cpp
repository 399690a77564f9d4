/*
 * Sets the wallpaper on wlroots compositors in one of two ways. When a sway socket is known, it
 * sends `output … bg` commands through IPC, one per monitor when several named monitors are given.
 * Otherwise it starts its own swaybg and records it in a pid file as pid plus start time, so that
 * only that process is ever signalled. Pictures are published under fresh names; they are
 * withdrawn when a step fails, and older ones are removed once the change holds. Apply and
 * ApplyMonitors block the caller. ApplyAsync writes files on a worker and then finishes on the GUI
 * thread through callbacks and timers tied to `lifetime_`.
 */
#include "platform/wlroots/SwaybgWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/Deliver.h"
#include "platform/RuntimeDir.h"
#include "platform/wlroots/SwayIpc.h"
#include "tasks/Background.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace muralo::platform {

namespace {

// Every failure is also written to the trace before being returned.
ApplyResult Failure(std::string message) {
    Trace("wlroots wallpaper: " + message);
    return {false, std::move(message)};
}

struct ProcessId {
    // The start time is kept alongside the pid so that a pid reused by another process is not
    // mistaken for ours.
    long long pid = 0;
    unsigned long long startTime = 0;
};

// A missing or malformed file gives {0, 0}, which callers treat as no recorded process.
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
    // QSaveFile writes to a temporary file and commit replaces the target in one step, so a reader
    // never sees half a record. The format is "pid starttime\n".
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
    // Zeros are returned when the pid is not positive or the process no longer exists.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return result;
    const std::string text = stat.readAll().toStdString();
    // The command name is in parentheses and may itself hold blanks; count fields after it.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return result;
    // The text after ')' begins at field 3, the state, so the loop below starts counting at 3.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    constexpr int kStateField = 3; // 1-based, counting pid and comm
    // Field 22 of /proc/<pid>/stat is the process's start time since boot.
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
    // A start time of zero never counts as running. Both 'Z' and 'X' count as ended even when the
    // start time matches.
    return id.startTime != 0 && stat.startTime == id.startTime && stat.state != 'Z' && stat.state != 'X';
}

// True when the process is still running after `wait`; false as soon as it has ended.
bool StaysUp(const ProcessId& id, std::chrono::milliseconds wait) {
    // Blocks the calling thread for up to `wait`, checking every 10 ms.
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
    // Only the last 4096 bytes are read, so a large error file costs no more than that.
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
    // 0 when the process cannot be read; callers compare this value against a recorded start time.
    return ReadProcessStat(pid).startTime;
}

// One change through sway's IPC: the command, and each output's picture under its fresh name.
struct SwaybgWallpaper::SwayChange {
    // Commands for several outputs are joined with "; ", so one RUN_COMMAND carries them all.
    std::string command;
    // Each entry keeps its own FreshNames, since per-output pictures live in separate folders.
    std::vector<std::pair<FreshNames, std::string>> published;

    // Undoes every picture published so far; used when sway refuses the change or preparation
    // fails partway.
    void Withdraw() {
        for (auto& [names, file] : published)
            names.Withdraw(file);
    }
};

// swaybg as started, and where it keeps its identity and its errors.
struct SwaybgWallpaper::SwaybgStart {
    // Pid and start time of the swaybg started this time.
    ProcessId started;
    std::string fresh;
    std::string pidFile;
    // swaybg's output goes to this file; LastErrorLine reads it when swaybg ends early.
    std::string errorFile;
};

namespace {

constexpr const char* kNoSwaybg = "the swaybg program is not installed (package swaybg)";

// Each output's picture (a monitor's part, "*" the whole picture for all) written under fresh names, and the
// command that shows them; false with `error` set and nothing left behind. Only the disk: fine on a worker.
bool PrepareSwayChange(const std::string& dataDir, const QImage& picture, const std::vector<Monitor>& monitors,
                       bool perMonitor, std::uint32_t fillColorBGR, SwaybgWallpaper::SwayChange* change,
                       std::string* error) {
    // Per monitor, each part is the picture cropped to the monitor's geometry; otherwise the whole
    // picture goes to "*".
    std::vector<std::pair<std::string, QImage>> outputs;
    if (perMonitor) {
        for (const Monitor& monitor : monitors)
            outputs.emplace_back(monitor.connector, picture.copy(monitor.geometry));
    } else {
        outputs.emplace_back("*", picture);
    }
    for (const auto& [output, part] : outputs) {
        // Connector names are the compositor's ("DP-1"); one that is not a plain name gets no command.
        if (output != "*" &&
            !QString::fromStdString(output).contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9_.-]+$")))) {
            // Pictures already published for earlier outputs are withdrawn, so a failure leaves
            // nothing behind.
            change->Withdraw();
            *error = "sway output name " + output + " cannot be used in a command";
            return false;
        }
        // Each output's pictures are kept apart.
        FreshNames names = output == "*" ? FreshNames(dataDir) : FreshNames(dataDir + "outputs/" + output + "/");
        // The output's folder must exist before PublishPng writes into it.
        if (output != "*")
            QDir().mkpath(QString::fromStdString(dataDir + "outputs/" + output));
        const std::string fresh = names.PublishPng(part, error);
        if (fresh.empty()) {
            change->Withdraw();
            return false;
        }
        // Recorded before the quoting check so that Withdraw also removes this picture if the
        // check fails.
        change->published.emplace_back(names, fresh);
        const std::string quoted = swayipc::QuotedPath(fresh);
        if (quoted.empty()) {
            change->Withdraw();
            *error = "the picture's path " + fresh + " cannot be handed to sway";
            return false;
        }
        // For example, output DP-1 adds `output DP-1 bg "'<path>'" center` followed by
        // ColorToHex's form of the fill colour.
        change->command += std::string(change->command.empty() ? "" : "; ") + "output " + output + " bg " + quoted +
                           " center " + ColorToHex(fillColorBGR);
    }
    return true;
}

} // namespace

// `lifetime_` is the context of the async callbacks and of the timers that poll swaybg, so they
// end together with this object.
SwaybgWallpaper::SwaybgWallpaper(std::string dataDir, ToolOptions tools, std::string runtimeDir,
                                 std::chrono::milliseconds startWait, std::string swaySocket)
    : dataDir_(dataDir), names_(std::move(dataDir)), swaySocket_(std::move(swaySocket)), tools_(std::move(tools)),
      runtimeDir_(std::move(runtimeDir)), startWait_(startWait), lifetime_(std::make_unique<QObject>()) {}

SwaybgWallpaper::~SwaybgWallpaper() = default;

bool SwaybgWallpaper::PerMonitor(const std::vector<Monitor>& monitors) const {
    // A single monitor, or any monitor without a connector name, falls back to one picture for all
    // outputs.
    bool named = monitors.size() > 1;
    for (const Monitor& monitor : monitors)
        named = named && !monitor.connector.empty();
    // Per-monitor pictures need sway's IPC; swaybg is always started with `-o *`.
    return !swaySocket_.empty() && named;
}

ApplyResult SwaybgWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage* pixels,
                                           std::uint32_t fillColorBGR, const std::vector<Monitor>& monitors) {
    // Without a per-monitor split this is the same as Apply.
    if (!PerMonitor(monitors))
        return Apply(pictureFile, pixels, fillColorBGR);
    const QImage picture = PictureToApply(pictureFile, pixels);
    if (picture.isNull())
        return Failure("cannot read the picture " + pictureFile);
    SwayChange change;
    std::string error;
    if (!PrepareSwayChange(dataDir_, picture, monitors, true, fillColorBGR, &change, &error))
        return Failure(error);
    const std::string refused = RunSwayCommand(swaySocket_, change.command);
    return FinishThroughSway(std::move(change), refused);
}

// On success, the old pictures are cleared and any swaybg this program started earlier is ended.
// The watcher is then created or given the new command, so a sway reload puts this wallpaper back.
ApplyResult SwaybgWallpaper::FinishThroughSway(SwayChange change, const std::string& error) {
    if (!error.empty()) {
        change.Withdraw();
        return Failure("sway refused the background: " + error + "; the previous wallpaper stays");
    }
    for (auto& [names, file] : change.published)
        names.RemoveStale();
    EndOwnSwaybg();
    if (reloads_)
        reloads_->SetCommand(change.command);
    else
        reloads_ = std::make_unique<SwayReloadWatcher>(swaySocket_, change.command);
    return {true, {}};
}

void SwaybgWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    std::string swaybg;
    SwaybgStart start;
    // Lookups that need no disk work happen on the calling thread; a failure is delivered without
    // starting the worker.
    if (swaySocket_.empty()) {
        swaybg = tools_.Find("swaybg");
        const auto folder = swaybg.empty() ? std::string() : RuntimeFolder();
        if (swaybg.empty() || folder.empty()) {
            Deliver(context, std::move(done),
                    Failure(swaybg.empty() ? kNoSwaybg : "no private runtime folder to keep track of swaybg"));
            return;
        }
        start.pidFile = folder + "/swaybg.pid";
        start.errorFile = folder + "/swaybg-start.err";
    }
    // Decoding, cropping and writing PNG files is work for a worker.
    struct Prepared {
        SwayChange change; // through sway's IPC, or
        std::string fresh; // the picture for swaybg
        std::string error;
    };
    Later(
        tasks::Run(
            [dataDir = dataDir_, request, sway = !swaySocket_.empty(), perMonitor = PerMonitor(request.monitors)] {
                Prepared prepared;
                // Null pixels mean the picture is read from `pictureFile`.
                const QImage* pixels = request.pixels.isNull() ? nullptr : &request.pixels;
                const QImage picture = PictureToApply(request.pictureFile, pixels);
                if (picture.isNull())
                    prepared.error = "cannot read the picture " + request.pictureFile;
                else if (sway)
                    PrepareSwayChange(dataDir, picture, request.monitors, perMonitor, request.fillColorBGR,
                                      &prepared.change, &prepared.error);
                else
                    prepared.fresh = FreshNames(dataDir).PublishPng(picture, &prepared.error);
                return prepared;
            }),
        lifetime_.get(),
        [this, swaybg, start, fill = request.fillColorBGR, context, done = std::move(done)](Prepared prepared) mutable {
            if (!prepared.error.empty()) {
                Deliver(context, done, Failure(prepared.error));
                return;
            }
            if (!swaySocket_.empty()) {
                // Copied because `prepared.change` is moved into the callback within the same
                // call's arguments.
                const std::string command = prepared.change.command;
                RunSwayCommandAsync(
                    swaySocket_, command, lifetime_.get(),
                    [this, change = std::move(prepared.change), context, done](const std::string& error) {
                        Deliver(context, done, FinishThroughSway(change, error));
                    });
                return;
            }
            std::string error;
            // `start` is the lambda's own copy, made mutable so StartSwaybg can fill in the pid
            // and picture.
            if (!StartSwaybg(swaybg, prepared.fresh, fill, &start, &error)) {
                Deliver(context, done, Failure(error));
                return;
            }
            // swaybg gives no sign that it has drawn: one that ends within the start wait failed, one still
            // running then is up. Looked at every 10 ms, without holding the event loop.
            auto* look = new QTimer(lifetime_.get());
            look->setInterval(10);
            QObject::connect(look, &QTimer::timeout, lifetime_.get(),
                             [this, look, start, deadline = QDeadlineTimer(startWait_), context, done] {
                                 const bool running = Running(start.started);
                                 // Polling continues while swaybg runs and the wait has not ended.
                                 // Either it ended early (failure) or it survived the wait
                                 // (success).
                                 if (running && !deadline.hasExpired())
                                     return;
                                 look->stop();
                                 look->deleteLater();
                                 Deliver(context, done, FinishSwaybg(start, running));
                             });
            look->start();
        });
}

// Used after sway took the background over IPC. A swaybg recorded earlier is ended only while its
// start time still matches; the record is removed either way.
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
    // An explicitly given runtime folder takes precedence over the private one.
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
    // With a sway socket the change goes through IPC, and swaybg is not looked for at all.
    if (!swaySocket_.empty()) {
        const QImage picture = PictureToApply(pictureFile, pixels);
        if (picture.isNull())
            return Failure("cannot read the picture " + pictureFile);
        SwayChange change;
        std::string error;
        if (!PrepareSwayChange(dataDir_, picture, {}, false, fillColorBGR, &change, &error))
            return Failure(error);
        const std::string refused = RunSwayCommand(swaySocket_, change.command);
        return FinishThroughSway(std::move(change), refused);
    }
    const auto swaybg = tools_.Find("swaybg");
    if (swaybg.empty())
        return Failure(kNoSwaybg);
    const auto folder = RuntimeFolder();
    if (folder.empty())
        return Failure("no private runtime folder to keep track of swaybg");
    SwaybgStart start;
    start.pidFile = folder + "/swaybg.pid";
    start.errorFile = folder + "/swaybg-start.err";

    // swaybg built without gdk-pixbuf reads only PNG.
    QImage picture = PictureToApply(pictureFile, pixels);
    if (picture.isNull())
        return Failure("cannot read the picture " + pictureFile);
    std::string error;
    // Published before starting swaybg; StartSwaybg or FinishSwaybg withdraw it on failure.
    const auto fresh = names_.PublishPng(picture, &error);
    if (fresh.empty())
        return Failure(error);
    if (!StartSwaybg(swaybg, fresh, fillColorBGR, &start, &error))
        return Failure(error);
    // Blocks for up to `startWait_` to see whether swaybg stays up.
    return FinishSwaybg(start, StaysUp(start.started, startWait_));
}

bool SwaybgWallpaper::StartSwaybg(const std::string& swaybg, const std::string& fresh, std::uint32_t fillColorBGR,
                                  SwaybgStart* start, std::string* error) {
    // `-o *` covers every output, with the picture centred on the fill colour.
    const QStringList arguments{QStringLiteral("-o"), QStringLiteral("*"),
                                QStringLiteral("-i"), QString::fromStdString(fresh),
                                QStringLiteral("-m"), QStringLiteral("center"),
                                QStringLiteral("-c"), QString::fromStdString(ColorToHex(fillColorBGR))};
    // The running swaybg keeps writing to its own, now nameless, error file.
    ::unlink(start->errorFile.c_str());
    // A start that reports no positive pid counts as failed, and its picture is withdrawn.
    qint64 pid = 0;
    if (!tools_.StartDetached(swaybg, arguments, &pid, start->errorFile) || pid <= 0) {
        names_.Withdraw(fresh);
        *error = "swaybg could not be started";
        return false;
    }
    start->fresh = fresh;
    // The start time is read right after launch, so later checks can tell this process from a pid
    // reused by another.
    start->started = {pid, ProcessStartTime(pid)};
    return true;
}

ApplyResult SwaybgWallpaper::FinishSwaybg(const SwaybgStart& start, bool up) {
    if (!up) {
        // A swaybg that ended leaves the previous one and its picture in place; the last line of
        // its error file explains why.
        names_.Withdraw(start.fresh);
        const auto why = LastErrorLine(start.errorFile);
        return Failure("swaybg ended at once" + (why.empty() ? std::string() : " (" + why + ")") +
                       "; the previous wallpaper stays");
    }
    // The old record must be read before the new one overwrites it.
    const ProcessId previous = ReadPidFile(start.pidFile);
    if (!WritePidFile(start.pidFile, start.started))
        Trace("wlroots wallpaper: cannot record the swaybg process in " + start.pidFile);
    // The older swaybg surface stays on top, so it has to go now that the new one is up; only
    // if it is still the process we started.
    if (previous.pid > 0 && previous.pid != start.started.pid && previous.startTime != 0 &&
        ProcessStartTime(previous.pid) == previous.startTime)
        ::kill(static_cast<pid_t>(previous.pid), SIGTERM);
    // Older pictures are removed only now that the new swaybg is up and the old one has been
    // signalled.
    names_.RemoveStale();
    return {true, {}};
}

} // namespace muralo::platform
