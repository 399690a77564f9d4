/*
 * Builds and checks folder paths: MakeUserFolders creates each missing prefix of a path in turn,
 * and FindInstalledLayout keeps each executable-relative folder only when stat shows a directory,
 * ending it with '/'.
 */
#include "base/Folders.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace muralo {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

namespace {

std::string ExistingFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? WithSlash(path) : std::string();
}

} // namespace

std::string MakeUserFolders(const std::string& folder) {
    if (folder.empty())
        return "no folder";
    // Searching from 1 skips a leading slash, so "/a/b" tries "/a", then "/a/b" once find returns
    // npos.
    for (auto end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const auto part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create the folder " + part + ": " + std::strerror(errno);
        if (end == std::string::npos)
            break;
    }
    struct stat info {};
    // mkdir's EEXIST also covers a plain file of that name, so this final check is needed.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return folder + " is not a folder";
    return {};
}

InstalledLayout FindInstalledLayout(const std::string& executableDir) {
    if (executableDir.empty())
        return {};
    const std::string dir = WithSlash(executableDir);
    return {ExistingFolder(dir + MURALO_DATA_FROM_BIN), ExistingFolder(dir + MURALO_MODULES_FROM_BIN)};
}

} // namespace muralo
