/*
 * Reads and sets sway's output modes by running swaymsg and parsing its JSON. Every query runs
 * `swaymsg -r -t get_outputs` afresh and picks one active output, the focused one if any. The
 * constructor probes once and keeps any failure as the Unsupported reason. Change picks the listed
 * mode of the wanted size whose refresh rate is closest, asks swaymsg to set it, then reads the
 * output again to check the result.
 */
#include "platform/wlroots/SwayModes.h"

#include "log/Trace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace muralo::platform {

namespace {

// Wayland has no depth to choose; clients draw 8 bits per colour.
constexpr int kDepth = 24;

DisplayMode ModeOf(const QJsonObject& mode) {
    // sway reports refresh in millihertz: 59951 becomes 59.951 Hz.
    return {mode.value(QLatin1String("width")).toInt(), mode.value(QLatin1String("height")).toInt(), kDepth,
            mode.value(QLatin1String("refresh")).toDouble() / 1000.0}; // sway counts millihertz
}

class SwayDisplayModes : public DisplayModes {
public:
    // The probe runs swaymsg once now; a failure here marks the whole source as unsupported.
    SwayDisplayModes(ToolRunner tools, std::string swaymsg) : tools_(std::move(tools)), swaymsg_(std::move(swaymsg)) {
        std::string error;
        if (!Output(&error))
            unsupported_ = error;
    }

    std::string Unsupported() const override { return unsupported_; }

    // Empty when swaymsg fails or no output is active; the reason goes to the trace.
    std::vector<DisplayMode> List() override {
        std::vector<DisplayMode> modes;
        if (const auto output = LoggedOutput())
            modes = ModesOf(*output);
        return modes;
    }

    std::optional<DisplayMode> Current() override {
        const auto output = LoggedOutput();
        if (!output || !output->value(QLatin1String("current_mode")).isObject())
            return std::nullopt;
        return ModeOf(output->value(QLatin1String("current_mode")).toObject());
    }

    // Example: wanted is 1920x1080 with refresh 0 and the current rate is 60, so 60 is the target.
    // Between 1920x1080 at 59.94 and at 60.0, the 60.0 mode wins. The strict < keeps the first of
    // two equally close modes.
    ChangeResult Change(const DisplayMode& wanted) override {
        std::string error;
        const auto output = Output(&error);
        if (!output)
            return {Outcome::Failed, error};
        const auto name = output->value(QLatin1String("name")).toString();
        const auto size = std::to_string(wanted.width) + "x" + std::to_string(wanted.height);
        const auto current = ModeOf(output->value(QLatin1String("current_mode")).toObject());
        // A refresh of zero or less in `wanted` means "keep the current rate".
        const double refresh = wanted.refresh > 0 ? wanted.refresh : current.refresh;
        std::optional<DisplayMode> best;
        for (const auto& mode : ModesOf(*output)) {
            if (mode.width == wanted.width && mode.height == wanted.height &&
                (!best || std::abs(mode.refresh - refresh) < std::abs(best->refresh - refresh)))
                best = mode;
        }
        if (!best)
            return {Outcome::NotSupported, size + " is not a mode of the output " + name.toStdString()};
        QString mode = QString::fromStdString(size);
        if (best->refresh > 0)
            mode += QLatin1Char('@') + QString::number(best->refresh, 'f', 3) + QStringLiteral("Hz");
        const auto result = tools_.Run(swaymsg_, {QStringLiteral("output"), name, QStringLiteral("mode"), mode});
        if (!result.Succeeded())
            return {Outcome::NotSupported,
                    DescribeFailure("swaymsg output " + name.toStdString() + " mode " + mode.toStdString(), result) +
                        " " + result.out};
        // sway also says yes to an output it does not have; what counts is the mode it shows now.
        const auto now = Current();
        // Only the size is compared; a different refresh rate still counts as changed.
        if (!now || now->width != wanted.width || now->height != wanted.height)
            return {Outcome::NotSupported, "sway did not take " + mode.toStdString() + " on " + name.toStdString()};
        return {Outcome::Changed, mode.toStdString() + " on " + name.toStdString()};
    }

private:
    // An output with no mode list falls back to its current mode, so List is never empty while a
    // current mode is reported.
    static std::vector<DisplayMode> ModesOf(const QJsonObject& output) {
        std::vector<DisplayMode> modes;
        for (const auto mode : output.value(QLatin1String("modes")).toArray())
            modes.push_back(ModeOf(mode.toObject()));
        if (modes.empty() && output.value(QLatin1String("current_mode")).isObject())
            modes.push_back(ModeOf(output.value(QLatin1String("current_mode")).toObject()));
        return modes;
    }

    std::optional<QJsonObject> Output(std::string* error) const {
        const auto result =
            tools_.Run(swaymsg_, {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")});
        if (!result.Succeeded()) {
            *error = DescribeFailure("swaymsg -t get_outputs", result);
            return std::nullopt;
        }
        // Output that is not a JSON array reads as an empty array and ends in "no active output".
        const auto outputs = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).array();
        std::optional<QJsonObject> chosen;
        for (const auto item : outputs) {
            const auto output = item.toObject();
            if (!output.value(QLatin1String("active")).toBool())
                continue;
            // The first active output is kept until a focused active one turns up, which ends the
            // search.
            if (!chosen || output.value(QLatin1String("focused")).toBool())
                chosen = output;
            if (output.value(QLatin1String("focused")).toBool())
                break;
        }
        if (!chosen)
            *error = "sway reports no active output";
        return chosen;
    }

    // Writes failures to the trace for callers that return nothing in place of an error.
    std::optional<QJsonObject> LoggedOutput() const {
        std::string error;
        auto output = Output(&error);
        if (!output)
            Trace("display modes: " + error);
        return output;
    }

    ToolRunner tools_;
    std::string swaymsg_;
    std::string unsupported_;
};

} // namespace

std::unique_ptr<DisplayModes> CreateSwayDisplayModes(ToolOptions tools) {
    ToolRunner runner(std::move(tools));
    // No swaymsg on the tool path gives nullptr, not an unsupported object.
    auto swaymsg = runner.Find("swaymsg");
    if (swaymsg.empty())
        return nullptr;
    return std::make_unique<SwayDisplayModes>(std::move(runner), std::move(swaymsg));
}

} // namespace muralo::platform
