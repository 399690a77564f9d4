#pragma once

#include <cstddef>
#include <string_view>

namespace muralo {

// Calls fn(std::string_view line) for every line of the text. CR LF, LF or CR alone end a line, and a final
// line without an ending counts as well; the endings are not part of the lines.
template <typename Fn> void ForEachLine(std::string_view text, Fn&& fn) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        fn(std::string_view(p, static_cast<std::size_t>(q - p)));
        if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n')
            ++q;
        p = q + 1;
    }
}

inline std::size_t CountLines(std::string_view text) {
    std::size_t count = 0;
    ForEachLine(text, [&count](std::string_view) { ++count; });
    return count;
}

} // namespace muralo
