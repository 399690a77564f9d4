/*
 * Creates and checks the per-user runtime folders that hold the program's socket and lock files.
 * EnsurePrivateDir does the checking for every path: it creates a 0700 folder, or accepts an
 * existing one only when it opens as a real folder of this user, and then sets its mode to exactly
 * 0700. The two callers prefer an absolute XDG_RUNTIME_DIR and otherwise use a folder under TMPDIR
 * or /tmp, checked the same way.
 */
#include "platform/RuntimeDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::platform {

bool EnsurePrivateDir(const std::string& path, std::string* error) {
    // EEXIST is let through because an existing path is checked below. The mode mkdir gives is
    // also narrowed by the umask, which is why the mode is checked afterwards too.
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
    } else if ((info.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
        *error = "cannot give " + path + " mode 0700: " + std::strerror(errno);
        ok = false;
    }
    ::close(fd);
    return ok;
}

namespace {

// XDG_RUNTIME_DIR when it is an absolute path, else "".
std::string SessionRuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/' ? std::string(runtime) : std::string();
}

} // namespace

std::string FallbackRuntimeDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
    // Trailing slashes are trimmed, so "/tmp/" gives "/tmp/runtime-1000". A TMPDIR of "/" becomes
    // empty, which gives "/runtime-1000" rather than "//runtime-1000".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        base.clear();
    return base + "/runtime-" + std::to_string(::getuid());
}

bool EnsureRuntimeDirEnvironment(std::string* error) {
    if (!SessionRuntimeDir().empty())
        return true;
    const auto path = FallbackRuntimeDir();
    if (!EnsurePrivateDir(path, error))
        return false;
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    return true;
}

std::string PrivateRuntimeDir(std::string* error) {
    std::string base = SessionRuntimeDir();
    if (base.empty()) {
        base = FallbackRuntimeDir();
        if (!EnsurePrivateDir(base, error))
            return {};
    }
    const auto path = base + "/muralo";
    if (!EnsurePrivateDir(path, error))
        return {};
    return path;
}

} // namespace muralo::platform
