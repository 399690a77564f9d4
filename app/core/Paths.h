#pragma once

#include <string>

namespace muralo {

// The folders of an installed tree as seen from its executable (bin/): the packaged data
// (help.html, the sample picture) and the module folders. Each ends with '/' and is empty when the
// executable does not sit in such a tree (a build tree, a portable folder). Found relative to the
// executable, so a tree installed under any prefix, or moved, still finds its own files.
struct InstalledLayout {
    std::string data;    // ${datadir}/muralo/
    std::string modules; // ${libdir}/muralo/, holding plugins/ and filters/
};
InstalledLayout FindInstalledLayout(const std::string& executableDir);

// Where the program keeps its files, with a trailing '/':
// MURALO_HOME when set; else the executable's folder when it is writable, not a system folder
// and not part of an installed tree (a build tree, a portable copy); else $XDG_DATA_HOME/muralo/.
std::string FindInstallPath(const std::string& executableDir);

// $XDG_CONFIG_HOME (absolute only), else ~/.config.
std::string ConfigHome();

} // namespace muralo
