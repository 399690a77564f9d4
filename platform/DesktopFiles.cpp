// The per-user desktop files: autostart entry, application entry, file type and icons.

#include "base/AtomicFile.h"
#include "base/Folders.h"
#include "log/Trace.h"
#include "platform/DesktopTools.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::platform {

namespace {

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The XDG rule: a relative or empty value is ignored.
std::string BaseFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return WithoutTrailingSlash(value);
    return WithoutTrailingSlash(HomeFolder()) + underHome;
}

std::string WriteFile(const std::string& path, std::string_view data) {
    std::string error = MakeUserFolders(path.substr(0, path.rfind('/')));
    if (error.empty()) {
        try {
            WriteFileAtomically(path, data);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }
    if (!error.empty())
        error = "cannot write " + path + ": " + error;
    return error;
}

// The installed entry run as `programPath`: the program name at the start of its Exec value is replaced,
// the arguments after it stay. "" when the entry has no such line.
std::string EntryRunning(std::string_view entry, const std::string& programPath) {
    constexpr std::string_view kExec = "\nExec=muralo";
    const auto at = entry.find(kExec);
    if (at == std::string_view::npos)
        return {};
    const auto rest = at + kExec.size();
    if (rest < entry.size() && entry[rest] != ' ' && entry[rest] != '\n')
        return {};
    return std::string(entry.substr(0, at)) + "\nExec=" + DesktopEntryExec(programPath) +
           std::string(entry.substr(rest));
}

// TryExec names the same program: once it is removed, the session skips the entry instead of failing at
// every login.
std::string AutostartEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Muralo\n"
           "Comment=Desktop wallpaper manager\n"
           "TryExec=" +
           DesktopEntryString(programPath) +
           "\n"
           "Exec=" +
           DesktopEntryExec(programPath) +
           "\n"
           "Icon=" +
           std::string(kApplicationId) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-GNOME-Autostart-Delay=5\n";
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// A file that is gone already is no failure.
std::string RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return "cannot remove " + path + ": " + std::strerror(errno);
    return {};
}

// The entry's file exists and is not masked (Hidden=true) or disabled.
std::optional<bool> EntryIsOn(const std::string& path) {
    std::string text;
    try {
        if (!ReadWholeFile(path, text))
            return std::nullopt;
    } catch (const std::exception& failure) {
        Trace(std::string("Autostart: ") + failure.what());
        return false;
    }
    bool inEntry = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos)
            continue;
        const auto key = Trimmed(std::string_view(line).substr(0, equals));
        const auto value = Trimmed(std::string_view(line).substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

} // namespace

XdgDirs XdgDirs::FromEnvironment() {
    return {BaseFolder("XDG_CONFIG_HOME", "/.config"), BaseFolder("XDG_DATA_HOME", "/.local/share")};
}

Autostart::Autostart(XdgDirs dirs) : m_dirs(std::move(dirs)) {}

std::string Autostart::EntryPath() const {
    return m_dirs.configHome + "/autostart/" + kApplicationId + ".desktop";
}

std::string Autostart::OldEntryPath() const {
    return m_dirs.configHome + "/autostart/muralo.desktop";
}

std::string Autostart::Set(bool on, const std::string& programPath) const {
    const auto path = EntryPath();
    std::string error;
    if (on && programPath.empty())
        error = "no program to start";
    else if (on)
        error = WriteFile(path, AutostartEntry(programPath));
    else
        error = RemoveFile(path);
    // The old entry goes only once the new one is in place: a failed switch leaves the user's start as it was.
    if (error.empty())
        error = RemoveFile(OldEntryPath());
    if (!error.empty()) {
        error = "Autostart: " + error;
        Trace(error);
    }
    return error;
}

bool Autostart::IsOn() const {
    if (const auto on = EntryIsOn(EntryPath()))
        return *on;
    return EntryIsOn(OldEntryPath()).value_or(false);
}

std::optional<StartupLine> SessionStartupLine(const SessionInfo& session, const std::string& windowManager,
                                              const std::string& command) {
    QStringList desktops;
    for (const QString& name : QString::fromStdString(session.currentDesktop).split(QLatin1Char(':')))
        desktops << name.toLower();
    const bool wayland = !session.waylandDisplay.empty() || session.sessionType == "wayland";
    if (desktops.contains(QStringLiteral("sway")) || (wayland && !session.swaySock.empty()))
        return StartupLine{"exec " + command, "~/.config/sway/config"};
    if (desktops.contains(QStringLiteral("hyprland")) || (wayland && !session.hyprlandSignature.empty()))
        return StartupLine{"exec-once = " + command, "~/.config/hypr/hyprland.conf"};
    if (desktops.contains(QStringLiteral("i3")) || (!wayland && !session.i3Sock.empty()))
        return StartupLine{"exec " + command, "~/.config/i3/config"};
    // Openbox's session script runs the entries (DESKTOP_SESSION=openbox, as a display manager starts it), and
    // so do the desktops built on Openbox (LXDE), which name themselves; Openbox alone runs none.
    if (!wayland && windowManager == "Openbox" && session.currentDesktop.empty() &&
        QString::fromStdString(session.desktopSession).toLower() != QStringLiteral("openbox"))
        return StartupLine{command + " &", "~/.config/openbox/autostart"};
    return std::nullopt;
}

std::string RegisterFileType(const XdgDirs& dirs, const std::string& programPath, const DesktopFileSet& files,
                             const ToolRunner& tools) {
    const auto mimeFolder = dirs.dataHome + "/mime";
    const std::string id = kApplicationId;
    const auto entry = EntryRunning(files.entry, programPath);
    std::string error;
    if (programPath.empty())
        error = "no program to start";
    else if (entry.empty())
        error = "the desktop entry has no line \"Exec=muralo\"";
    else
        error = WriteFile(mimeFolder + "/packages/" + id + ".xml", files.mimePackage);
    for (const auto& icon : files.icons) {
        if (!error.empty())
            break;
        error = WriteFile(dirs.dataHome + "/icons/hicolor/" + icon.path, icon.data);
    }
    if (error.empty())
        error = WriteFile(dirs.dataHome + "/applications/" + id + ".desktop", entry);
    if (!error.empty()) {
        error = "File type: " + error;
        Trace(error);
        return error;
    }
    // Without the database the file managers do not know the type yet; the files are in place all the same.
    const auto update = tools.Find("update-mime-database");
    if (update.empty()) {
        Trace("File type: update-mime-database is not installed (package shared-mime-info)", 1);
        return {};
    }
    const auto result = tools.Run(update, {QString::fromStdString(mimeFolder)});
    if (!result.Succeeded())
        Trace("File type: " + DescribeFailure("update-mime-database", result));
    return {};
}

std::string DesktopEntryExec(const std::string& programPath) {
    // The characters after which a desktop entry's Exec value needs its argument quoted.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quoted = programPath.find_first_of(kReserved) != std::string::npos;
    std::string argument;
    for (const char c : programPath) {
        if (c == '%')
            argument += '%'; // a lone % would start a field code
        else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument += '\\';
        argument += c;
    }
    if (quoted)
        argument = '"' + argument + '"';
    // The Exec value is a string value as well, with that type's escapes on top of the quoting.
    return DesktopEntryString(argument);
}

std::string DesktopEntryString(const std::string& text) {
    std::string value;
    for (const char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

} // namespace muralo::platform
