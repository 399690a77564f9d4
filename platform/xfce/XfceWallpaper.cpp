#include "platform/xfce/XfceWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"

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

QString Fraction(std::uint32_t channel) {
    return QString::number(channel / 255.0, 'f', 6);
}

} // namespace

XfceWallpaper::XfceWallpaper(std::string dataDir, ToolOptions tools, std::vector<std::string> monitorNames)
    : names_(std::move(dataDir)), tools_(std::move(tools)), monitorNames_(std::move(monitorNames)) {}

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

ApplyResult XfceWallpaper::Apply(const std::string& pictureFile, const QImage*, std::uint32_t fillColorBGR) {
    const auto tool = tools_.Find("xfconf-query");
    if (tool.empty())
        return Failure("the xfconf-query tool is not installed (package xfconf)");
    std::vector<std::string> properties;
    std::string error;
    if (!ListProperties(tool, &properties, &error))
        return Failure(error);
    auto folders = BackdropFolders(properties);
    if (folders.empty()) {
        // A desktop never configured: create the first workspace of every output, as xfdesktop names them.
        auto monitors = monitorNames_;
        if (monitors.empty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            for (const QScreen* screen : QGuiApplication::screens())
                monitors.push_back(screen->name().remove(QLatin1Char(' ')).toStdString());
        }
        if (monitors.empty())
            monitors.push_back("0");
        for (const auto& monitor : monitors)
            folders.push_back("/backdrop/screen0/monitor" + monitor + "/workspace0/");
    }

    const auto fresh = names_.Publish(pictureFile, &error);
    if (fresh.empty())
        return Failure(error);
    const QString d = QStringLiteral("double");
    const QString s = QStringLiteral("-s");
    const QString t = QStringLiteral("-t");
    for (const auto& folder : folders) {
        const bool ok =
            SetProperty(tool, folder + "image-style", {t, QStringLiteral("int"), s, QStringLiteral("1")}, &error) &&
            SetProperty(tool, folder + "color-style", {t, QStringLiteral("int"), s, QStringLiteral("0")}, &error) &&
            SetProperty(tool, folder + "rgba1",
                        {t, d, t, d, t, d, t, d, s, Fraction(fillColorBGR & 0xff), s,
                         Fraction((fillColorBGR >> 8) & 0xff), s, Fraction((fillColorBGR >> 16) & 0xff), s,
                         QStringLiteral("1.000000")},
                        &error) &&
            SetProperty(tool, folder + kLastImage, {t, QStringLiteral("string"), s, QString::fromStdString(fresh)},
                        &error);
        if (!ok) {
            names_.Withdraw(fresh);
            return Failure(error);
        }
    }
    for (const auto& folder : folders) {
        const auto result = tools_.Run(tool, ChannelArguments(folder + kLastImage));
        if (!result.Succeeded() || Trimmed(result.out) != fresh) {
            names_.Withdraw(fresh);
            return Failure("xfconf did not keep " + folder + kLastImage);
        }
    }
    names_.RemoveStale();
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
