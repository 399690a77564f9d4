// The per-user desktop files: autostart entry, application entry, file type and icons.

#include "base/AtomicFile.h"
#include "log/Trace.h"
#include "platform/DesktopTools.h"

#include <QBuffer>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Creates the missing folders of `folder`; those made here are the user's alone, as the XDG rules ask.
std::string MakeFolders(const std::string& folder) {
    for (auto end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const auto part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create the folder " + part + ": " + std::strerror(errno);
        if (end == std::string::npos)
            break;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return folder + " is not a folder";
    return {};
}

std::string WriteFile(const std::string& path, std::string_view data) {
    std::string error = MakeFolders(path.substr(0, path.rfind('/')));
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

std::string ApplicationEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Muralo\n"
           "GenericName=Wallpaper manager\n"
           "Comment=Desktop wallpaper manager\n"
           "Exec=" +
           DesktopEntryExec(programPath) +
           "\n"
           "Icon=muralo\n"
           "Terminal=false\n"
           "Categories=Utility;Graphics;\n";
}

std::string AutostartEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Muralo\n"
           "Comment=Desktop wallpaper manager\n"
           "Exec=" +
           DesktopEntryExec(programPath) +
           "\n"
           "Icon=muralo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-GNOME-Autostart-Delay=5\n";
}

constexpr std::string_view kMimePackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-muralo-picture-list">
    <comment>Muralo picture list file</comment>
    <sub-class-of type="text/plain"/>
    <icon name="muralo"/>
    <generic-icon name="text-x-generic"/>
    <glob pattern="*.lst"/>
  </mime-type>
</mime-info>
)";

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

} // namespace

XdgDirs XdgDirs::FromEnvironment() {
    return {BaseFolder("XDG_CONFIG_HOME", "/.config"), BaseFolder("XDG_DATA_HOME", "/.local/share")};
}

Autostart::Autostart(XdgDirs dirs) : m_dirs(std::move(dirs)) {}

std::string Autostart::EntryPath() const {
    return m_dirs.configHome + "/autostart/muralo.desktop";
}

std::string Autostart::Set(bool on, const std::string& programPath) const {
    const auto path = EntryPath();
    std::string error;
    if (on && programPath.empty())
        error = "no program to start";
    else if (on)
        error = WriteFile(path, AutostartEntry(programPath));
    else if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        error = "cannot remove " + path + ": " + std::strerror(errno);
    if (!error.empty()) {
        error = "Autostart: " + error;
        Trace(error);
    }
    return error;
}

bool Autostart::IsOn() const {
    std::string text;
    try {
        if (!ReadWholeFile(EntryPath(), text))
            return false;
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

std::string RegisterFileType(const XdgDirs& dirs, const std::string& programPath, const std::vector<IconImage>& icons,
                             const ToolRunner& tools) {
    const auto mimeFolder = dirs.dataHome + "/mime";
    auto error =
        programPath.empty() ? "no program to start" : WriteFile(mimeFolder + "/packages/muralo.xml", kMimePackage);
    for (const auto& icon : icons) {
        if (!error.empty())
            break;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const auto size = std::to_string(icon.size);
        const auto path = dirs.dataHome + "/icons/hicolor/" + size + "x" + size + "/apps/muralo.png";
        if (icon.size <= 0 || !icon.image.save(&buffer, "PNG"))
            error = "cannot make the icon " + path + " from a " + std::to_string(icon.image.width()) + "x" +
                    std::to_string(icon.image.height()) + " picture";
        else
            error = WriteFile(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    }
    if (error.empty())
        error = WriteFile(dirs.dataHome + "/applications/muralo.desktop", ApplicationEntry(programPath));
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
    std::string value;
    for (const char c : argument) {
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
