#pragma once

#include <string>

namespace muralo::platform {

// The per-user runtime folder used when the session provides none: "$TMPDIR/runtime-<uid>", or
// "/tmp/runtime-<uid>" when TMPDIR is unset or not an absolute path.
std::string FallbackRuntimeDir();

// To be called before the Qt application object exists. When XDG_RUNTIME_DIR is unset or not an
// absolute path, makes FallbackRuntimeDir() a private folder (ours, mode 0700, which is what Qt
// accepts without a warning) and sets XDG_RUNTIME_DIR to it for this process, so that Qt and the
// program's own runtime files use the same folder. True when XDG_RUNTIME_DIR is usable then;
// false with `error` set (and the variable unchanged) when the fallback cannot be made private.
bool EnsureRuntimeDirEnvironment(std::string* error);

// The program's private runtime folder (no trailing '/'): $XDG_RUNTIME_DIR/muralo, or
// FallbackRuntimeDir()/muralo when XDG_RUNTIME_DIR is unset or relative. Created with mode 0700;
// a symbolic link, a non-folder or a folder of another user is refused ("" and `error` set).
std::string PrivateRuntimeDir(std::string* error);

// Creates `path` as a 0700 folder, or checks that the existing one is a real folder of ours
// and gives it exactly mode 0700.
bool EnsurePrivateDir(const std::string& path, std::string* error);

} // namespace muralo::platform
