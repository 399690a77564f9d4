#include "app/host/ModuleLoader.h"

#include "base/AtomicFile.h"
#include "base/Folders.h"
#include "base/Lines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace muralo::host {

std::unique_ptr<Library> Library::Open(const std::string& path, std::string* error) {
    if (const std::string why = UntrustedModuleFile(path); !why.empty()) {
        if (error)
            *error = why;
        return nullptr;
    }
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        if (error)
            *error = reason ? reason : "not a loadable library";
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(handle, path));
}

Library::~Library() {
    ::dlclose(m_handle);
}

void* Library::Symbol(const char* name) const {
    return ::dlsym(m_handle, name);
}

namespace {

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Whether a group lends write access to nobody else: the user's own group of the user-private-group
// scheme (named after the user, their primary group, no other members), where a umask of 002 makes
// every file and folder group-writable.
bool GroupOfOnlyMe(gid_t gid) {
    char buffer[16384];
    passwd me{};
    passwd* mine = nullptr;
    group entry{};
    group* found = nullptr;
    if (::getpwuid_r(::geteuid(), &me, buffer, sizeof buffer / 2, &mine) != 0 || !mine ||
        ::getgrgid_r(gid, &entry, buffer + sizeof buffer / 2, sizeof buffer / 2, &found) != 0 || !found)
        return false;
    if (found->gr_gid != mine->pw_gid || std::strcmp(found->gr_name, mine->pw_name) != 0)
        return false;
    for (char** member = found->gr_mem; *member; ++member)
        if (std::strcmp(*member, mine->pw_name) != 0)
            return false;
    return true;
}

// The write bits that let someone other than the owner change the entry.
mode_t OthersWrite(const struct stat& entry) {
    const mode_t others = entry.st_mode & S_IWOTH;
    return (entry.st_mode & S_IWGRP) && !GroupOfOnlyMe(entry.st_gid) ? others | S_IWGRP : others;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - std::ptrdiff_t(suffix.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::vector<std::string> FilesIn(const std::string& folder, std::string_view extension) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !EndsWithIgnoringCase(name, extension))
            continue;
        struct stat st {};
        // A link to a module counts; a folder named "x.muf" does not.
        if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> ListModules(const std::vector<std::string>& folders, std::string_view extension) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (const std::string& folder : folders)
        for (const std::string& name : FilesIn(folder, extension))
            if (seen.insert(name).second)
                paths.push_back(folder + name);
    return paths;
}

std::vector<std::string> ModuleFolders(const std::string& executableDir, const std::string& installPath,
                                       std::string_view sub) {
    auto withSlash = [](std::string dir) {
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        return dir;
    };
    std::vector<std::string> folders;
    std::vector<std::pair<dev_t, ino_t>> seen;
    auto add = [&](const std::string& base) {
        if (base.empty())
            return;
        const std::string folder = withSlash(base) + std::string(sub);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            return;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
                return;
            seen.push_back(id);
        }
        folders.push_back(folder);
    };
    add(executableDir);
    add(FindInstalledLayout(executableDir).modules);
    add(installPath);
    return folders;
}

bool CheckHostVersion(std::string_view moduleVersion, std::string_view hostVersion, std::string* why) {
    auto part = [](std::string_view text, std::size_t index, int* value) {
        char c = index < text.size() ? text[index] : (index == 4 ? '0' : '\0');
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        *value = c - '0';
        return true;
    };
    for (std::size_t index : {std::size_t(0), std::size_t(2), std::size_t(4)}) {
        int mine = 0;
        int theirs = 0;
        if (!part(hostVersion, index, &mine) || !part(moduleVersion, index, &theirs)) {
            if (why)
                *why = "version '" + std::string(moduleVersion) + "' has no digit at position " +
                       std::to_string(index + 1);
            return false;
        }
        if (mine != theirs) {
            if (why)
                *why = "built for version " + std::string(moduleVersion) + ", this is " + std::string(hostVersion);
            return false;
        }
    }
    return true;
}

std::string UntrustedModuleFile(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return std::string("it cannot be read: ") + std::strerror(errno);
    if (file.st_uid != 0 && file.st_uid != ::geteuid())
        return "it belongs to another user (uid " + std::to_string(file.st_uid) + ")";
    if (OthersWrite(file))
        return "other users may change it (mode " + OctalMode(file.st_mode) + ")";
    // The folder of the name and, for a link, the folder of the file it ends at.
    std::vector<std::string> folders{ParentOf(path)};
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        folders.push_back(ParentOf(real));
        std::free(real);
    }
    // A folder others may write to (without the sticky bit, which keeps them from replacing a file they
    // do not own) or that belongs to another user lets them put their own code under the module's name.
    for (const std::string& folder : folders) {
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0)
            continue;
        const std::string its = "other users may replace it: its folder " + folder;
        if (dir.st_uid != 0 && dir.st_uid != ::geteuid())
            return its + " belongs to another user (uid " + std::to_string(dir.st_uid) + ")";
        if (const mode_t write = OthersWrite(dir); write && !(dir.st_mode & S_ISVTX))
            return its + " is writable by " + (write & S_IWOTH ? "everyone" : "its group") + " (mode " +
                   OctalMode(dir.st_mode) + ")";
    }
    return {};
}

namespace {

std::function<void(const std::string&)>& NoticeSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

std::set<std::string>& Told() {
    static std::set<std::string> told;
    return told;
}

// A module file as the list of left-out modules knows it: a new file under the same name loads again.
std::string Identity(const std::string& module) {
    struct stat st {};
    if (::stat(module.c_str(), &st) != 0)
        return {};
    return module + "\t" + std::to_string(st.st_size) + "\t" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&lines](std::string_view line) {
        if (!line.empty())
            lines.emplace_back(line);
    });
    return lines;
}

std::string ReadOrEmpty(const std::string& path) {
    std::string text;
    try {
        ReadWholeFile(path, text);
    } catch (const std::exception& e) {
        Trace(std::string("Modules: ") + e.what());
    }
    return text;
}

} // namespace

void SetModuleNoticeSink(std::function<void(const std::string& text)> sink) {
    NoticeSink() = std::move(sink);
    Told().clear();
}

void NoticeModule(const std::string& module, const std::string& text) {
    Trace(text);
    if (NoticeSink() && Told().insert(module).second)
        NoticeSink()(text);
}

CallMarker::CallMarker(std::string folder) : m_folder(std::move(folder)) {
    if (m_folder.empty())
        return; // no program folder: nothing is recorded
    const std::string marker = m_folder + kMarkerName;
    const std::vector<std::string> record = Lines(ReadOrEmpty(marker));
    m_leftOut = Lines(ReadOrEmpty(m_folder + kListName));
    // A record of this process is a call still running (a plug-in that loads its own filters).
    if (record.size() < 2 || record[0] == std::to_string(::getpid()))
        return;
    const std::string& module = record[1];
    if (const std::string identity = Identity(module); !identity.empty()) {
        m_leftOut.push_back(identity);
        std::string list;
        for (const std::string& line : m_leftOut)
            list += line + "\n";
        try {
            WriteFileAtomically(m_folder + kListName, list);
        } catch (const std::exception& e) {
            Trace(std::string("Modules: ") + e.what());
        }
    }
    ::unlink(marker.c_str());
    NoticeModule(module, "The last start ended inside the module " + module +
                             " (it crashed). It is left out until its file changes; " + m_folder + kListName +
                             " lists it.");
}

bool CallMarker::LeftOut(const std::string& module) const {
    const std::string identity = Identity(module);
    return !identity.empty() && std::find(m_leftOut.begin(), m_leftOut.end(), identity) != m_leftOut.end();
}

void CallMarker::Enter(const std::string& module) {
    m_wrote = false;
    const std::string marker = m_folder + kMarkerName;
    struct stat st {};
    if (m_folder.empty() || ::stat(marker.c_str(), &st) == 0)
        return; // an outer call of this run is recorded
    try {
        // Fast: only a crash of the process has to be seen, and the rename is atomic for that.
        WriteFileAtomically(marker, std::to_string(::getpid()) + "\n" + module + "\n", Durability::Fast);
        m_wrote = true;
    } catch (const std::exception& e) {
        Trace(std::string("Modules: ") + e.what());
    }
}

void CallMarker::Leave() {
    if (std::exchange(m_wrote, false))
        ::unlink((m_folder + kMarkerName).c_str());
}

} // namespace muralo::host
