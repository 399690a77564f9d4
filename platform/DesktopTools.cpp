/*
 * Works out from session variables which desktop is running, and builds three things for it: a
 * switch for the desktop icons, a screen-mode changer and a launcher for the display settings.
 * Icon switches are DesktopIcons backends: a gsettings key, the xfdesktop style through
 * xfconf-query, a GNOME Shell extension over D-Bus, or NoIcons, which only carries the reason. A
 * backend that can restore icons records the shown value when it hides them, so showing them again
 * brings that value back. Remembered and Remember turn this value into text and back. Display
 * modes go to sway, to X11, or to NoModes with its reason.
 */
#include "platform/DesktopTools.h"

#include "log/Trace.h"
#include "platform/Deliver.h"
#include "platform/gsettings/GSettingsWallpaper.h"
#include "platform/wlroots/SwayModes.h"
#include "platform/x11/X11Modes.h"
#include "tasks/Background.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVersionNumber>
#include <algorithm>
#include <utility>

namespace muralo::platform {

namespace {

// PlainX11 is an X display with no recognised desktop. Other means nothing fitting was found.
enum class Desktop { Gnome, Unity, Budgie, Cinnamon, Mate, Xfce, Kde, Lxqt, Lxde, Wlroots, PlainX11, Other };

QString Lower(const std::string& text) {
    return QString::fromStdString(text).toLower();
}

// A desktop name as XDG_CURRENT_DESKTOP, DESKTOP_SESSION or MURALO_DESKTOP spell it.
Desktop FromName(const QString& name) {
    // Only lower-case names match, so every caller lowers the text first. Unknown names give
    // Other.
    static const std::pair<const char*, Desktop> kNames[] = {
        {"gnome", Desktop::Gnome},
        {"gnome-classic", Desktop::Gnome},
        {"gnome-flashback", Desktop::Gnome},
        {"unity", Desktop::Unity},
        {"budgie", Desktop::Budgie},
        {"budgie-desktop", Desktop::Budgie},
        {"x-cinnamon", Desktop::Cinnamon},
        {"cinnamon", Desktop::Cinnamon},
        {"mate", Desktop::Mate},
        {"xfce", Desktop::Xfce},
        {"kde", Desktop::Kde},
        {"plasma", Desktop::Kde},
        {"plasmawayland", Desktop::Kde},
        {"lxqt", Desktop::Lxqt},
        {"lxde", Desktop::Lxde},
        {"sway", Desktop::Wlroots},
        {"hyprland", Desktop::Wlroots},
        {"wlroots", Desktop::Wlroots},
    };
    for (const auto& [text, desktop] : kNames) {
        if (name == QLatin1String(text))
            return desktop;
    }
    return Desktop::Other;
}

bool IsWayland(const SessionInfo& session) {
    return !session.waylandDisplay.empty() || Lower(session.sessionType) == QLatin1String("wayland");
}

// The order decides: the forced name, then each XDG_CURRENT_DESKTOP entry in turn, the KDE
// variables, DESKTOP_SESSION, Wayland compositor sockets, and finally DISPLAY. For example,
// "ubuntu:GNOME" gives "ubuntu" (Other) and then "gnome", which is Gnome.
Desktop DesktopOf(const SessionInfo& session) {
    // MURALO_DESKTOP names a wallpaper backend; those names pick the desktop here too ("file" does not).
    const QString forced = Lower(session.forced);
    // "x11" is not in the name table, so it has to be checked before FromName.
    if (forced == QLatin1String("x11"))
        return Desktop::PlainX11;
    if (const auto desktop = FromName(forced); desktop != Desktop::Other)
        return desktop;
    for (const auto& name : Lower(session.currentDesktop).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const auto desktop = FromName(name); desktop != Desktop::Other)
            return desktop;
    }
    if (!session.kdeSessionVersion.empty() || Lower(session.kdeFullSession) == QLatin1String("true"))
        return Desktop::Kde;
    if (const auto desktop = FromName(Lower(session.desktopSession)); desktop != Desktop::Other)
        return desktop;
    // Seen from an X11 session these are stale variables.
    if (IsWayland(session))
        return !session.swaySock.empty() || !session.hyprlandSignature.empty() ? Desktop::Wlroots : Desktop::Other;
    // With no desktop name at all, a set DISPLAY still allows XRandR and the X11 mode backend.
    return !session.display.empty() ? Desktop::PlainX11 : Desktop::Other;
}

// A non-empty Unsupported text tells callers there is no switch. SetVisible just returns the same
// text.
class NoIcons : public DesktopIcons {
public:
    explicit NoIcons(std::string reason) : reason_(std::move(reason)) {}
    std::string Unsupported() const override { return reason_; }
    std::string SetVisible(bool) override { return reason_; }

private:
    std::string reason_;
};

// Traced at level 1, because a missing switch is an expected state rather than a failure.
std::unique_ptr<DesktopIcons> NoSwitch(std::string reason) {
    Trace("desktop icons: " + reason, 1);
    return std::make_unique<NoIcons>(std::move(reason));
}

// Traces the message and returns it, so each failing path can end in `return Failed(...)`.
std::string Failed(std::string message) {
    Trace("desktop icons: " + message);
    return message;
}

// A setting of the desktop manager, given as the GVariant texts for shown and hidden icons. Hiding
// remembers the value it replaces, so that showing brings back the user's own layout.
class GSettingsIcons : public DesktopIcons {
public:
    // `shown` and `hidden` are GVariant texts. `shown_` starts at the desktop's default shown
    // value until hiding or Remember replaces it.
    GSettingsIcons(ToolRunner tools, std::string gsettings, QString schema, QString key, QString shown, QString hidden)
        : tools_(std::move(tools)), gsettings_(std::move(gsettings)), schema_(std::move(schema)), key_(std::move(key)),
          shown_(std::move(shown)), hidden_(std::move(hidden)) {}

    std::string Unsupported() const override { return {}; }

    // Always includes the schema and key, for example "org.mate.background show-desktop-icons
    // true", so Remember can tell its own text from another switch's.
    std::string Remembered() const override { return Name() + " " + shown_.toStdString(); }

    void Remember(const std::string& value) override {
        const std::string prefix = Name() + " ";
        // Text for a different schema or key is ignored.
        if (value.rfind(prefix, 0) != 0)
            return;
        const QString shown = QString::fromStdString(value.substr(prefix.size())).trimmed();
        // Handed to gsettings as one argument, never through a shell; gsettings refuses what its type does not take.
        if (!shown.isEmpty() && shown.size() <= 256 && Plain(shown) != Plain(hidden_))
            shown_ = shown;
    }

    // Hiding first reads the live value and keeps it only if it is not already the hidden one.
    // Hiding twice therefore never replaces the user's layout with the hidden value.
    std::string SetVisible(bool visible) override {
        const std::string what = "gsettings set " + Name();
        if (!visible) {
            const auto current = Get();
            if (current && Plain(*current) != Plain(hidden_))
                shown_ = *current;
        }
        const QString value = visible ? shown_ : hidden_;
        const auto result = tools_.Run(gsettings_, {QStringLiteral("set"), schema_, key_, value});
        if (!result.Succeeded())
            return Failed(DescribeFailure(what, result));
        // gsettings exits 0 without a session bus although nothing was stored.
        const auto stored = Get();
        // Reads the value back and compares it, since a zero exit alone does not prove the value
        // was stored.
        if (!stored || Plain(*stored) != Plain(value))
            return Failed("gsettings did not keep " + Name() +
                          " (is the session bus with its settings service running?)");
        return {};
    }

private:
    std::string Name() const { return (schema_ + QLatin1Char(' ') + key_).toStdString(); }

    // Compares values through GVariantUnquote rather than as raw gsettings text.
    static std::string Plain(const QString& text) {
        std::string value;
        GVariantUnquote(text.toStdString(), &value);
        return value;
    }

    // The value as gsettings prints it, a GVariant text that `set` takes back.
    std::optional<QString> Get() const {
        // Returns nullopt whenever gsettings fails, and the callers then keep the value they
        // already had.
        const auto result = tools_.Run(gsettings_, {QStringLiteral("get"), schema_, key_});
        if (!result.Succeeded())
            return std::nullopt;
        return QString::fromStdString(result.out).trimmed();
    }

    ToolRunner tools_;
    std::string gsettings_;
    QString schema_;
    QString key_;
    QString shown_;
    QString hidden_;
};

// Checks that the tool is there, and that `writable` succeeds for this schema and key, before a
// switch is built. Any failure gives NoIcons with the reason.
std::unique_ptr<DesktopIcons> GSettingsSwitch(ToolRunner tools, const char* schema, const char* key, const char* shown,
                                              const char* hidden) {
    const auto gsettings = tools.Find("gsettings");
    if (gsettings.empty())
        return NoSwitch("the gsettings tool is not installed (package libglib2.0-bin)");
    // Fails for a schema or key that is not installed; the GIO library itself would abort then.
    if (!tools.Run(gsettings, {QStringLiteral("writable"), QLatin1String(schema), QLatin1String(key)}).Succeeded())
        return NoSwitch("the desktop's setting " + std::string(schema) + " " + key + " is not installed");
    return std::make_unique<GSettingsIcons>(std::move(tools), gsettings, QLatin1String(schema), QLatin1String(key),
                                            QLatin1String(shown), QLatin1String(hidden));
}

// xfdesktop's icon style: 0 none, 1 minimised windows, 2 files.
class XfceIcons : public DesktopIcons {
public:
    XfceIcons(ToolRunner tools, std::string xfconfQuery) : tools_(std::move(tools)), tool_(std::move(xfconfQuery)) {}

    std::string Unsupported() const override { return {}; }

    // Empty until a style has been read while hiding or accepted by Remember.
    std::string Remembered() const override {
        return shownStyle_ ? std::string(kStyleName) + " " + std::to_string(*shownStyle_) : std::string();
    }

    void Remember(const std::string& value) override {
        // 1: minimised windows, 2: files and launchers.
        for (const int style : {1, 2})
            if (value == std::string(kStyleName) + " " + std::to_string(style))
                shownStyle_ = style;
    }

    std::string SetVisible(bool visible) override {
        QStringList arguments{QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                              QStringLiteral("/desktop-icons/style")};
        if (!visible) {
            const auto current = tools_.Run(tool_, arguments); // fails while the property was never set
            bool ok = false;
            const int style = QString::fromStdString(current.out).trimmed().toInt(&ok);
            // Only a readable, non-zero style is kept, so hiding twice leaves the remembered style
            // as it was.
            if (current.Succeeded() && ok && style != 0)
                shownStyle_ = style;
        }
        // Showing with nothing remembered uses 2, the files style.
        const int style = visible ? shownStyle_.value_or(2) : 0;
        // -n creates the property if it was never set, with the type given by -t.
        arguments << QStringLiteral("-n") << QStringLiteral("-t") << QStringLiteral("int") << QStringLiteral("-s")
                  << QString::number(style);
        const auto result = tools_.Run(tool_, arguments);
        return result.Succeeded() ? std::string()
                                  : Failed(DescribeFailure("xfconf-query /desktop-icons/style", result));
    }

private:
    static constexpr const char* kStyleName = "xfce4-desktop /desktop-icons/style";
    ToolRunner tools_;
    std::string tool_;
    std::optional<int> shownStyle_;
};

// Each blocking GNOME Shell call waits at most 5 seconds.
constexpr int kShellCallTimeoutMs = 5000;
const QString kShellService = QStringLiteral("org.gnome.Shell");
const QString kExtensionsPath = QStringLiteral("/org/gnome/Shell/Extensions");
const QString kExtensions = QStringLiteral("org.gnome.Shell.Extensions");

QDBusMessage ExtensionsCall(const QString& method, const QVariantList& arguments) {
    auto call = QDBusMessage::createMethodCall(kShellService, kExtensionsPath, kExtensions, method);
    call.setArguments(arguments);
    return call;
}

// A GNOME Shell extension that draws the icons: switching it off takes them away.
class ShellExtensionIcons : public DesktopIcons {
public:
    ShellExtensionIcons(QDBusConnection bus, QString uuid) : bus_(std::move(bus)), uuid_(std::move(uuid)) {}

    std::string Unsupported() const override { return {}; }

    std::string SetVisible(bool visible) override {
        const auto method = visible ? QStringLiteral("EnableExtension") : QStringLiteral("DisableExtension");
        // An invalid reply (an error or no answer) and a reply of false are reported separately.
        const QDBusReply<bool> reply = bus_.call(ExtensionsCall(method, {uuid_}), QDBus::Block, kShellCallTimeoutMs);
        if (!reply.isValid())
            return Failed("GNOME Shell " + method.toStdString() + " " + uuid_.toStdString() + ": " +
                          reply.error().message().toStdString());
        if (!reply.value())
            return Failed("GNOME Shell refused " + method.toStdString() + " " + uuid_.toStdString());
        return {};
    }

private:
    QDBusConnection bus_;
    QString uuid_;
};

// Tries each icon extension in turn, and the first one GNOME Shell knows wins. An empty info map
// means the extension is not installed. A reply that is not valid stops the search, because the
// Shell is then not answering at all. With neither extension, only a Shell older than 3.28 gets
// the gsettings key.
std::unique_ptr<DesktopIcons> GnomeIcons(const ToolOptions& tools) {
    const QDBusConnection bus = ToolsSessionBus(tools);
    if (!bus.isConnected())
        return NoSwitch("no D-Bus session bus to reach GNOME Shell");
    // Desktop Icons NG and its GTK 4 port; GNOME itself draws none.
    for (const auto* uuid : {"ding@rastersoft.com", "gtk4-ding@smedius.gitlab.com"}) {
        const QDBusReply<QVariantMap> info =
            bus.call(ExtensionsCall(QStringLiteral("GetExtensionInfo"), {QLatin1String(uuid)}), QDBus::Block,
                     kShellCallTimeoutMs);
        if (!info.isValid())
            return NoSwitch("GNOME Shell does not answer on the session bus: " + info.error().message().toStdString());
        if (!info.value().isEmpty())
            return std::make_unique<ShellExtensionIcons>(bus, QLatin1String(uuid));
    }
    // Before 3.28 Nautilus drew the icons and obeyed this key; later versions keep the key but ignore it.
    const QDBusReply<QDBusVariant> version = bus.call(
        QDBusMessage::createMethodCall(kShellService, kExtensionsPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
            << kExtensions << QStringLiteral("ShellVersion"),
        QDBus::Block, kShellCallTimeoutMs);
    // A missing or unreadable version gives a null number, which leads to NoSwitch.
    const auto number =
        version.isValid() ? QVersionNumber::fromString(version.value().variant().toString()) : QVersionNumber();
    // For example, "3.26.2" is below 3.28 and gets the gsettings switch, while "45.0" gets none.
    if (!number.isNull() && number < QVersionNumber(3, 28))
        return GSettingsSwitch(ToolRunner(tools), "org.gnome.desktop.background", "show-desktop-icons", "true",
                               "false");
    return NoSwitch("no desktop icons on this desktop");
}

class NoModes : public DisplayModes {
public:
    explicit NoModes(std::string reason) : reason_(std::move(reason)) {}
    std::string Unsupported() const override { return reason_; }
    std::vector<DisplayMode> List() override { return {}; }
    std::optional<DisplayMode> Current() override { return std::nullopt; }
    // Every change fails as NotSupported and carries the reason text.
    ChangeResult Change(const DisplayMode&) override { return {Outcome::NotSupported, reason_}; }

private:
    std::string reason_;
};

struct SettingsProgram {
    const char* name;
    const char* argument; // nullptr: none
};

// Candidates are listed in order of preference, and OpenDisplaySettings starts the first one it
// finds. An argument of nullptr means the program is started with none.
std::vector<SettingsProgram> DisplaySettingsPrograms(Desktop desktop, bool wayland) {
    switch (desktop) {
    case Desktop::Gnome:
        return {{"gnome-control-center", "display"}};
    case Desktop::Unity:
        return {{"unity-control-center", "display"}, {"gnome-control-center", "display"}};
    case Desktop::Budgie:
        return {{"budgie-control-center", "display"}, {"gnome-control-center", "display"}};
    case Desktop::Cinnamon:
        return {{"cinnamon-settings", "display"}};
    case Desktop::Mate:
        return {{"mate-display-properties", nullptr}};
    case Desktop::Kde:
        return {{"systemsettings", "kcm_kscreen"}, {"kcmshell6", "kcm_kscreen"}, {"kcmshell5", "kcm_kscreen"}};
    case Desktop::Xfce:
        return {{"xfce4-display-settings", nullptr}};
    case Desktop::Lxqt:
        return {{"lxqt-config-monitor", nullptr}};
    case Desktop::Lxde:
        return {{"lxrandr", nullptr}};
    case Desktop::Wlroots:
        return {{"wdisplays", nullptr}};
    case Desktop::PlainX11:
    case Desktop::Other:
        break;
    }
    // PlainX11 and Other fall back to a generic tool: wdisplays on Wayland, arandr otherwise.
    return {{wayland ? "wdisplays" : "arandr", nullptr}};
}

} // namespace

// KDE, LXQt, LXDE, wlroots compositors, plain X11 and Other all reach the default case and get
// NoIcons.
std::unique_ptr<DesktopIcons> CreateDesktopIcons(const SessionInfo& session, ToolOptions tools) {
    ToolRunner runner(tools);
    switch (DesktopOf(session)) {
    case Desktop::Gnome:
        return GnomeIcons(tools);
    case Desktop::Unity:
        return GSettingsSwitch(runner, "org.gnome.desktop.background", "show-desktop-icons", "true", "false");
    case Desktop::Budgie:
        return GSettingsSwitch(runner, "org.buddiesofbudgie.budgie-desktop-view", "show", "true", "false");
    case Desktop::Cinnamon:
        // Icons on the primary monitor : icons on the others.
        return GSettingsSwitch(runner, "org.nemo.desktop", "desktop-layout", "'true::false'", "'false::false'");
    case Desktop::Mate:
        return GSettingsSwitch(runner, "org.mate.background", "show-desktop-icons", "true", "false");
    case Desktop::Xfce: {
        auto tool = runner.Find("xfconf-query");
        if (tool.empty())
            return NoSwitch("the xfconf-query tool is not installed (package xfconf)");
        // The runner is copied into the switch, and the switch reuses it for every later
        // xfconf-query call.
        return std::make_unique<XfceIcons>(runner, std::move(tool));
    }
    default:
        return NoSwitch("this desktop has no switch for its icons");
    }
}

// Change runs on a worker thread, so this object has to stay alive until the task ends. `done`
// receives the result on `context`'s thread.
void DisplayModes::ChangeAsync(const DisplayMode& mode, QObject* context, ChangeDone done) {
    // Both kinds talk to the display on connections (or tool runs) of their own, so a worker may.
    Later(tasks::Run([this, mode] { return Change(mode); }), context,
          [done = std::move(done)](const ChangeResult& result) { done(result); });
}

std::unique_ptr<DisplayModes> CreateDisplayModes(const SessionInfo& session, ToolOptions tools) {
    const auto desktop = DesktopOf(session);
    // Only sway with a known socket gets a backend. Hyprland and other wlroots compositors fall to
    // the NoModes below.
    if (desktop == Desktop::Wlroots && IsWayland(session) && !session.swaySock.empty()) {
        // SWAYSOCK is put into the tools' environment so that the swaymsg runs reach this
        // session's socket.
        tools.environment.insert(QStringLiteral("SWAYSOCK"), QString::fromStdString(session.swaySock));
        if (auto sway = CreateSwayDisplayModes(std::move(tools)))
            return sway;
        // A null result from CreateSwayDisplayModes is reported as swaymsg missing.
        return std::make_unique<NoModes>("the swaymsg tool is not installed (package sway)");
    }
    // XRandR would only reach XWayland there.
    if (IsWayland(session) || desktop == Desktop::Wlroots)
        return std::make_unique<NoModes>("the compositor owns the screen modes");
    // GNOME on X11 is refused as well, even though XRandR could reach it.
    if (desktop == Desktop::Gnome)
        return std::make_unique<NoModes>("GNOME's window manager owns the monitor setup and would undo the change");
    if (session.display.empty())
        return std::make_unique<NoModes>("there is no X display");
    return CreateX11DisplayModes(session.display);
}

// Sorts sizes largest first (by width, then by height) and drops repeats. Modes of 1920x1080 at
// two rates plus 1280x720 give "1920x1080" and "1280x720".
std::vector<std::string> ModeTexts(const std::vector<DisplayMode>& modes) {
    std::vector<std::pair<int, int>> sizes;
    for (const auto& mode : modes)
        sizes.emplace_back(mode.width, mode.height);
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<std::string> texts;
    for (const auto& [width, height] : sizes)
        texts.push_back(std::to_string(width) + "x" + std::to_string(height));
    return texts;
}

// Returns "" once a program has started, without waiting for it. Otherwise the message names every
// candidate looked for, whether or not it was found.
std::string OpenDisplaySettings(const SessionInfo& session, const ToolRunner& tools) {
    std::string lookedFor;
    for (const auto& program : DisplaySettingsPrograms(DesktopOf(session), IsWayland(session))) {
        lookedFor += (lookedFor.empty() ? "" : ", ") + std::string(program.name);
        const auto path = tools.Find(program.name);
        if (path.empty())
            continue;
        QStringList arguments;
        if (program.argument)
            arguments << QLatin1String(program.argument);
        qint64 pid = 0;
        if (tools.StartDetached(path, arguments, &pid))
            return {};
        // A program that fails to start is traced, and the search goes on to the next candidate.
        Trace("display settings: " + path + " could not be started");
    }
    return "No display settings program for this desktop was found (looked for: " + lookedFor + ")";
}

} // namespace muralo::platform
