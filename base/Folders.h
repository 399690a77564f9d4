#pragma once

#include <string>

namespace muralo {

// path with a '/' at its end ("" stays "").
std::string WithSlash(std::string path);

// Creates the missing folders of `folder`, each with mode 0700, as the XDG base
// directory rules ask of folders made for the user; existing ones keep their mode. "" when `folder` is
// a folder afterwards, else why not.
std::string MakeUserFolders(const std::string& folder);

// The folders of an installed tree as seen from its executable (bin/): the packaged data
// (help.html, the sample picture) and the module folders. Each ends with '/' and is empty when the
// executable does not sit in such a tree (a build tree, a portable folder). Found relative to the
// executable, so a tree installed under any prefix, or moved, still finds its own files.
struct InstalledLayout {
    std::string data;    // ${datadir}/muralo/
    std::string modules; // ${libdir}/muralo/, holding plugins/ and filters/
};
InstalledLayout FindInstalledLayout(const std::string& executableDir);

} // namespace muralo
