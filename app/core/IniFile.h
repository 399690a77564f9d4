#pragma once

#include <QDate>

#include <cstdint>
#include <mutex>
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
class TIniFile {
public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return m_fileName; }

    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal or "0x" hexadecimal; anything else gives the default.
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const;
    // 0 is false, any other integer true, no integer the default.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    QDate ReadDate(const std::string& section, const std::string& key, const QDate& def) const;
    std::vector<std::string> ReadSection(const std::string& section) const; // key names, in file order

    // Writes throw std::runtime_error when the file cannot be replaced.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);
    void WriteDate(const std::string& section, const std::string& key, const QDate& value);
    // Several values in one replacement of the file, in the order given.
    void WriteValues(const std::vector<IniValue>& values);
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);

    static std::string BoolText(bool v) { return v ? "1" : "0"; }
    static bool ParseInteger(const std::string& text, std::int32_t& out);
    static std::string FormatFloat(double value);

private:
    std::vector<std::string> Load() const;
    void Store(const std::vector<std::string>& lines);
    template <class Edit> void Modify(Edit edit);

    std::string m_fileName;
    static std::mutex s_writeLock;
};

// Replaces `path` with `data` through a temporary file in the same folder: a crash leaves
// the old file or the new one, never a torn one. Throws std::runtime_error on failure.
void WriteFileAtomically(const std::string& path, const std::string& data);

} // namespace muralo
