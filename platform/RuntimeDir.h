#pragma once

#include <string>

namespace muralo::platform {

// The program's private runtime folder (no trailing '/'): $XDG_RUNTIME_DIR/muralo, or
// /tmp/muralo-<uid> when XDG_RUNTIME_DIR is unset or relative. Created with mode 0700; a
// symbolic link, a non-folder or a folder of another user is refused ("" and `error` set).
std::string PrivateRuntimeDir(std::string* error);

// Creates `path` as a 0700 folder, or checks that the existing one is a real folder of ours
// and closes it to other users.
bool EnsurePrivateDir(const std::string& path, std::string* error);

} // namespace muralo::platform
