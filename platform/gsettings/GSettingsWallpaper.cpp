#include "platform/gsettings/GSettingsWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace muralo::platform {

namespace {

struct Schemas {
    const char* background;
    const char* pictureKey;
    bool pictureIsUri;
};

Schemas SchemasOf(GSettingsDesktop desktop) {
    switch (desktop) {
    case GSettingsDesktop::Cinnamon:
        return {"org.cinnamon.desktop.background", "picture-uri", true};
    case GSettingsDesktop::Mate:
        // Schema id and dconf path differ for MATE; the id is what counts here.
        return {"org.mate.background", "picture-filename", false};
    case GSettingsDesktop::Gnome:
        break;
    }
    return {"org.gnome.desktop.background", "picture-uri", true};
}

constexpr const char* kCinnamonSlideshow = "org.cinnamon.desktop.background.slideshow";

ApplyResult Failure(const std::string& backend, std::string message) {
    Trace(backend + " wallpaper: " + message);
    return {false, std::move(message)};
}

void AppendUtf8(std::string* out, unsigned codePoint) {
    const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
    *out += text.toStdString();
}

} // namespace

std::string GVariantQuote(const std::string& value) {
    std::string quoted = "'";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

bool GVariantUnquote(const std::string& text, std::string* value) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ' || trimmed.back() == '\r'))
        trimmed.pop_back();
    value->clear();
    if (trimmed.empty() || (trimmed[0] != '\'' && trimmed[0] != '"')) {
        *value = trimmed;
        return true;
    }
    const char quote = trimmed[0];
    for (std::size_t i = 1; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c == quote)
            return i + 1 == trimmed.size();
        if (c != '\\') {
            *value += c;
            continue;
        }
        if (++i == trimmed.size())
            return false;
        const char e = trimmed[i];
        switch (e) {
        case 'a':
            *value += '\a';
            break;
        case 'b':
            *value += '\b';
            break;
        case 'f':
            *value += '\f';
            break;
        case 'n':
            *value += '\n';
            break;
        case 'r':
            *value += '\r';
            break;
        case 't':
            *value += '\t';
            break;
        case 'v':
            *value += '\v';
            break;
        case 'u':
        case 'U': {
            const std::size_t digits = e == 'u' ? 4 : 8;
            if (i + digits >= trimmed.size())
                return false;
            bool ok = false;
            const unsigned code = QString::fromStdString(trimmed.substr(i + 1, digits)).toUInt(&ok, 16);
            if (!ok)
                return false;
            AppendUtf8(value, code);
            i += digits;
            break;
        }
        default:
            *value += e; // \\, \', \" and any other escaped character stand for themselves
        }
    }
    return false;
}

GSettingsWallpaper::GSettingsWallpaper(GSettingsDesktop desktop, std::string dataDir, ToolOptions tools)
    : desktop_(desktop), names_(std::move(dataDir)), tools_(std::move(tools)) {}

std::string GSettingsWallpaper::Name() const {
    switch (desktop_) {
    case GSettingsDesktop::Cinnamon:
        return "cinnamon";
    case GSettingsDesktop::Mate:
        return "mate";
    case GSettingsDesktop::Gnome:
        break;
    }
    return "gnome";
}

bool GSettingsWallpaper::ReadSchema(const std::string& gsettings, const std::string& schema,
                                    std::map<std::string, std::string>* keys, std::string* error) const {
    // One process lists every key with its value: "schema key value" per line.
    const auto result = tools_.Run(gsettings, {QStringLiteral("list-recursively"), QString::fromStdString(schema)});
    if (!result.Succeeded()) {
        *error = DescribeFailure("gsettings list-recursively " + schema, result);
        return false;
    }
    keys->clear();
    std::size_t start = 0;
    while (start < result.out.size()) {
        auto end = result.out.find('\n', start);
        if (end == std::string::npos)
            end = result.out.size();
        const auto line = result.out.substr(start, end - start);
        start = end + 1;
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos || line.compare(0, first, schema) != 0)
            continue;
        (*keys)[line.substr(first + 1, second - first - 1)] = line.substr(second + 1);
    }
    return true;
}

ApplyResult GSettingsWallpaper::Apply(const std::string& pictureFile, const QImage*, std::uint32_t fillColorBGR) {
    return Show(pictureFile, fillColorBGR, "centered");
}

ApplyResult GSettingsWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage*, std::uint32_t fillColorBGR,
                                              const std::vector<Monitor>& monitors) {
    // These desktops take one picture for all monitors; "spanned" lays it over them as they are placed.
    return Show(pictureFile, fillColorBGR, monitors.size() > 1 ? "spanned" : "centered");
}

ApplyResult GSettingsWallpaper::Show(const std::string& pictureFile, std::uint32_t fillColorBGR,
                                     const std::string& placement) {
    const auto name = Name();
    const auto gsettings = tools_.Find("gsettings");
    if (gsettings.empty())
        return Failure(name, "the gsettings tool is not installed (package libglib2.0-bin)");
    const auto schemas = SchemasOf(desktop_);
    std::map<std::string, std::string> current;
    std::string error;
    if (!ReadSchema(gsettings, schemas.background, &current, &error))
        return Failure(name, "the settings schema " + std::string(schemas.background) + " is not available: " + error);

    std::vector<Write> writes;
    bool stopsSlideshow = false;
    if (desktop_ == GSettingsDesktop::Cinnamon) {
        // A running Cinnamon slideshow would replace our picture at its next step.
        std::map<std::string, std::string> slideshow;
        std::string ignored;
        if (ReadSchema(gsettings, kCinnamonSlideshow, &slideshow, &ignored) && slideshow.count("slideshow-enabled")) {
            writes.push_back({kCinnamonSlideshow, "slideshow-enabled", "false", false});
            stopsSlideshow = slideshow["slideshow-enabled"] != "false";
        }
    }
    writes.push_back({schemas.background, "picture-options", placement, false});
    writes.push_back({schemas.background, "primary-color", ColorToHex(fillColorBGR), true});
    if (current.count("color-shading-type"))
        writes.push_back({schemas.background, "color-shading-type", "solid", false});

    const auto fresh = names_.Publish(pictureFile, &error);
    if (fresh.empty())
        return Failure(name, error);
    const auto picture =
        schemas.pictureIsUri
            ? QUrl::fromLocalFile(QString::fromStdString(fresh)).toString(QUrl::FullyEncoded).toStdString()
            : fresh;
    // The picture last: the desktop redraws on that change with placement and colour already in place.
    writes.push_back({schemas.background, schemas.pictureKey, picture, true});
    // GNOME shows the dark key in dark mode; both must change or dark-mode users see nothing new.
    if (desktop_ == GSettingsDesktop::Gnome && current.count("picture-uri-dark"))
        writes.push_back({schemas.background, "picture-uri-dark", picture, true});

    for (const auto& write : writes) {
        const auto text = write.isString ? GVariantQuote(write.value) : write.value;
        const auto result = tools_.Run(gsettings, {QStringLiteral("set"), QString::fromStdString(write.schema),
                                                   QString::fromStdString(write.key), QString::fromStdString(text)});
        if (!result.Succeeded()) {
            names_.Withdraw(fresh);
            return Failure(name, DescribeFailure("gsettings set " + write.schema + " " + write.key, result));
        }
    }

    // The exit status lies without a session bus: only what reads back was stored. The settings
    // daemon may take a moment to commit, so a mismatch is looked at again a few times.
    constexpr int kReadBackAttempts = 4;
    constexpr auto kReadBackPause = std::chrono::milliseconds(50);
    std::string missing;
    for (int attempt = 0; attempt < kReadBackAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kReadBackPause);
        missing.clear();
        std::map<std::string, std::map<std::string, std::string>> stored;
        for (const auto& write : writes) {
            if (!stored.count(write.schema) && !ReadSchema(gsettings, write.schema, &stored[write.schema], &error)) {
                names_.Withdraw(fresh);
                return Failure(name, error);
            }
            std::string value;
            const auto& keys = stored[write.schema];
            const auto found = keys.find(write.key);
            if (found == keys.end() || !GVariantUnquote(found->second, &value) || value != write.value) {
                missing = write.schema + " " + write.key;
                break;
            }
        }
        if (missing.empty())
            break;
    }
    if (!missing.empty()) {
        names_.Withdraw(fresh);
        return Failure(name, "gsettings did not keep " + missing +
                                 " (is the session bus with its settings service running?)");
    }
    // The user turned it on; say where it went.
    if (stopsSlideshow)
        Trace("cinnamon wallpaper: the Cinnamon background slideshow was switched off, it would replace the picture");
    names_.RemoveStale();
    return {true, {}};
}

std::int64_t GSettingsWallpaper::DesktopColor() {
    const auto gsettings = tools_.Find("gsettings");
    if (gsettings.empty()) {
        Trace(Name() + " desktop colour: the gsettings tool is not installed", 1);
        return -1;
    }
    const auto schema = SchemasOf(desktop_).background;
    const auto result =
        tools_.Run(gsettings, {QStringLiteral("get"), QString::fromLatin1(schema), QStringLiteral("primary-color")});
    std::string text;
    if (!result.Succeeded() || !GVariantUnquote(result.out, &text)) {
        Trace(DescribeFailure(Name() + " desktop colour: gsettings get", result), 1);
        return -1;
    }
    const auto color = ParseColorText(text);
    if (color < 0)
        Trace(Name() + " desktop colour not understood: " + text, 1);
    return color;
}

} // namespace muralo::platform
