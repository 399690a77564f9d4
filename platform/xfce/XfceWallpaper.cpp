#include "platform/xfce/XfceWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/Deliver.h"
#include "platform/MonitorParts.h"
#include "tasks/Background.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace muralo::platform {

namespace {

constexpr const char* kChannel = "xfce4-desktop";
constexpr const char* kNoTool = "the xfconf-query tool is not installed (package xfconf)";
const std::string kLastImage = "last-image";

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

struct Backdrop {
    std::string folder; // "/backdrop/screen0/monitor<NAME>/workspace<N>/"
    std::string image;
};

ToolCall SetCall(const std::string& tool, const std::string& property, const QStringList& typesAndValues) {
    auto arguments = ChannelArguments(property);
    arguments << QStringLiteral("-n") << typesAndValues;
    return {tool, arguments};
}

} // namespace

// One change: the backdrops it writes, the files it published for them, and the calls that write them and
// then read the pictures back.
struct XfceWallpaper::Change {
    std::vector<Backdrop> backdrops;
    std::string fresh;                   // the one picture of all backdrops, or
    std::shared_ptr<MonitorParts> parts; // each monitor's part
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
                                               const std::vector<std::string>& newMonitors, std::string* error) {
    auto change = std::make_shared<XfceWallpaper::Change>();
    if (monitors.size() <= 1) {
        std::vector<std::string> targets = folders;
        // A desktop never configured: create the first workspace of every output, as xfdesktop names them.
        for (const auto& monitor : targets.empty() ? newMonitors : std::vector<std::string>{})
            targets.push_back("/backdrop/screen0/monitor" + monitor + "/workspace0/");
        change->fresh = names.Publish(pictureFile, error);
        if (change->fresh.empty())
            return nullptr;
        for (const auto& folder : targets)
            change->backdrops.push_back({folder, change->fresh});
    } else {
        change->parts = std::make_shared<MonitorParts>(dataDir);
        if (!change->parts->Publish(pictureFile, pixels, monitors, error))
            return nullptr;
        // Every workspace of each monitor gets that monitor's part; a monitor xfdesktop has no settings
        // for yet gets its first workspace. Settings of monitors not plugged in now stay as they are.
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const auto name = MonitorName(monitors[i].connector);
            if (name.empty()) {
                Trace("xfce wallpaper: a monitor without a name is left as it is");
                continue;
            }
            const auto prefix = "/backdrop/screen0/monitor" + name + "/";
            const auto before = change->backdrops.size();
            for (const auto& folder : folders) {
                if (folder.compare(0, prefix.size(), prefix) == 0)
                    change->backdrops.push_back({folder, change->parts->File(i)});
            }
            if (change->backdrops.size() == before)
                change->backdrops.push_back({prefix + "workspace0/", change->parts->File(i)});
        }
        if (change->backdrops.empty()) {
            change->parts->Withdraw();
            *error = "no monitor has a name to give xfdesktop";
            return nullptr;
        }
    }

    // Each image centred on the colour in its folder, then the pictures read back.
    const QString d = QStringLiteral("double");
    const QString s = QStringLiteral("-s");
    const QString t = QStringLiteral("-t");
    for (const auto& [folder, image] : change->backdrops) {
        change->calls.push_back(
            SetCall(tool, folder + "image-style", {t, QStringLiteral("int"), s, QStringLiteral("1")}));
        change->calls.push_back(
            SetCall(tool, folder + "color-style", {t, QStringLiteral("int"), s, QStringLiteral("0")}));
        change->calls.push_back(
            SetCall(tool, folder + "rgba1",
                    {t, d, t, d, t, d, t, d, s, Fraction(fillColorBGR & 0xff), s, Fraction((fillColorBGR >> 8) & 0xff),
                     s, Fraction((fillColorBGR >> 16) & 0xff), s, QStringLiteral("1.000000")}));
        change->calls.push_back(
            SetCall(tool, folder + kLastImage, {t, QStringLiteral("string"), s, QString::fromStdString(image)}));
    }
    change->writes = change->calls.size();
    for (const auto& backdrop : change->backdrops)
        change->calls.push_back({tool, ChannelArguments(backdrop.folder + kLastImage)});
    return change;
}

} // namespace

XfceWallpaper::XfceWallpaper(std::string dataDir, ToolOptions tools, std::vector<std::string> monitorNames)
    : dataDir_(dataDir), names_(std::move(dataDir)), tools_(std::move(tools)), monitorNames_(std::move(monitorNames)),
      lifetime_(std::make_unique<QObject>()) {}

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
    return {true, {}};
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
    const auto change = Prepare(tool, names_, dataDir_, BackdropFolders(properties), pictureFile, pixels, fillColorBGR,
                                monitors, NewMonitorNames(), &error);
    if (!change)
        return Failure(error);
    return Finish(*change, tools_.RunAll(change->calls));
}

void XfceWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    using Prepared = std::pair<std::shared_ptr<Change>, std::string>; // the change, or why there is none
    const auto tool = tools_.Find("xfconf-query");
    if (tool.empty()) {
        Deliver(context, std::move(done), Failure(kNoTool));
        return;
    }
    QObject* lifetime = lifetime_.get();
    tools_.RunAsync({tool, ListArguments()}, lifetime,
                    [this, lifetime, tool, request = std::move(request), newMonitors = NewMonitorNames(), context,
                     done = std::move(done)](const ToolResult& listed) {
                        std::vector<std::string> properties;
                        std::string error;
                        if (!ParseList(listed, &properties, &error)) {
                            Deliver(context, done, Failure(error));
                            return;
                        }
                        Later(tasks::Run([tool, names = names_, dataDir = dataDir_,
                                          folders = BackdropFolders(properties), request, newMonitors] {
                                  std::string why;
                                  const QImage* pixels = request.pixels.isNull() ? nullptr : &request.pixels;
                                  auto change = Prepare(tool, names, dataDir, folders, request.pictureFile, pixels,
                                                        request.fillColorBGR, request.monitors, newMonitors, &why);
                                  return Prepared{change, why};
                              }),
                              lifetime, [this, lifetime, context, done](const Prepared& prepared) {
                                  // Named, not bound: clang 14 lets no lambda capture a structured binding.
                                  const std::shared_ptr<Change> change = prepared.first;
                                  const std::string& why = prepared.second;
                                  if (!change) {
                                      Deliver(context, done, Failure(why));
                                      return;
                                  }
                                  tools_.RunAllAsync(
                                      change->calls, lifetime,
                                      [this, change, context, done](const std::vector<ToolResult>& results) {
                                          Deliver(context, done, Finish(*change, results));
                                      });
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
