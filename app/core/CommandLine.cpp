/*
 * Splits a command-line string into tokens, joins arguments back into one, and reads the tokens as
 * options and picture sources. NextParam handles the quoting, and SplitCommandLine calls it until
 * it returns an empty token. InterpretParams matches options by case-insensitive prefix after one
 * leading "/" or "\" is dropped. A token that `isPathOnDisk` reports as existing is never taken as
 * an option. It records a note for each decision so the caller can log them in order.
 */
#include "app/core/CommandLine.h"

#include "base/PictureFormats.h"

#include <algorithm>

namespace muralo {
namespace {

// NUL is left out on purpose. The skip loop in NextParam does not pass it, so the token returned
// there is empty, and that ends SplitCommandLine's list.
bool IsBlank(unsigned char c) {
    return c >= 1 && c <= 32;
}

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 out of tolower's undefined range.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Options may be written with "/" or "\" in front.
std::string Normalised(const std::string& token) {
    if (!token.empty() && (token[0] == '/' || token[0] == '\\'))
        return token.substr(1);
    return token;
}

std::string BoolText(bool v) {
    return v ? "True" : "False";
}

const char* const kOptions[] = {"debug", "subfolders", "random", "style", "close", "folder"};

// Written like an option, whether or not something of that name exists.
bool LooksLikeOption(const std::string& token) {
    const std::string lower = Lower(Normalised(token));
    // rfind at 0 is a prefix test, so "randomly" also counts as "random".
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const char* option) { return lower.rfind(option, 0) == 0; });
}

bool LooksLikePicture(const std::string& lowerToken) {
    return lowerToken.find(".jpg") != std::string::npos || lowerToken.find(".bmp") != std::string::npos ||
           FormatOfName(lowerToken) != PictureFormat::Unknown;
}

} // namespace

std::string NextParam(const std::string& text, size_t& pos) {
    const size_t n = text.size();
    for (;;) {
        // Skips blanks and an empty "" standing alone. Without this, such a pair would yield an
        // empty token and end the list early.
        if (pos < n && IsBlank(static_cast<unsigned char>(text[pos])))
            ++pos;
        else if (pos + 1 < n && text[pos] == '"' && text[pos + 1] == '"' &&
                 (pos + 2 == n || IsBlank(static_cast<unsigned char>(text[pos + 2]))))
            pos += 2;
        else
            break;
    }
    std::string token;
    bool quoted = false;
    while (pos < n) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            if (quoted && pos + 1 < n && text[pos + 1] == '"') {
                token += '"';
                pos += 2;
                continue;
            }
            // Outside a quoted stretch, a pair of quotes just toggles twice, so a""b gives ab.
            quoted = !quoted;
            ++pos;
            continue;
        }
        // A NUL ends the token even inside quotes.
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
    // Stops at the first empty token, which comes only at the end of the text or at a NUL.
    for (std::string t = NextParam(text, pos); !t.empty(); t = NextParam(text, pos))
        tokens.push_back(t);
    return tokens;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty())
            line += ' ';
        // An empty argument becomes "", which the splitter skips, so empty arguments do not come
        // back.
        bool needsQuotes = a.empty();
        for (unsigned char c : a)
            needsQuotes = needsQuotes || c <= 32 || c == '"';
        if (!needsQuotes) {
            line += a;
            continue;
        }
        line += '"';
        for (char c : a)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line;
}

InfoOption InfoOptionOf(const std::vector<std::string>& args,
                        const std::function<bool(const std::string&)>& isPathOnDisk) {
    for (const std::string& arg : args) {
        // The match is exact and case-sensitive, unlike the option matching in InterpretParams.
        const InfoOption option = arg == "--help" || arg == "-h" ? InfoOption::Help
                                  : arg == "--version"           ? InfoOption::Version
                                                                 : InfoOption::None;
        if (option != InfoOption::None && !isPathOnDisk(arg))
            return option;
    }
    return InfoOption::None;
}

ParamRequest InterpretParams(const std::vector<std::string>& tokens,
                             const std::function<bool(const std::string&)>& isPathOnDisk) {
    ParamRequest r;
    auto matches = [&](const std::string& token, const char* option) {
        return Lower(Normalised(token)).rfind(option, 0) == 0 && !isPathOnDisk(token);
    };

    for (const std::string& token : tokens) {
        r.Notes.push_back("param:" + token);
        if (matches(token, "debug")) {
            r.Notes.push_back("set debug true");
            r.Debug = true;
            // The per-token "param:" notes stop at the debug token. The next loop logs every token
            // again.
            break;
        }
    }
    r.Notes.push_back("Debug:" + BoolText(r.Debug));

    for (const std::string& token : tokens) {
        r.Notes.push_back("param:" + token);
        r.Subfolders = r.Subfolders || matches(token, "subfolders");
    }
    r.Notes.push_back("AllowSubfolders:" + BoolText(r.Subfolders));

    for (const std::string& token : tokens)
        r.Random = r.Random || matches(token, "random");
    r.Notes.push_back("rnd:" + BoolText(r.Random));

    for (const std::string& token : tokens) {
        const std::string option = Normalised(token);
        const std::string lower = Lower(option);
        if (matches(token, "style")) {
            // Index 6 skips "style" and one separator, so "style=tile" gives "tile". An unknown
            // value leaves Style unset but is still logged.
            const std::string value = lower.size() > 6 ? lower.substr(6, 99) : std::string();
            if (value == "stretch")
                r.Style = wsStretch;
            else if (value == "center")
                r.Style = wsCenter;
            else if (value == "tile")
                r.Style = wsTile;
            else if (value == "auto")
                r.Style = wsAuto;
            r.Notes.push_back("style:" + value);
        }
        if (matches(token, "close")) {
            const size_t eq = option.find('=');
            // Without '=', at is 0 and c1 is 'c', so a bare "close" is logged as invalid and gets
            // 1000.
            const size_t at = eq == std::string::npos ? 0 : eq + 1;
            const char c1 = at < option.size() ? option[at] : '\0';
            const char c2 = at + 1 < option.size() ? option[at + 1] : '\0';
            // "close=-" gives -1, which cancels the exit after the change.
            if (c1 == '-') {
                r.CloseDelay = -1;
            } else {
                // At most two digits are read: "close=120" means 12 seconds.
                if (c1 >= '0' && c1 <= '9') {
                    r.CloseDelay = (c1 - '0') * 1000;
                    if (c2 >= '0' && c2 <= '9')
                        r.CloseDelay = ((c1 - '0') * 10 + (c2 - '0')) * 1000;
                } else {
                    r.Notes.push_back("Invalid close parameter value");
                    r.CloseDelay = 0;
                }
                // A zero delay becomes one second, so "close=0" and "close=x" both give 1000.
                if (r.CloseDelay == 0)
                    r.CloseDelay = 1000;
            }
            r.Notes.push_back("close:" + std::to_string(r.CloseDelay));
        }
        const std::string lowerToken = Lower(token);
        // The picture name is checked first, so "folder=a.jpg" becomes an Image source. The style
        // and close checks above are not exclusive with these.
        if (LooksLikePicture(lowerToken))
            r.Sources.push_back({ImageSource::Image, token});
        else if (matches(token, "folder"))
            r.Sources.push_back({ImageSource::Folder, option.size() > 7 ? option.substr(7) : std::string()});
        else if (lowerToken.find(".lst", 1) != std::string::npos)
            r.Sources.push_back({ImageSource::List, token});
        // A file named like an option is passed over, as before, rather than refused as no picture.
        else if (!LooksLikeOption(token) && isPathOnDisk(token))
            r.Sources.push_back({ImageSource::File, token});
    }
    return r;
}

} // namespace muralo
