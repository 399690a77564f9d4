// Command lines come from other processes (a second start): tokenising and interpreting must
// take anything, and joining must give back what it was given.
#include "app/core/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = muralo::SplitCommandLine(text);
    std::size_t total = 0;
    for (const std::string& token : tokens)
        total += token.size();
    if (total > size)
        __builtin_trap(); // tokens are made of the input's own characters
    if (muralo::SplitCommandLine(muralo::JoinCommandLine(tokens)) != tokens)
        __builtin_trap();
    // Half the tokens "exist on disk", so both readings of every token are reached.
    const muralo::ParamRequest request =
        muralo::InterpretParams(tokens, [](const std::string& token) { return token.size() % 2 == 0; });
    if (request.CloseDelay < -1 || request.CloseDelay > 99000 || request.Sources.size() > tokens.size())
        __builtin_trap();
    return 0;
}
