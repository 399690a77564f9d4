#include "platform/RuntimeDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::platform {

bool EnsurePrivateDir(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Opened without following links, then checked on the descriptor: no race with a swapped path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = path + " is not a private folder (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        *error = "cannot inspect " + path + ": " + std::strerror(errno);
    } else if (info.st_uid != ::getuid()) {
        *error = path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        ok = false;
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        *error = "cannot close " + path + " to other users: " + std::strerror(errno);
        ok = false;
    }
    ::close(fd);
    return ok;
}

std::string PrivateRuntimeDir(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (runtime && runtime[0] == '/')
        path = std::string(runtime) + "/muralo";
    else
        path = "/tmp/muralo-" + std::to_string(::getuid());
    if (!EnsurePrivateDir(path, error))
        return {};
    return path;
}

} // namespace muralo::platform
