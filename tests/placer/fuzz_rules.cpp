// libFuzzer target for "rules.dat": a file is either refused or read back into exactly its own bytes.
#include "base/Error.h"
#include "plugins/placer/Rules.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const muralo::placer::RuleList rules = muralo::placer::DecodeRules(bytes);
        if (muralo::placer::EncodeRules(rules) != bytes)
            std::abort();
        for (const auto& rule : rules)
            (void)muralo::placer::RuleCaption(rule);
    } catch (const muralo::FormatError&) {
    }
    return 0;
}
