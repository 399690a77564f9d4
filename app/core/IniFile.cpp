/*
 * Reads and edits an INI-style settings file kept as a vector of text lines. A read loads the
 * lines afresh, or takes the in-memory copy after KeepInMemory. It then finds the section with
 * FindSection and the key line with FindKey, and parses what follows the '='. A write goes through
 * Modify, which takes a process-wide lock, loads the lines, runs an edit lambda and stores the
 * lines only when the edit reports a change. A FileError from loading makes reads see no lines but
 * makes writes throw, so a file that cannot be read is never replaced by what little was read.
 */
#include "app/core/IniFile.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Integer.h"
#include "base/Lines.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace muralo {

// Static, so every TIniFile object shares it, and the read-modify-write cycles of two objects on
// the same file within one process cannot interleave.
std::mutex TIniFile::s_writeLock;

namespace {

// Only spaces and tabs are removed; ValueOf drops a trailing '\r' itself before trimming.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// Case-insensitive comparison byte by byte, for ASCII letters only. The cast to unsigned char
// keeps bytes above 127 valid for tolower. "Main" and "MAIN" match; strings of different lengths
// fail before any byte is compared.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "  [ Main ]  " gives the name "Main". "[]" is still a header, with an empty name.
bool SectionName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

// Comment lines (';' or '#'), headers and lines without '=' are not keys, and neither is "=value",
// which has an empty key. " Path = /x " gives "Path".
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

// Called only on lines KeyOf accepted, so an '=' is present. The value is everything after the
// first '=', so "a=b=c" gives "b=c".
std::string ValueOf(const std::string& line) {
    size_t eq = line.find('=');
    std::string v = line.substr(eq + 1);
    if (!v.empty() && v.back() == '\r')
        v.pop_back();
    return Trim(v);
}

// Line range [begin, end) of a section's body; begin == npos when the section is absent.
struct Span {
    // header is the section's own line, begin the line after it, and end the next header or
    // lines.size().
    size_t header = std::string::npos, begin = std::string::npos, end = std::string::npos;
};

// The first section with a matching name wins: once it is found, the next header of any name ends
// the span, so a later duplicate of the section is never seen. For ["[A]","x=1","[B]","y=2"] and
// "b", the result is header 2, begin 3, end 4.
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

// Returns the first matching key in the span; later duplicates of the key are never read or
// written.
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

TIniFile::TIniFile(std::string fileName) : m_fileName(std::move(fileName)) {}

// A second call keeps whatever was already written to memory rather than starting empty again.
void TIniFile::KeepInMemory() {
    std::lock_guard<std::mutex> guard(m_memoryLock);
    if (!m_memory)
        m_memory.emplace();
}

// In memory mode the copy is returned and the file is not touched. Otherwise a false return from
// ReadWholeFile gives no lines, and any exception it throws passes to the caller.
std::vector<std::string> TIniFile::Load() const {
    {
        std::lock_guard<std::mutex> guard(m_memoryLock);
        if (m_memory)
            return *m_memory;
    }
    std::string content;
    std::vector<std::string> lines;
    if (!ReadWholeFile(m_fileName, content))
        return lines;
    ForEachLine(content, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Reads turn an unreadable file into no lines, so every value falls back to its default.
std::vector<std::string> TIniFile::LoadForReading() const {
    try {
        return Load();
    } catch (const FileError&) {
        return {};
    }
}

// Runs the same Load, so in memory mode this is always empty.
std::string TIniFile::LoadError() const {
    try {
        Load();
        return {};
    } catch (const FileError& error) {
        return error.what();
    }
}

// In memory mode only the copy changes. Otherwise every line is ended with CRLF, the last one
// included, and the whole text replaces the file in one step.
void TIniFile::Store(const std::vector<std::string>& lines) {
    {
        std::lock_guard<std::mutex> guard(m_memoryLock);
        if (m_memory) {
            *m_memory = lines;
            return;
        }
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    WriteFileAtomically(m_fileName, out);
}

// The lock covers load, edit and store together, so two writers in this process cannot overwrite
// each other's edits. Reads take no lock. An edit that returns false leaves the file unwritten.
template <class Edit> void TIniFile::Modify(Edit edit) {
    std::lock_guard<std::mutex> guard(s_writeLock);
    std::vector<std::string> lines;
    try {
        lines = Load();
    } catch (const FileError& error) {
        // Writing what could be read (nothing) would replace every setting the user has.
        throw FileError(std::string(error.what()) + "; the settings file is left as it is");
    }
    if (edit(lines))
        Store(lines);
}

// A key whose value is empty still counts as present.
bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::vector<std::string> lines = LoadForReading();
    return FindKey(lines, FindSection(lines, section), key) != std::string::npos;
}

// def is returned only when the key is missing; a key that is present with an empty value gives
// "".
std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    std::vector<std::string> lines = LoadForReading();
    size_t i = FindKey(lines, FindSection(lines, section), key);
    return i == std::string::npos ? def : ValueOf(lines[i]);
}

bool TIniFile::ParseInteger(const std::string& text, std::int32_t& out) {
    return muralo::ParseInteger(text, out);
}

// A missing key reads as "", which fails to parse, so def is returned, as it is for any text that
// is not an integer.
std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const {
    std::int32_t v;
    return ParseInteger(ReadString(section, key, std::string()), v) ? v : def;
}

// Text such as "True" is not an integer and gives def; WriteBool writes "1" or "0".
bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    std::int32_t v;
    return ParseInteger(ReadString(section, key, std::string()), v) ? v != 0 : def;
}

// "0,3" becomes "0.3" and reads as 0.3. The C locale keeps the parse the same whatever the system
// locale. Every comma is replaced, so "1,234.5" becomes "1.234.5", fails, and gives def.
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

// 15 significant digits in the 'g' style; QString::number always writes a point, so ReadFloat
// reads it back.
std::string TIniFile::FormatFloat(double value) {
    return QString::number(value, 'g', 15).toStdString();
}

// ISO is what WriteDate writes, so it is tried first; the system's short format is the fallback
// for hand edits.
QDate TIniFile::ReadDate(const std::string& section, const std::string& key, const QDate& def) const {
    QString t = QString::fromStdString(ReadString(section, key, std::string()));
    if (t.isEmpty())
        return def;
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        d = ParseLocaleDate(t, QLocale::system(), QDate::currentDate());
    return d.isValid() ? d : def;
}

// Qt's date is returned as it is when it is invalid, when the format has a four-digit year, or
// when the format has no year at all. Otherwise the last two digits are tried in the century
// before today's, in today's century and in the one after it. The candidate with the fewest days
// to today wins. Candidates that are not real dates, such as 29 February in a non-leap year, are
// skipped. On a tie the earlier candidate stays, because the comparison is strict.
QDate TIniFile::ParseLocaleDate(const QString& text, const QLocale& locale, const QDate& today) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const QDate date = locale.toDate(text, format);
    if (!date.isValid() || format.contains(QStringLiteral("yyyy")) || !format.contains(QStringLiteral("yy")))
        return date;
    const int twoDigits = date.year() % 100;
    const int century = today.year() - today.year() % 100;
    QDate best;
    for (const int start : {century - 100, century, century + 100}) {
        const QDate candidate(start + twoDigits, date.month(), date.day());
        if (candidate.isValid() &&
            (!best.isValid() || std::abs(candidate.daysTo(today)) < std::abs(best.daysTo(today))))
            best = candidate;
    }
    return best;
}

// Comments and blank lines are skipped; duplicate keys each appear.
std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> lines = LoadForReading();
    Span s = FindSection(lines, section);
    std::vector<std::string> keys;
    std::string k;
    if (s.begin != std::string::npos)
        for (size_t i = s.begin; i < s.end; ++i)
            if (KeyOf(lines[i], k))
                keys.push_back(k);
    return keys;
}

// Follows the same lines in the same order as ReadSection, so the two results line up index by
// index.
std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::string> lines = LoadForReading();
    Span s = FindSection(lines, section);
    std::vector<std::string> values;
    std::string k;
    if (s.begin != std::string::npos)
        for (size_t i = s.begin; i < s.end; ++i)
            if (KeyOf(lines[i], k))
                values.push_back(ValueOf(lines[i]));
    return values;
}

namespace {

// A value on one line: a line break would start a new line of the file and smuggle in keys.
std::string OneLine(std::string value) {
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    return value;
}

// Sets one value in the file's lines; false when nothing changed.
bool SetValue(std::vector<std::string>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
    // A line break in the value becomes a blank, so the value stays on a single line.
    const std::string clean = OneLine(value);
    Span s = FindSection(lines, section);
    std::string line = key + "=" + clean;
    // A missing section is added at the end of the file. A blank line separates it from the text
    // above, unless the file is empty or already ends with a blank line.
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
        // An unchanged line returns false, so Modify skips the write.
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

// Each call is its own full load and replacement of the file.
void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Modify([&](std::vector<std::string>& lines) { return SetValue(lines, section, key, value); });
}

// SetValue is written first in the || so it runs for every value even after an earlier change.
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

// "1" or "0", which ReadBool parses back.
void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    WriteString(section, key, FormatFloat(value));
}

// ISO form, the first one ReadDate tries.
void TIniFile::WriteDate(const std::string& section, const std::string& key, const QDate& value) {
    WriteString(section, key, value.toString(Qt::ISODate).toStdString());
}

// Only the first line with the key is removed.
void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    Modify([&](std::vector<std::string>& lines) {
        size_t i = FindKey(lines, FindSection(lines, section), key);
        if (i == std::string::npos)
            return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    });
}

// The span runs up to the next header, so comments and blank lines that follow the section's keys
// go with it.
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

// When the section exists, its key lines are dropped and the other lines are kept after the new
// numbered keys. The section ["; note","a=x",""] with values {"p"} becomes ["0=p","; note",""].
// The edit always returns true, so the file is rewritten even when nothing differs.
void TIniFile::WriteNumberedSection(const std::string& section, const std::vector<std::string>& values) {
    Modify([&](std::vector<std::string>& lines) {
        std::vector<std::string> numbered;
        for (size_t i = 0; i < values.size(); ++i)
            numbered.push_back(std::to_string(i) + "=" + OneLine(values[i]));
        Span s = FindSection(lines, section);
        if (s.header == std::string::npos) {
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + section + "]");
            lines.insert(lines.end(), numbered.begin(), numbered.end());
            return true;
        }
        std::vector<std::string> body;
        std::string k;
        for (size_t i = s.begin; i < s.end; ++i)
            if (!KeyOf(lines[i], k))
                body.push_back(lines[i]);
        // The keys first, then what else the section held (comments, the blank line before the next section).
        numbered.insert(numbered.end(), body.begin(), body.end());
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(s.begin);
        lines.erase(first, lines.begin() + static_cast<std::ptrdiff_t>(s.end));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(s.begin), numbered.begin(), numbered.end());
        return true;
    });
}

} // namespace muralo
