#include "platform/xfce/XfceWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/MonitorParts.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace muralo::platform {

namespace {

constexpr const char* kChannel = "xfce4-desktop";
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

} // namespace

XfceWallpaper::XfceWallpaper(std::string dataDir, ToolOptions tools, std::vector<std::string> monitorNames)
    : dataDir_(dataDir), names_(std::move(dataDir)), tools_(std::move(tools)), monitorNames_(std::move(monitorNames)) {}

bool XfceWallpaper::ListProperties(const std::string& tool, std::vector<std::string>* properties,
                                   std::string* error) const {
    const auto result = tools_.Run(tool, {QStringLiteral("-c"), QLatin1String(kChannel), QStringLiteral("-l")});
    if (!result.Succeeded()) {
        // A channel that was never written lists as an error; that is an empty channel, not a failure.
        const auto& text = result.err.empty() ? result.out : result.err;
        if (result.finished && (text.find("does not exist") != std::string::npos ||
                                text.find("contains no properties") != std::string::npos)) {
            properties->clear();
            return true;
        }
        *error = DescribeFailure("xfconf-query -l", result);
        return false;
    }
    properties->clear();
    for (const auto& line : QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        properties->push_back(line.trimmed().toStdString());
    std::sort(properties->begin(), properties->end());
    return true;
}

bool XfceWallpaper::SetProperty(const std::string& tool, const std::string& property, const QStringList& typesAndValues,
                                std::string* error) const {
    auto arguments = ChannelArguments(property);
    arguments << QStringLiteral("-n") << typesAndValues;
    const auto result = tools_.Run(tool, arguments);
    if (!result.Succeeded()) {
        *error = DescribeFailure("xfconf-query " + property, result);
        return false;
    }
    return true;
}

bool XfceWallpaper::Backdrops(std::string* tool, std::vector<std::string>* folders, std::string* error) const {
    *tool = tools_.Find("xfconf-query");
    if (tool->empty()) {
        *error = "the xfconf-query tool is not installed (package xfconf)";
        return false;
    }
    std::vector<std::string> properties;
    if (!ListProperties(*tool, &properties, error))
        return false;
    *folders = BackdropFolders(properties);
    return true;
}

bool XfceWallpaper::WriteBackdrops(const std::string& tool, const std::vector<Backdrop>& backdrops,
                                   std::uint32_t fillColorBGR, std::string* error) const {
    const QString d = QStringLiteral("double");
    const QString s = QStringLiteral("-s");
    const QString t = QStringLiteral("-t");
    for (const auto& [folder, image] : backdrops) {
        const bool ok =
            SetProperty(tool, folder + "image-style", {t, QStringLiteral("int"), s, QStringLiteral("1")}, error) &&
            SetProperty(tool, folder + "color-style", {t, QStringLiteral("int"), s, QStringLiteral("0")}, error) &&
            SetProperty(tool, folder + "rgba1",
                        {t, d, t, d, t, d, t, d, s, Fraction(fillColorBGR & 0xff), s,
                         Fraction((fillColorBGR >> 8) & 0xff), s, Fraction((fillColorBGR >> 16) & 0xff), s,
                         QStringLiteral("1.000000")},
                        error) &&
            SetProperty(tool, folder + kLastImage, {t, QStringLiteral("string"), s, QString::fromStdString(image)},
                        error);
        if (!ok)
            return false;
    }
    for (const auto& [folder, image] : backdrops) {
        const auto result = tools_.Run(tool, ChannelArguments(folder + kLastImage));
        if (!result.Succeeded() || Trimmed(result.out) != image) {
            *error = "xfconf did not keep " + folder + kLastImage;
            return false;
        }
    }
    return true;
}

ApplyResult XfceWallpaper::Apply(const std::string& pictureFile, const QImage*, std::uint32_t fillColorBGR) {
    std::string tool;
    std::vector<std::string> folders;
    std::string error;
    if (!Backdrops(&tool, &folders, &error))
        return Failure(error);
    if (folders.empty()) {
        // A desktop never configured: create the first workspace of every output, as xfdesktop names them.
        auto monitors = monitorNames_;
        if (monitors.empty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            for (const QScreen* screen : QGuiApplication::screens())
                monitors.push_back(MonitorName(screen->name().toStdString()));
        }
        if (monitors.empty())
            monitors.push_back("0");
        for (const auto& monitor : monitors)
            folders.push_back("/backdrop/screen0/monitor" + monitor + "/workspace0/");
    }

    const auto fresh = names_.Publish(pictureFile, &error);
    if (fresh.empty())
        return Failure(error);
    std::vector<Backdrop> backdrops;
    for (const auto& folder : folders)
        backdrops.push_back({folder, fresh});
    if (!WriteBackdrops(tool, backdrops, fillColorBGR, &error)) {
        names_.Withdraw(fresh);
        return Failure(error);
    }
    names_.RemoveStale();
    return {true, {}};
}

ApplyResult XfceWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage* pixels,
                                         std::uint32_t fillColorBGR, const std::vector<Monitor>& monitors) {
    if (monitors.size() <= 1)
        return Apply(pictureFile, pixels, fillColorBGR);
    std::string tool;
    std::vector<std::string> folders;
    std::string error;
    if (!Backdrops(&tool, &folders, &error))
        return Failure(error);
    MonitorParts parts(dataDir_);
    if (!parts.Publish(pictureFile, pixels, monitors, &error))
        return Failure(error);

    // Every workspace of each monitor gets that monitor's part; a monitor xfdesktop has no settings
    // for yet gets its first workspace. Settings of monitors not plugged in now stay as they are.
    std::vector<Backdrop> backdrops;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto name = MonitorName(monitors[i].connector);
        if (name.empty()) {
            Trace("xfce wallpaper: a monitor without a name is left as it is");
            continue;
        }
        const auto prefix = "/backdrop/screen0/monitor" + name + "/";
        const auto before = backdrops.size();
        for (const auto& folder : folders) {
            if (folder.compare(0, prefix.size(), prefix) == 0)
                backdrops.push_back({folder, parts.File(i)});
        }
        if (backdrops.size() == before)
            backdrops.push_back({prefix + "workspace0/", parts.File(i)});
    }
    if (backdrops.empty()) {
        parts.Withdraw();
        return Failure("no monitor has a name to give xfdesktop");
    }
    if (!WriteBackdrops(tool, backdrops, fillColorBGR, &error)) {
        parts.Withdraw();
        return Failure(error);
    }
    parts.RemoveStale();
    return {true, {}};
}

std::int64_t XfceWallpaper::DesktopColor() {
    const auto tool = tools_.Find("xfconf-query");
    if (tool.empty()) {
        Trace("xfce desktop colour: the xfconf-query tool is not installed", 1);
        return -1;
    }
    std::vector<std::string> properties;
    std::string error;
    if (!ListProperties(tool, &properties, &error)) {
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
