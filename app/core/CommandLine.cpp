#include "app/core/CommandLine.h"

namespace muralo {

std::string NextParam(const std::string& text, size_t& pos) {
    const size_t n = text.size();
    for (;;) {
        if (pos < n && static_cast<unsigned char>(text[pos]) >= 1 && static_cast<unsigned char>(text[pos]) <= 32)
            ++pos;
        else if (pos + 1 < n && text[pos] == '"' && text[pos + 1] == '"')
            pos += 2;
        else
            break;
    }
    std::string token;
    bool quoted = false;
    while (pos < n) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            quoted = !quoted;
            ++pos;
            continue;
        }
        if (c == 0 || (c <= 32 && !quoted))
            break;
        token += static_cast<char>(c);
        ++pos;
    }
    return token;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    for (std::string t = NextParam(text, pos); !t.empty(); t = NextParam(text, pos))
        tokens.push_back(t);
    return tokens;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty())
            line += ' ';
        bool needsQuotes = a.empty();
        for (unsigned char c : a)
            needsQuotes = needsQuotes || c <= 32;
        line += needsQuotes ? "\"" + a + "\"" : a;
    }
    return line;
}

} // namespace muralo
