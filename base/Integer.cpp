/*
 * Parses a 32-bit integer by hand: it trims blanks, reads a sign and a hex prefix, adds up digits
 * in 64 bits, then checks the range and wraps to int32.
 */
#include "base/Integer.h"

namespace muralo {

bool ParseInteger(std::string_view text, std::int32_t& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        ++i;
    }
    int base = 10;
    // The prefix counts only when a digit follows it, so "0x" alone stays decimal and then fails
    // at 'x'.
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (text.size() > i + 1 && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= text.size())
        return false;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * base + digit;
        // The cap at 0xFFFFFFFF on each step keeps the sum from overflowing.
        if (value > 0xFFFFFFFFLL)
            return false;
    }
    // Hex skips this check, so "$FFFFFFFF" wraps to -1; decimal accepts -2147483648 but not
    // 2147483648.
    if (base == 10 && value > (negative ? 2147483648LL : 2147483647LL))
        return false;
    const std::int64_t signedValue = negative ? -value : value;
    // Through uint32 the low 32 bits wrap, so "$80000000" gives INT32_MIN.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(signedValue));
    return true;
}

} // namespace muralo
