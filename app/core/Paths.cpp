#include "app/core/Paths.h"

#include "base/Folders.h"
#include "log/Trace.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo {
namespace {

// The base-directory rule: relative or empty values are ignored.
std::string XdgDir(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return WithSlash(value);
    const char* home = std::getenv("HOME");
    return WithSlash(std::string(home && home[0] ? home : "/tmp") + "/" + fallbackUnderHome);
}

// The folder is made here so that the first write in it succeeds; a failure shows at that write, in the log.
void MakeDirs(const std::string& path) {
    if (const std::string error = MakeUserFolders(path); !error.empty())
        Trace("Program folder: " + error);
}

} // namespace

std::string ConfigHome() {
    return XdgDir("XDG_CONFIG_HOME", ".config");
}

std::string FindInstallPath(const std::string& executableDir) {
    if (const char* home = std::getenv("MURALO_HOME"); home && home[0]) {
        std::string path = WithSlash(home);
        MakeDirs(path);
        return path;
    }
    std::string dir = WithSlash(executableDir);
    bool systemFolder = dir.rfind("/usr/", 0) == 0 || dir.rfind("/bin/", 0) == 0 || dir.rfind("/opt/", 0) == 0;
    if (!dir.empty() && !systemFolder && ::access(dir.c_str(), W_OK) == 0 && FindInstalledLayout(dir).data.empty())
        return dir;
    std::string data = XdgDir("XDG_DATA_HOME", ".local/share") + "muralo/";
    MakeDirs(data);
    return data;
}

} // namespace muralo
