#include "platform/xfce/XfceWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/Deliver.h"
#include "platform/MonitorParts.h"
#include "tasks/Background.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

namespace muralo::platform {

namespace {

constexpr const char* kChannel = "xfce4-desktop";
constexpr const char* kNoTool = "the xfconf-query tool is not installed (package xfconf)";
const std::string kLastImage = "last-image";
constexpr int kSettleMs = 300;

ApplyResult Failure(std::string message) {
    Trace("xfce wallpaper: " + message);
    return {false, std::move(message)};
}

QStringList ChannelArguments(const std::string& property) {
    return {QStringLiteral("-c"), QLatin1String(kChannel), QStringLiteral("-p"), QString::fromStdString(property)};
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Folders ("…/workspace0/") that hold a last-image property: one per monitor and workspace.
std::vector<std::string> BackdropFolders(const std::vector<std::string>& properties) {
    std::vector<std::string> folders;
    for (const auto& property : properties) {
        if (property.size() > kLastImage.size() && property.compare(0, 10, "/backdrop/") == 0 &&
            property.compare(property.size() - kLastImage.size() - 1, std::string::npos, "/" + kLastImage) == 0)
            folders.push_back(property.substr(0, property.size() - kLastImage.size()));
    }
    return folders;
}

// xfdesktop names a monitor's settings after its connector without blanks.
std::string MonitorName(std::string connector) {
    connector.erase(std::remove(connector.begin(), connector.end(), ' '), connector.end());
    return connector;
}

QString Fraction(std::uint32_t channel) {
    return QString::number(channel / 255.0, 'f', 6);
}

QStringList ListArguments() {
    return {QStringLiteral("-c"), QLatin1String(kChannel), QStringLiteral("-l")};
}

// xfwm4 keeps the number of workspaces; xfdesktop makes a workspace's backdrop settings only once
// it is shown, so that number, not the folders there are, says which workspaces a monitor has.
QStringList CountArguments() {
    return {QStringLiteral("-c"), QStringLiteral("xfwm4"), QStringLiteral("-p"),
            QStringLiteral("/general/workspace_count")};
}

// The number of workspaces from what the count query gave; 0 when it is not known.
int WorkspaceCount(const ToolResult& result) {
    constexpr int kMaxWorkspaces = 32; // xfwm4's own limit
    bool ok = false;
    const int count = QString::fromStdString(result.out).trimmed().toInt(&ok);
    if (!result.Succeeded() || !ok || count < 1) {
        Trace("xfce wallpaper: the number of workspaces is not known, only the existing ones are set", 1);
        return 0;
    }
    return std::min(count, kMaxWorkspaces);
}

// The backdrop folder ("/backdrop/screen0/monitor<NAME>/workspace<N>/") a property lies in; "" for any
// other property.
std::string WorkspaceFolder(const std::string& property) {
    static const std::string kWorkspace = "/workspace";
    if (property.compare(0, 10, "/backdrop/") != 0)
        return {};
    const auto at = property.find(kWorkspace);
    if (at == std::string::npos)
        return {};
    auto end = at + kWorkspace.size();
    const auto digits = end;
    while (end < property.size() && property[end] >= '0' && property[end] <= '9')
        ++end;
    if (end == digits || end >= property.size() || property[end] != '/')
        return {};
    return property.substr(0, end + 1);
}

// The channel's properties, sorted, from what `xfconf-query -l` gave; false with `error` set.
bool ParseList(const ToolResult& result, std::vector<std::string>* properties, std::string* error) {
    properties->clear();
    if (!result.Succeeded()) {
        // A channel that was never written lists as an error; that is an empty channel, not a failure.
        const auto& text = result.err.empty() ? result.out : result.err;
        if (result.finished && (text.find("does not exist") != std::string::npos ||
                                text.find("contains no properties") != std::string::npos))
            return true;
        *error = DescribeFailure("xfconf-query -l", result);
        return false;
    }
    for (const auto& line : QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        properties->push_back(line.trimmed().toStdString());
    std::sort(properties->begin(), properties->end());
    return true;
}

ToolCall SetCall(const std::string& tool, const std::string& property, const QStringList& typesAndValues) {
    auto arguments = ChannelArguments(property);
    arguments << QStringLiteral("-n") << typesAndValues;
    return {tool, arguments};
}

struct Backdrop {
    std::string folder; // "/backdrop/screen0/monitor<NAME>/workspace<N>/"
    std::string image;
};

// Each image centred on the colour in its folder.
std::vector<ToolCall> BackdropCalls(const std::string& tool, const std::vector<Backdrop>& backdrops,
                                    std::uint32_t fillColorBGR) {
    const QString d = QStringLiteral("double");
    const QString s = QStringLiteral("-s");
    const QString t = QStringLiteral("-t");
    std::vector<ToolCall> calls;
    for (const auto& [folder, image] : backdrops) {
        calls.push_back(SetCall(tool, folder + "image-style", {t, QStringLiteral("int"), s, QStringLiteral("1")}));
        calls.push_back(SetCall(tool, folder + "color-style", {t, QStringLiteral("int"), s, QStringLiteral("0")}));
        calls.push_back(
            SetCall(tool, folder + "rgba1",
                    {t, d, t, d, t, d, t, d, s, Fraction(fillColorBGR & 0xff), s, Fraction((fillColorBGR >> 8) & 0xff),
                     s, Fraction((fillColorBGR >> 16) & 0xff), s, QStringLiteral("1.000000")}));
        calls.push_back(
            SetCall(tool, folder + kLastImage, {t, QStringLiteral("string"), s, QString::fromStdString(image)}));
    }
    return calls;
}

// Tells of each property xfconf changes: xfconfd's PropertyChanged signal, followed through the event loop.
class XfconfSignal : public QObject {
    Q_OBJECT
public:
    explicit XfconfSignal(std::function<void(const std::string& channel, const std::string& property)> changed)
        : changed_(std::move(changed)) {}

public Q_SLOTS:
    void PropertyChanged(const QString& channel, const QString& property, const QDBusVariant&) {
        changed_(channel.toStdString(), property.toStdString());
    }

private:
    std::function<void(const std::string&, const std::string&)> changed_;
};

} // namespace

// What the last change gave each monitor, so that a workspace folder xfdesktop makes later (a workspace
// shown for the first time, one added) gets it too.
struct XfceWallpaper::Following {
    std::unique_ptr<XfconfSignal> signal; // null until subscribed
    bool subscribing = false;
    int changing = 0; // changes under way: what they write is theirs, not xfdesktop's
    std::string tool;
    std::string everyImage;                                         // one picture for every folder, or
    std::vector<std::pair<std::string, std::string>> monitorImages; // each monitor's, by its folder prefix
    std::uint32_t fillColorBGR = 0;
    std::set<std::string> known; // folders there were or that got the picture
    std::vector<Backdrop> pending;
    // xfdesktop writes a new folder's keys one after another: ours follow once it has done so.
    QTimer settle;
};

// One change: the backdrops it writes, the files it published for them, and the calls that write them and
// then read the pictures back.
struct XfceWallpaper::Change {
    std::vector<Backdrop> backdrops;
    std::vector<std::string> listed;                                // the backdrop folders there were
    std::string fresh;                                              // the one picture of all backdrops, or
    std::shared_ptr<MonitorParts> parts;                            // each monitor's part,
    std::vector<std::pair<std::string, std::string>> monitorImages; // by the monitor's folder prefix
    std::uint32_t fillColorBGR = 0;
    std::vector<ToolCall> calls;
    std::size_t writes = 0; // the first calls; the read-backs follow

    void Withdraw(FreshNames& names) const {
        if (parts)
            parts->Withdraw();
        else
            names.Withdraw(fresh);
    }
    void RemoveStale(FreshNames& names) const {
        if (parts)
            parts->RemoveStale();
        else
            names.RemoveStale();
    }
};

namespace {

// Publishes the picture (or each monitor's part) and plans its backdrops among the folders that hold a
// picture today; null with `error` set. Touches only the disk, so it may run on a worker.
std::shared_ptr<XfceWallpaper::Change> Prepare(const std::string& tool, FreshNames names, const std::string& dataDir,
                                               const std::vector<std::string>& folders, const std::string& pictureFile,
                                               const QImage* pixels, std::uint32_t fillColorBGR,
                                               const std::vector<Monitor>& monitors,
                                               const std::vector<std::string>& newMonitors, int workspaceCount,
                                               std::string* error) {
    auto change = std::make_shared<XfceWallpaper::Change>();
    change->listed = folders;
    change->fillColorBGR = fillColorBGR;
    // Every workspace of a monitor, those xfdesktop has not shown yet too (the first where the number is
    // not known), beside the folders it has already.
    const auto workspaces = [&folders, workspaceCount](const std::string& prefix) {
        std::vector<std::string> targets;
        for (const auto& folder : folders) {
            if (folder.compare(0, prefix.size(), prefix) == 0)
                targets.push_back(folder);
        }
        for (int n = 0; n < std::max(workspaceCount, 1); ++n) {
            auto folder = prefix + "workspace" + std::to_string(n) + "/";
            if (std::find(targets.begin(), targets.end(), folder) == targets.end() &&
                (n < workspaceCount || targets.empty()))
                targets.push_back(std::move(folder));
        }
        return targets;
    };
    if (monitors.size() <= 1) {
        std::vector<std::string> targets = folders;
        // Each output as xfdesktop names them, on a desktop never configured too.
        for (const auto& monitor : newMonitors) {
            for (auto& folder : workspaces("/backdrop/screen0/monitor" + monitor + "/")) {
                if (std::find(targets.begin(), targets.end(), folder) == targets.end())
                    targets.push_back(std::move(folder));
            }
        }
        change->fresh = names.Publish(pictureFile, error);
        if (change->fresh.empty())
            return nullptr;
        for (const auto& folder : targets)
            change->backdrops.push_back({folder, change->fresh});
    } else {
        change->parts = std::make_shared<MonitorParts>(dataDir);
        if (!change->parts->Publish(pictureFile, pixels, monitors, error))
            return nullptr;
        // Every workspace of each monitor gets that monitor's part. Settings of monitors not plugged in
        // now stay as they are.
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const auto name = MonitorName(monitors[i].connector);
            if (name.empty()) {
                Trace("xfce wallpaper: a monitor without a name is left as it is");
                continue;
            }
            const auto prefix = "/backdrop/screen0/monitor" + name + "/";
            change->monitorImages.emplace_back(prefix, change->parts->File(i));
            for (const auto& folder : workspaces(prefix))
                change->backdrops.push_back({folder, change->parts->File(i)});
        }
        if (change->backdrops.empty()) {
            change->parts->Withdraw();
            *error = "no monitor has a name to give xfdesktop";
            return nullptr;
        }
    }

    // Each image centred on the colour in its folder, then the pictures read back.
    change->calls = BackdropCalls(tool, change->backdrops, fillColorBGR);
    change->writes = change->calls.size();
    for (const auto& backdrop : change->backdrops)
        change->calls.push_back({tool, ChannelArguments(backdrop.folder + kLastImage)});
    return change;
}

} // namespace

XfceWallpaper::XfceWallpaper(std::string dataDir, ToolOptions tools, std::vector<std::string> monitorNames)
    : dataDir_(dataDir), names_(std::move(dataDir)), tools_(std::move(tools)), monitorNames_(std::move(monitorNames)),
      lifetime_(std::make_unique<QObject>()), following_(std::make_unique<Following>()) {
    following_->settle.setSingleShot(true);
    following_->settle.setInterval(kSettleMs);
    QObject::connect(&following_->settle, &QTimer::timeout, lifetime_.get(), [this] { WritePending(); });
}

XfceWallpaper::~XfceWallpaper() = default;

std::vector<std::string> XfceWallpaper::NewMonitorNames() const {
    auto monitors = monitorNames_;
    if (monitors.empty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens())
            monitors.push_back(MonitorName(screen->name().toStdString()));
    }
    if (monitors.empty())
        monitors.push_back("0");
    return monitors;
}

ApplyResult XfceWallpaper::Finish(const Change& change, const std::vector<ToolResult>& results) {
    std::string error;
    for (std::size_t i = 0; i < results.size() && error.empty(); ++i) {
        const auto property = change.calls[i].arguments.at(3).toStdString();
        if (i < change.writes && !results[i].Succeeded())
            error = DescribeFailure("xfconf-query " + property, results[i]);
        else if (i >= change.writes &&
                 (!results[i].Succeeded() || Trimmed(results[i].out) != change.backdrops[i - change.writes].image))
            error = "xfconf did not keep " + property;
    }
    if (error.empty() && results.size() < change.calls.size())
        error = "xfconf-query was not run for every backdrop";
    if (!error.empty()) {
        change.Withdraw(names_);
        return Failure(error);
    }
    change.RemoveStale(names_);
    Remember(change);
    return {true, {}};
}

void XfceWallpaper::Remember(const Change& change) {
    // Followed through the event loop of the backend's thread only.
    if (QThread::currentThread() != lifetime_->thread() || change.calls.empty())
        return;
    Following& f = *following_;
    std::set<std::string> known(change.listed.begin(), change.listed.end());
    for (const auto& backdrop : change.backdrops)
        known.insert(backdrop.folder);
    // Folders made while the change ran got the older picture, or none yet: they get this one.
    std::vector<std::string> late;
    for (const auto& folder : f.known) {
        if (known.count(folder) == 0)
            late.push_back(folder);
    }
    f.tool = change.calls.front().program;
    f.everyImage = change.parts ? std::string() : change.fresh;
    f.monitorImages = change.monitorImages;
    f.fillColorBGR = change.fillColorBGR;
    f.known = std::move(known);
    f.pending.clear();
    for (const auto& folder : late)
        Made(folder);
    Subscribe();
}

void XfceWallpaper::Subscribe() {
    Following& f = *following_;
    if (f.signal || f.subscribing)
        return;
    // Without a bus address D-Bus would start a bus of its own, which nobody else would use.
    if (tools_.Options().environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()) {
        Trace("xfce wallpaper: no session bus, so workspaces made later are not followed", 1);
        return;
    }
    f.subscribing = true;
    // Opening the bus may wait for it: on a worker, then the subscription on this thread.
    Later(tasks::Run([options = tools_.Options()] { return ToolsSessionBus(options); }), lifetime_.get(),
          [this](QDBusConnection bus) {
              Following& following = *following_;
              following.subscribing = false;
              // The slot's argument types must be known by name before Qt D-Bus matches it to the signal.
              qRegisterMetaType<QDBusVariant>();
              auto signal =
                  std::make_unique<XfconfSignal>([this](const std::string& channel, const std::string& property) {
                      if (channel == kChannel)
                          Made(WorkspaceFolder(property));
                  });
              if (!bus.isConnected() ||
                  !bus.connect(QString(), QStringLiteral("/org/xfce/Xfconf"), QStringLiteral("org.xfce.Xfconf"),
                               QStringLiteral("PropertyChanged"), signal.get(),
                               SLOT(PropertyChanged(QString, QString, QDBusVariant)))) {
                  Trace("xfce wallpaper: xfconf's changes cannot be followed: " +
                            bus.lastError().message().toStdString(),
                        1);
                  return;
              }
              following.signal = std::move(signal);
              // Folders made before the subscription took effect.
              if (!following.tool.empty())
                  tools_.RunAsync({following.tool, ListArguments()}, lifetime_.get(), [this](const ToolResult& listed) {
                      std::vector<std::string> properties;
                      std::string error;
                      if (ParseList(listed, &properties, &error)) {
                          for (const auto& folder : BackdropFolders(properties))
                              Made(folder);
                      }
                  });
          });
}

void XfceWallpaper::Made(const std::string& folder) {
    Following& f = *following_;
    // Before the first change ends the folder is only noted: that change's end tells whether it covered it.
    if (folder.empty() || !f.known.insert(folder).second || f.tool.empty())
        return;
    std::string image = f.everyImage;
    for (const auto& monitor : f.monitorImages) {
        if (folder.compare(0, monitor.first.size(), monitor.first) == 0)
            image = monitor.second;
    }
    if (image.empty())
        return; // a monitor that was not plugged in at the last change
    Trace("xfce wallpaper: xfdesktop made " + folder + ", which gets the picture its monitor shows");
    f.pending.push_back({folder, image});
    f.settle.start();
}

void XfceWallpaper::WritePending() {
    Following& f = *following_;
    if (f.pending.empty())
        return;
    if (f.changing > 0) {
        // The change's own folders come through here too; at its end it tells which are left.
        f.settle.start();
        return;
    }
    const auto calls = BackdropCalls(f.tool, f.pending, f.fillColorBGR);
    f.pending.clear();
    tools_.RunAllAsync(calls, lifetime_.get(), [](const std::vector<ToolResult>& results) {
        if (!results.empty() && !results.back().Succeeded())
            Trace("xfce wallpaper: a new workspace keeps xfdesktop's picture: " +
                  DescribeFailure("xfconf-query", results.back()));
    });
}

ApplyResult XfceWallpaper::Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) {
    return ApplyMonitors(pictureFile, pixels, fillColorBGR, {});
}

ApplyResult XfceWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage* pixels,
                                         std::uint32_t fillColorBGR, const std::vector<Monitor>& monitors) {
    const auto tool = tools_.Find("xfconf-query");
    if (tool.empty())
        return Failure(kNoTool);
    std::vector<std::string> properties;
    std::string error;
    if (!ParseList(tools_.Run(tool, ListArguments()), &properties, &error))
        return Failure(error);
    const int workspaces = WorkspaceCount(tools_.Run(tool, CountArguments()));
    const auto change = Prepare(tool, names_, dataDir_, BackdropFolders(properties), pictureFile, pixels, fillColorBGR,
                                monitors, NewMonitorNames(), workspaces, &error);
    if (!change)
        return Failure(error);
    return Finish(*change, tools_.RunAll(change->calls));
}

void XfceWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    const auto tool = tools_.Find("xfconf-query");
    if (tool.empty()) {
        Deliver(context, std::move(done), Failure(kNoTool));
        return;
    }
    Subscribe(); // under way while the change runs
    ++following_->changing;
    QObject* lifetime = lifetime_.get();
    tools_.RunAsync({tool, ListArguments()}, lifetime,
                    [this, lifetime, tool, request = std::move(request), context,
                     done = std::move(done)](const ToolResult& listed) {
                        std::vector<std::string> properties;
                        std::string error;
                        if (!ParseList(listed, &properties, &error)) {
                            --following_->changing;
                            Deliver(context, done, Failure(error));
                            return;
                        }
                        tools_.RunAsync({tool, CountArguments()}, lifetime,
                                        [this, tool, request, context, done,
                                         folders = BackdropFolders(properties)](const ToolResult& counted) {
                                            PrepareAndWrite(tool, request, folders, WorkspaceCount(counted), context,
                                                            done);
                                        });
                    });
}

void XfceWallpaper::PrepareAndWrite(const std::string& tool, const ApplyRequest& request,
                                    const std::vector<std::string>& folders, int workspaces, QObject* context,
                                    const ApplyDone& done) {
    using Prepared = std::pair<std::shared_ptr<Change>, std::string>; // the change, or why there is none
    QObject* lifetime = lifetime_.get();
    Later(tasks::Run([tool, names = names_, dataDir = dataDir_, folders, request, newMonitors = NewMonitorNames(),
                      workspaces] {
              std::string why;
              const QImage* pixels = request.pixels.isNull() ? nullptr : &request.pixels;
              auto change = Prepare(tool, names, dataDir, folders, request.pictureFile, pixels, request.fillColorBGR,
                                    request.monitors, newMonitors, workspaces, &why);
              return Prepared{change, why};
          }),
          lifetime, [this, lifetime, context, done](const Prepared& prepared) {
              // Named, not bound: clang 14 lets no lambda capture a structured binding.
              const std::shared_ptr<Change> change = prepared.first;
              const std::string& why = prepared.second;
              if (!change) {
                  --following_->changing;
                  Deliver(context, done, Failure(why));
                  return;
              }
              tools_.RunAllAsync(change->calls, lifetime,
                                 [this, change, context, done](const std::vector<ToolResult>& results) {
                                     --following_->changing;
                                     Deliver(context, done, Finish(*change, results));
                                 });
          });
}

std::int64_t XfceWallpaper::DesktopColor() {
    const auto tool = tools_.Find("xfconf-query");
    if (tool.empty()) {
        Trace("xfce desktop colour: the xfconf-query tool is not installed", 1);
        return -1;
    }
    std::vector<std::string> properties;
    std::string error;
    if (!ParseList(tools_.Run(tool, ListArguments()), &properties, &error)) {
        Trace("xfce desktop colour: " + error, 1);
        return -1;
    }
    const auto folders = BackdropFolders(properties);
    const auto colorProperty = folders.empty() ? std::string() : folders.front() + "rgba1";
    if (colorProperty.empty() || !std::binary_search(properties.begin(), properties.end(), colorProperty))
        return 0; // never set: nothing but black was chosen
    const auto result = tools_.Run(tool, ChannelArguments(colorProperty));
    std::vector<double> values;
    for (auto line : QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (!line.contains(QLatin1Char('.')))
            line.replace(QLatin1Char(','), QLatin1Char('.')); // a decimal comma from the tool's locale
        bool ok = false;
        const double value = line.toDouble(&ok);
        if (ok)
            values.push_back(value);
    }
    if (!result.Succeeded() || values.size() < 3) {
        Trace("xfce desktop colour not understood: " + Trimmed(result.out), 1);
        return -1;
    }
    return ColorFromFractions(values[0], values[1], values[2]);
}

} // namespace muralo::platform

#include "XfceWallpaper.moc"
