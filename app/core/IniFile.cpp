#include "app/core/IniFile.h"

#include "imaging/AtomicFile.h"

#include <QLocale>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace muralo {

std::mutex TIniFile::s_writeLock;

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool SectionName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

bool KeyOf(const std::string& line, std::string& key) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    return !key.empty();
}

std::string ValueOf(const std::string& line) {
    size_t eq = line.find('=');
    std::string v = line.substr(eq + 1);
    if (!v.empty() && v.back() == '\r')
        v.pop_back();
    return Trim(v);
}

// Line range [begin, end) of a section's body; begin == npos when the section is absent.
struct Span {
    size_t header = std::string::npos, begin = std::string::npos, end = std::string::npos;
};

Span FindSection(const std::vector<std::string>& lines, const std::string& section) {
    Span s;
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!SectionName(lines[i], name))
            continue;
        if (s.begin != std::string::npos) {
            s.end = i;
            return s;
        }
        if (SameText(name, section)) {
            s.header = i;
            s.begin = i + 1;
        }
    }
    if (s.begin != std::string::npos)
        s.end = lines.size();
    return s;
}

size_t FindKey(const std::vector<std::string>& lines, const Span& s, const std::string& key) {
    if (s.begin == std::string::npos)
        return std::string::npos;
    std::string k;
    for (size_t i = s.begin; i < s.end; ++i)
        if (KeyOf(lines[i], k) && SameText(k, key))
            return i;
    return std::string::npos;
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& data) {
    AtomicFile file(path);
    file.Write(data.data(), data.size());
    file.Commit();
}

TIniFile::TIniFile(std::string fileName) : m_fileName(std::move(fileName)) {}

std::vector<std::string> TIniFile::Load() const {
    std::vector<std::string> lines;
    FILE* f = std::fopen(m_fileName.c_str(), "rb");
    if (!f)
        return lines;
    std::string content;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    std::fclose(f);
    size_t start = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\n' || content[i] == '\r') {
            lines.emplace_back(content, start, i - start);
            if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < content.size())
        lines.emplace_back(content, start);
    return lines;
}

void TIniFile::Store(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    WriteFileAtomically(m_fileName, out);
}

template <class Edit> void TIniFile::Modify(Edit edit) {
    std::lock_guard<std::mutex> guard(s_writeLock);
    std::vector<std::string> lines = Load();
    if (edit(lines))
        Store(lines);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::vector<std::string> lines = Load();
    return FindKey(lines, FindSection(lines, section), key) != std::string::npos;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    std::vector<std::string> lines = Load();
    size_t i = FindKey(lines, FindSection(lines, section), key);
    return i == std::string::npos ? def : ValueOf(lines[i]);
}

bool TIniFile::ParseInteger(const std::string& text, std::int32_t& out) {
    std::string t = Trim(text);
    if (t.empty())
        return false;
    bool negative = false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        ++i;
    }
    int base = 10;
    if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (t.size() > i + 1 && t[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= t.size())
        return false;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        int d;
        char c = t[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        value = value * base + d;
        if (value > 0xFFFFFFFFLL)
            return false;
    }
    // Hexadecimal spells the 32-bit pattern (colours with the top bit set); decimal must fit.
    if (base == 10 && value > (negative ? 2147483648LL : 2147483647LL))
        return false;
    std::int64_t signedValue = negative ? -value : value;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(signedValue));
    return true;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const {
    std::int32_t v;
    return ParseInteger(ReadString(section, key, std::string()), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    std::int32_t v;
    return ParseInteger(ReadString(section, key, std::string()), v) ? v != 0 : def;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
    std::string t = ReadString(section, key, std::string());
    if (t.empty())
        return def;
    // Written with a point; a comma from a hand edit in a comma locale is accepted too.
    std::replace(t.begin(), t.end(), ',', '.');
    bool ok = false;
    double v = QLocale::c().toDouble(QString::fromStdString(t), &ok);
    return ok ? v : def;
}

std::string TIniFile::FormatFloat(double value) {
    return QString::number(value, 'g', 15).toStdString();
}

QDate TIniFile::ReadDate(const std::string& section, const std::string& key, const QDate& def) const {
    QString t = QString::fromStdString(ReadString(section, key, std::string()));
    if (t.isEmpty())
        return def;
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        d = QLocale::system().toDate(t, QLocale::ShortFormat);
    return d.isValid() ? d : def;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> lines = Load();
    Span s = FindSection(lines, section);
    std::vector<std::string> keys;
    std::string k;
    if (s.begin != std::string::npos)
        for (size_t i = s.begin; i < s.end; ++i)
            if (KeyOf(lines[i], k))
                keys.push_back(k);
    return keys;
}

namespace {

// Sets one value in the file's lines; false when nothing changed.
bool SetValue(std::vector<std::string>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
    // A line break in a value would start a new line of the file and smuggle in keys.
    std::string clean = value;
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    Span s = FindSection(lines, section);
    std::string line = key + "=" + clean;
    if (s.begin == std::string::npos) {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(line);
        return true;
    }
    size_t i = FindKey(lines, s, key);
    if (i != std::string::npos) {
        std::string existing; // the key keeps the spelling it has in the file
        KeyOf(lines[i], existing);
        line = existing + "=" + clean;
        if (lines[i] == line)
            return false;
        lines[i] = line;
        return true;
    }
    // New keys go after the section's last non-empty line.
    size_t at = s.end;
    while (at > s.begin && Trim(lines[at - 1]).empty())
        --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    return true;
}

} // namespace

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Modify([&](std::vector<std::string>& lines) { return SetValue(lines, section, key, value); });
}

void TIniFile::WriteValues(const std::vector<IniValue>& values) {
    Modify([&](std::vector<std::string>& lines) {
        bool changed = false;
        for (const IniValue& v : values)
            changed = SetValue(lines, v.section, v.key, v.value) || changed;
        return changed;
    });
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    WriteString(section, key, FormatFloat(value));
}

void TIniFile::WriteDate(const std::string& section, const std::string& key, const QDate& value) {
    WriteString(section, key, value.toString(Qt::ISODate).toStdString());
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    Modify([&](std::vector<std::string>& lines) {
        size_t i = FindKey(lines, FindSection(lines, section), key);
        if (i == std::string::npos)
            return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    });
}

void TIniFile::EraseSection(const std::string& section) {
    Modify([&](std::vector<std::string>& lines) {
        Span s = FindSection(lines, section);
        if (s.header == std::string::npos)
            return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                    lines.begin() + static_cast<std::ptrdiff_t>(s.end));
        return true;
    });
}

} // namespace muralo
