#pragma once

#include <string>
#include <vector>

namespace muralo {

// Takes the next token from `text` at `pos`: blanks and control characters are skipped,
// as is a pair of double quotes where a token would begin; double quotes open and close
// a stretch in which blanks belong to the token and are not part of it. An empty result
// ends the list.
std::string NextParam(const std::string& text, size_t& pos);
std::vector<std::string> SplitCommandLine(const std::string& text);

// Joins argv into one command line that SplitCommandLine takes apart again.
std::string JoinCommandLine(const std::vector<std::string>& args);

} // namespace muralo
