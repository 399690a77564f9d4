#include "app/host/ModuleLoader.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <dlfcn.h>
#include <set>
#include <sys/stat.h>

namespace muralo::host {

std::unique_ptr<Library> Library::Open(const std::string& path, std::string* error) {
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
    const std::string first = withSlash(executableDir) + std::string(sub);
    const std::string second = withSlash(installPath) + std::string(sub);
    if (!executableDir.empty())
        folders.push_back(first);
    struct stat a {};
    struct stat b {};
    const bool same = !executableDir.empty() && ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (!installPath.empty() && !same && second != first)
        folders.push_back(second);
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

} // namespace muralo::host
