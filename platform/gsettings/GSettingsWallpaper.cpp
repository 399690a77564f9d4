#include "platform/gsettings/GSettingsWallpaper.h"

#include "log/Trace.h"
#include "platform/Color.h"
#include "platform/Deliver.h"
#include "tasks/Background.h"

#include <QString>
#include <QUrl>
#include <cstdio>
#include <gio/gio.h>
#include <vector>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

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

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;

ApplyResult Failure(const std::string& backend, std::string message) {
    Trace(backend + " wallpaper: " + message);
    return {false, std::move(message)};
}

void AppendUtf8(std::string* out, unsigned codePoint) {
    const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
    *out += text.toStdString();
}

// Blocks until the settings service answered every write so far (a failed write is dropped by then). For
// workers, or callers that chose to wait.
void WaitForTheService() {
    g_settings_sync();
    // dconf talks over GLib's shared session bus connection, which by default ends the program (SIGTERM)
    // when the bus goes away; the program outlives a bus restart. Made by dconf already, the connection is
    // only looked up here.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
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

// The schemas and the store, shared by the GUI thread and the workers that read the colour: both are
// immutable once made.
class GSettingsWallpaper::Keys {
public:
    explicit Keys(const GSettingsStore& store) {
        GSettingsSchemaSource* installed = g_settings_schema_source_get_default(); // null without any schema
        if (!store.schemaDir.empty()) {
            GError* error = nullptr;
            source_ = g_settings_schema_source_new_from_directory(store.schemaDir.c_str(), installed, FALSE, &error);
            if (!source_) {
                Trace("gsettings: the schemas in " + store.schemaDir + " cannot be read: " + error->message);
                g_error_free(error);
            }
        }
        if (!source_ && installed)
            source_ = g_settings_schema_source_ref(installed);
        if (!store.keyFile.empty())
            backend_ = g_keyfile_settings_backend_new(store.keyFile.c_str(), "/", nullptr);
    }
    ~Keys() {
        if (source_)
            g_settings_schema_source_unref(source_);
        if (backend_)
            g_object_unref(backend_);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    // Settings of that schema on the calling thread; null with `error` set when the schema is not installed
    // (GLib would abort on it) or lacks one of `required`.
    SettingsPtr Open(const char* schemaId, const std::vector<const char*>& required, std::string* error) const {
        GSettingsSchema* schema = source_ ? g_settings_schema_source_lookup(source_, schemaId, TRUE) : nullptr;
        if (!schema) {
            *error = std::string("the settings schema ") + schemaId + " is not installed";
            return nullptr;
        }
        for (const char* key : required) {
            if (!g_settings_schema_has_key(schema, key)) {
                *error = std::string("the settings schema ") + schemaId + " has no key " + key;
                g_settings_schema_unref(schema);
                return nullptr;
            }
        }
        SettingsPtr settings(g_settings_new_full(schema, backend_, nullptr));
        g_settings_schema_unref(schema);
        return settings;
    }

    static bool HasKey(GSettings* settings, const char* key) {
        GSettingsSchema* schema = nullptr;
        g_object_get(settings, "settings-schema", &schema, nullptr);
        const bool has = schema && g_settings_schema_has_key(schema, key);
        if (schema)
            g_settings_schema_unref(schema);
        return has;
    }

    // The desktop's own store holds writes until its service answers; a key file writes at once.
    bool WritesLater() const { return backend_ == nullptr; }

private:
    GSettingsSchemaSource* source_ = nullptr;
    GSettingsBackend* backend_ = nullptr; // null: GLib's default, the desktop's dconf
};

// One change: the settings it wrote through and what each key must read back.
struct GSettingsWallpaper::Change {
    struct Key {
        GSettings* settings;
        const char* schema;
        std::string name;
        std::string text; // a string or enum value; a boolean when `flag`
        bool flag = false;
    };
    std::vector<SettingsPtr> settings;
    std::vector<Key> keys;
    std::string fresh;
    bool stopsSlideshow = false;
};

GSettingsWallpaper::GSettingsWallpaper(GSettingsDesktop desktop, std::string dataDir, GSettingsStore store)
    : desktop_(desktop), names_(std::move(dataDir)), keys_(std::make_shared<Keys>(store)),
      lifetime_(std::make_unique<QObject>()) {}

GSettingsWallpaper::~GSettingsWallpaper() = default;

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

std::shared_ptr<GSettingsWallpaper::Change> GSettingsWallpaper::Write(const std::string& pictureFile,
                                                                      std::uint32_t fillColorBGR,
                                                                      const std::string& placement,
                                                                      std::string* error) {
    const auto schemas = SchemasOf(desktop_);
    auto change = std::make_shared<Change>();
    auto background = keys_->Open(schemas.background, {"picture-options", "primary-color", schemas.pictureKey}, error);
    if (!background)
        return nullptr;
    GSettings* keys = background.get();
    change->settings.push_back(std::move(background));
    if (desktop_ == GSettingsDesktop::Cinnamon) {
        // A running Cinnamon slideshow would replace our picture at its next step.
        std::string ignored;
        if (auto slideshow = keys_->Open(kCinnamonSlideshow, {"slideshow-enabled"}, &ignored)) {
            change->stopsSlideshow = g_settings_get_boolean(slideshow.get(), "slideshow-enabled");
            change->keys.push_back({slideshow.get(), kCinnamonSlideshow, "slideshow-enabled", "false", true});
            change->settings.push_back(std::move(slideshow));
        }
    }
    change->keys.push_back({keys, schemas.background, "picture-options", placement});
    change->keys.push_back({keys, schemas.background, "primary-color", ColorToHex(fillColorBGR)});
    if (Keys::HasKey(keys, "color-shading-type"))
        change->keys.push_back({keys, schemas.background, "color-shading-type", "solid"});

    change->fresh = names_.Publish(pictureFile, error);
    if (change->fresh.empty())
        return nullptr;
    const auto picture =
        schemas.pictureIsUri
            ? QUrl::fromLocalFile(QString::fromStdString(change->fresh)).toString(QUrl::FullyEncoded).toStdString()
            : change->fresh;
    change->keys.push_back({keys, schemas.background, schemas.pictureKey, picture});
    // GNOME shows the dark key in dark mode; both must change or dark-mode users see nothing new.
    if (desktop_ == GSettingsDesktop::Gnome && Keys::HasKey(keys, "picture-uri-dark"))
        change->keys.push_back({keys, schemas.background, "picture-uri-dark", picture});

    // Each schema's keys reach the store in one transaction: the desktop never redraws with half of them.
    for (const auto& settings : change->settings)
        g_settings_delay(settings.get());
    for (const auto& key : change->keys) {
        const bool set = key.flag ? g_settings_set_boolean(key.settings, key.name.c_str(), key.text == "true")
                                  : g_settings_set_string(key.settings, key.name.c_str(), key.text.c_str());
        if (!set) {
            for (const auto& settings : change->settings)
                g_settings_revert(settings.get());
            names_.Withdraw(change->fresh);
            *error = "the value of " + std::string(key.schema) + " " + key.name + " was refused: " + key.text;
            return nullptr;
        }
    }
    for (const auto& settings : change->settings)
        g_settings_apply(settings.get());
    return change;
}

ApplyResult GSettingsWallpaper::Check(const Change& change) {
    // Without a session bus (or with its service gone) the store drops the writes once they fail: only what
    // reads back now was kept.
    for (const auto& key : change.keys) {
        GVariant* value = g_settings_get_value(key.settings, key.name.c_str());
        const bool kept = key.flag ? g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                                         static_cast<bool>(g_variant_get_boolean(value)) == (key.text == "true")
                                   : g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
                                         key.text == g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        if (!kept) {
            names_.Withdraw(change.fresh);
            return Failure(Name(), "GSettings did not keep " + std::string(key.schema) + " " + key.name +
                                       " (is the session bus with its settings service running?)");
        }
    }
    // The user turned it on; say where it went.
    if (change.stopsSlideshow)
        Trace("cinnamon wallpaper: the Cinnamon background slideshow was switched off, it would replace the picture");
    names_.RemoveStale();
    return {true, {}};
}

ApplyResult GSettingsWallpaper::Apply(const std::string& pictureFile, const QImage* pixels,
                                      std::uint32_t fillColorBGR) {
    return ApplyMonitors(pictureFile, pixels, fillColorBGR, {});
}

ApplyResult GSettingsWallpaper::ApplyMonitors(const std::string& pictureFile, const QImage*, std::uint32_t fillColorBGR,
                                              const std::vector<Monitor>& monitors) {
    // These desktops take one picture for all monitors; "spanned" lays it over them as they are placed.
    std::string error;
    const auto change = Write(pictureFile, fillColorBGR, monitors.size() > 1 ? "spanned" : "centered", &error);
    if (!change)
        return Failure(Name(), error);
    if (keys_->WritesLater())
        WaitForTheService();
    return Check(*change);
}

void GSettingsWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    std::string error;
    const auto change =
        Write(request.pictureFile, request.fillColorBGR, request.monitors.size() > 1 ? "spanned" : "centered", &error);
    if (!change) {
        Deliver(context, std::move(done), Failure(Name(), error));
        return;
    }
    // GSettings tells of a write at once, before the service has it (and again when a failed one is dropped),
    // so its "changed" signal proves nothing: a worker waits for the service's answer, then the keys are read
    // back here.
    Later(tasks::Run([later = keys_->WritesLater()] {
              if (later)
                  WaitForTheService();
          }),
          lifetime_.get(), [this, change, context, done = std::move(done)] { Deliver(context, done, Check(*change)); });
}

std::int64_t GSettingsWallpaper::DesktopColor() {
    std::string error;
    const auto settings = keys_->Open(SchemasOf(desktop_).background, {"primary-color"}, &error);
    if (!settings) {
        Trace(Name() + " desktop colour: " + error, 1);
        return -1;
    }
    gchar* value = g_settings_get_string(settings.get(), "primary-color");
    const std::string text = value;
    g_free(value);
    const auto color = ParseColorText(text);
    if (color < 0)
        Trace(Name() + " desktop colour not understood: " + text, 1);
    return color;
}

} // namespace muralo::platform
