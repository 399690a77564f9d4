// Command lines come from other processes (a second start): tokenising must take anything.
#include "app/core/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const std::string& token : muralo::SplitCommandLine(text))
        total += token.size();
    if (total > size)
        __builtin_trap(); // tokens are made of the input's own characters
    return 0;
}
