#pragma once

#include <cstdint>
#include <string_view>

namespace muralo {

// An integer as settings files spell it: spaces and tabs around it are ignored, an optional sign, then
// decimal digits, or hexadecimal after "0x" or "$". Decimal must fit in 32 signed bits; hexadecimal spells
// the 32-bit pattern (colours with the top bit set are negative). False, with `out` untouched, otherwise.
bool ParseInteger(std::string_view text, std::int32_t& out);

} // namespace muralo
