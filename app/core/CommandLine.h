#pragma once

#include "app/core/Options.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace muralo {

// Takes the next token from `text` at `pos`: blanks and control characters are skipped, as is
// an empty pair of double quotes standing alone where a token would begin; double quotes open
// and close a stretch in which blanks belong to the token and are not part of it, and inside
// such a stretch two double quotes stand for one. An empty result ends the list.
std::string NextParam(const std::string& text, size_t& pos);
std::vector<std::string> SplitCommandLine(const std::string& text);

// Joins argv into one command line that SplitCommandLine takes apart again into the same
// non-empty arguments, double quotes included.
std::string JoinCommandLine(const std::vector<std::string>& args);

// Where the image of a command line may come from, in the order the tokens name them. Only
// the first source that yields an image is used; an empty folder lets the next one try.
// Image: a token named like a picture (an extension of the format table, or ".jpg" or ".bmp"
// anywhere in it), whether or not it exists. File: any other token that names something on disk
// and is neither an option nor a list; a picture when its first bytes say so.
struct ImageSource {
    enum Kind { Image, Folder, List, File };
    Kind kind;
    std::string path; // as written, not yet made absolute
};

// What a command line asks for, decided from its tokens alone (the program path dropped).
struct ParamRequest {
    bool Debug = false;
    bool Subfolders = false;
    bool Random = false;                  // for a picture list; a folder is always taken at random
    std::optional<TWallpaperStyle> Style; // none: the style checked in the menu
    std::int32_t CloseDelay = 0;          // milliseconds; -1 cancels the exit after change
    std::vector<ImageSource> Sources;
    std::vector<std::string> Notes; // the log lines of the interpretation, in order
};

// What a start answers before anything else runs: the first "--help" or "-h" (the usage) or "--version" among
// the arguments (the program path dropped), unless it names a file or folder: such a token is a path.
enum class InfoOption { None, Help, Version };
InfoOption InfoOptionOf(const std::vector<std::string>& args,
                        const std::function<bool(const std::string&)>& isPathOnDisk);

// The command-line grammar. `isPathOnDisk` tells whether a token names an existing file or
// folder: such a token is a path, never an option.
ParamRequest InterpretParams(const std::vector<std::string>& tokens,
                             const std::function<bool(const std::string&)>& isPathOnDisk);

} // namespace muralo
