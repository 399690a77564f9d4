#pragma once

#include <string>

namespace muralo {

// Creates the missing folders of `folder`, each with mode 0700, as the XDG base
// directory rules ask of folders made for the user; existing ones keep their mode. "" when `folder` is
// a folder afterwards, else why not.
std::string MakeUserFolders(const std::string& folder);

} // namespace muralo
