#pragma once

#include "base/Folders.h"

#include <string>

namespace muralo {

// Where the program keeps its files, with a trailing '/':
// MURALO_HOME when set; else the executable's folder when it is writable, not a system folder
// and not part of an installed tree (a build tree, a portable copy); else $XDG_DATA_HOME/muralo/.
std::string FindInstallPath(const std::string& executableDir);

// $XDG_CONFIG_HOME (absolute only), else ~/.config.
std::string ConfigHome();

} // namespace muralo
