#pragma once

#include <QDate>
#include <QLocale>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace muralo {

struct IniValue {
    std::string section, key, value;
};

// The settings file shared by the program and its modules. Every call reads the file
// afresh and every write replaces it at once (atomically), so a value written by one
// holder is seen by the next read of any other. Windows-INI rules: sections and keys
// match without regard to letter case, key order and unknown lines are kept.
//
// A file that exists but cannot be read (no permission, an I/O error, a folder of that name) reads as
// empty, so every value is its default, and is never written over: writes throw FileError and leave it.
// A symbolic link is written through (the file it points to is replaced, the link stays).
class TIniFile {
public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return m_fileName; }

    // Why the file cannot be read right now, or empty when it can, does not exist or is kept in memory. Reads the
    // file afresh.
    std::string LoadError() const;
    // From now on the file is left alone: reads and writes go to a copy in memory that starts empty, so every
    // value is its default until written. For a run that goes on with its defaults beside a file it cannot read.
    void KeepInMemory();
    bool Unreadable() const { return !LoadError().empty(); }

    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal or "0x" hexadecimal; anything else gives the default.
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const;
    // 0 is false, any other integer true, no integer the default.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    QDate ReadDate(const std::string& section, const std::string& key, const QDate& def) const;
    std::vector<std::string> ReadSection(const std::string& section) const; // key names, in file order
    // The values of the section's keys in file order, whatever the keys are called.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;

    // Writes throw FileError (a std::runtime_error) when the file cannot be read or replaced.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);
    void WriteDate(const std::string& section, const std::string& key, const QDate& value);
    // Several values in one replacement of the file, in the order given.
    void WriteValues(const std::vector<IniValue>& values);
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);
    // Replaces the section's keys by `values` under the keys "0", "1", ... in one write; other lines of the
    // section (comments) stay. The section is created when missing.
    void WriteNumberedSection(const std::string& section, const std::vector<std::string>& values);

    static std::string BoolText(bool v) { return v ? "1" : "0"; }
    // A value holding a line break is not written as it is: the break would start a new line of the file, so it is
    // written as a blank. Values that must come back as they were (paths) are checked with this first.
    static bool HoldsLineBreak(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }
    // The integer rules of base/Integer.h.
    static bool ParseInteger(const std::string& text, std::int32_t& out);
    static std::string FormatFloat(double value);
    // A date in the locale's short form. A two-digit year gets the century that puts the date nearest
    // to `today` (Qt alone would read "12/16/26" as 1926).
    static QDate ParseLocaleDate(const QString& text, const QLocale& locale, const QDate& today);

private:
    // Throws FileError when the file exists but cannot be read.
    std::vector<std::string> Load() const;
    // The same, but an unreadable file gives no lines: what reads see.
    std::vector<std::string> LoadForReading() const;
    void Store(const std::vector<std::string>& lines);
    template <class Edit> void Modify(Edit edit);

    std::string m_fileName;
    static std::mutex s_writeLock;
    // The lines kept by KeepInMemory; guarded by m_memoryLock, as reads take no write lock.
    std::optional<std::vector<std::string>> m_memory;
    mutable std::mutex m_memoryLock;
};

} // namespace muralo
