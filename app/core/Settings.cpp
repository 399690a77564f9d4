/*
 * Holds the program's Options and constants and reads and writes them through a TIniFile on
 * installPath + "muralo.ini". Each SettingKey carries its section, key and default text.
 * LoadSettings fills the model from the file and records that the first launch is over.
 * SaveSettings writes most of the model back in one replacement of the file. The single-value
 * setters update the model and then the file.
 */
#include "app/core/Settings.h"

#include "log/Trace.h"

#include <algorithm>

namespace muralo {
namespace {

// Used only for log lines; the file gets "1"/"0" from TIniFile::BoolText.
std::string BoolText(bool v) {
    return v ? "True" : "False";
}

// The zero date-time of the settings file: every day test passes against it.
QDateTime ZeroDate() {
    return QDate(1899, 12, 30).startOfDay();
}

} // namespace

// The last change date starts at the zero date, so every day test passes until LoadSettings reads
// the stored one.
Settings::Settings(const std::string& installPath, std::function<QSize()> screenSize)
    : m_ini(std::make_unique<TIniFile>(installPath + "muralo.ini")), m_screenSize(std::move(screenSize)),
      m_lastChangeDate(ZeroDate()), m_installPath(installPath) {}

// The default is true only when the default text starts with '1'; "True" or an empty text gives
// false.
bool Settings::ReadBool(const SettingKey& k) {
    return m_ini->ReadBool(k.section, k.key, k.defaultValue[0] == '1');
}

// The default text is parsed by the same integer rules; text that does not parse leaves the
// default at 0.
std::int32_t Settings::ReadInteger(const SettingKey& k) {
    std::int32_t def = 0;
    TIniFile::ParseInteger(k.defaultValue, def);
    return m_ini->ReadInteger(k.section, k.key, def);
}

std::string Settings::ReadString(const SettingKey& k) {
    return m_ini->ReadString(k.section, k.key, k.defaultValue);
}

std::string Settings::ReadString(const SettingKey& k, const std::string& def) {
    return m_ini->ReadString(k.section, k.key, def);
}

void Settings::WriteString(const SettingKey& k, const std::string& value) {
    m_ini->WriteString(k.section, k.key, value);
}

void Settings::WriteInteger(const SettingKey& k, std::int32_t value) {
    m_ini->WriteInteger(k.section, k.key, value);
}

void Settings::WriteBool(const SettingKey& k, bool value) {
    m_ini->WriteBool(k.section, k.key, value);
}

// All pairs go in one TIniFile::WriteValues call, so one replacement of the file.
void Settings::WriteValues(const std::vector<std::pair<SettingKey, std::string>>& values) {
    std::vector<IniValue> lines;
    lines.reserve(values.size());
    for (const auto& [k, value] : values)
        lines.push_back(IniValue{k.section, k.key, value});
    m_ini->WriteValues(lines);
}

void Settings::LoadSettings() {
    TIniFile& ini = *m_ini;
    // Read before firstLaunch is written false below, so it reflects the file as this run found
    // it.
    m_firstLaunch = ReadBool(keys::firstLaunch);
    m_scanComplete = ReadBool(keys::ScanComplete);
    ini.ReadString(keys::kMain, keys::Path.key, m_installPath + "Wallpapers");
    m_options.DeskIconsVisible = ReadBool(keys::DeskIconsVisible);
    // A missing or unreadable date gives the zero date, at the start of that day.
    m_lastChangeDate = ini.ReadDate(keys::kMain, keys::LastChangeDate.key, ZeroDate().date()).startOfDay();
    // A file that cannot be written only costs a log line; start-up goes on with the values read.
    try {
        ini.WriteBool(keys::kMain, keys::firstLaunch.key, false);
    } catch (const std::exception& e) {
        Trace(std::string("firstLaunch not saved: ") + e.what());
    }
    m_constants.StretchRange = ini.ReadFloat(keys::kMain, keys::StretchRange.key, 0.3);
    m_constants.AspectRange = ini.ReadFloat(keys::kMain, keys::AspectRange.key, 0.05);
    // The section holds no more than that: a larger depth read from the file would only make a menu of every
    // entry a hand-edited section holds.
    m_maxHistoryDepth = std::clamp(ReadInteger(keys::MaxHistoryDepth), 0, keys::kMaxHistoryEntries);
    m_options.FileListViewPrev = ReadString(keys::FileListViewPrev);

    // A name that is no menu item keeps the default choice; start-up goes on.
    std::string interval = ReadString(keys::ChangeInterval);
    if (FindIntervalItem(interval))
        m_options.ChangeInterval = interval;
    else
        Trace("ChangeInterval: unknown item \"" + interval + "\", keeping " + m_options.ChangeInterval);
    std::string style = ReadString(keys::WallpaperStyle);
    if (FindStyleItem(style))
        m_options.WallpaperStyle = style;
    else
        Trace("WallpaperStyle: unknown item \"" + style + "\", keeping " + m_options.WallpaperStyle);
    std::string monitors = ReadString(keys::MonitorMode);
    if (FindMonitorItem(monitors))
        m_options.MonitorMode = monitors;
    else
        Trace("MonitorMode: unknown item \"" + monitors + "\", keeping " + m_options.MonitorMode);

    m_options.Active = ReadBool(keys::Active);
    m_options.LoadAtStartup = ReadBool(keys::LoadAtStartup);
    m_options.CloseAfterChange = ReadBool(keys::CloseAfterChange);
    m_options.Random = ReadBool(keys::Random);

    m_options.Maximized = ReadBool(keys::Maximized);
    // When maximized, the size and position keep the Options defaults.
    if (!m_options.Maximized) {
        m_options.FormWidth = ReadInteger(keys::FormWidth);
        m_options.FormHeight = ReadInteger(keys::FormHeight);
        // The screen is asked only for a default that is needed: asking costs a display connection.
        auto read = [&](const SettingKey& k, auto fallback) {
            std::int32_t v = 0;
            return TIniFile::ParseInteger(ini.ReadString(k.section, k.key, std::string()), v) ? v : fallback();
        };
        // The default position is derived from the screen: a width of 1920 gives 960 - 397 = 563,
        // and a height of 1080 gives 540 - 145 = 395. The screen is asked only when the key is
        // missing or not an integer.
        m_options.FormLeft = read(keys::FormLeft, [this] { return m_screenSize().width() / 2 - 397; });
        m_options.FormTop = read(keys::FormTop, [this] { return m_screenSize().height() / 2 - 145; });
    }
    m_options.PanShellLeftWidth = ReadInteger(keys::PanShellLeftWidth);
    m_options.PanTreeWidth = ReadInteger(keys::PanTreeWidth);
}

void Settings::SaveSettings() {
    // One replacement of the file for all of them, in this order.
    const Options& o = m_options;
    // TIniFile::BoolText writes "1"/"0", which ReadBool reads back.
    auto b = TIniFile::BoolText;
    auto i = [](std::int32_t v) { return std::to_string(v); };
    auto v = [](const SettingKey& k, std::string value) { return IniValue{k.section, k.key, std::move(value)}; };
    m_ini->WriteValues({
        v(keys::ChangeInterval, o.ChangeInterval),
        v(keys::WallpaperStyle, o.WallpaperStyle),
        v(keys::Active, b(o.Active)),
        v(keys::LoadAtStartup, b(o.LoadAtStartup)),
        v(keys::CloseAfterChange, b(o.CloseAfterChange)),
        v(keys::ScanComplete, b(m_scanComplete)),
        v(keys::treeposX, i(o.treeposX)),
        v(keys::treeposY, i(o.treeposY)),
        v(keys::Random, b(o.Random)),
        v(keys::FormWidth, i(o.FormWidth)),
        v(keys::FormHeight, i(o.FormHeight)),
        v(keys::FormLeft, i(o.FormLeft)),
        v(keys::FormTop, i(o.FormTop)),
        v(keys::PanShellLeftWidth, i(o.PanShellLeftWidth)),
        v(keys::PanTreeWidth, i(o.PanTreeWidth)),
        v(keys::Maximized, b(o.Maximized)),
    });
}

// Reads the file again, so edits made after LoadSettings are picked up; the values are logged.
void Settings::ReadConstants() {
    m_constants.allowstretch = ReadBool(keys::allowstretch);
    m_constants.StretchRange = m_ini->ReadFloat(keys::kMain, keys::StretchRange.key, 0.3);
    m_constants.AspectRange = m_ini->ReadFloat(keys::kMain, keys::AspectRange.key, 0.05);
    Trace("allowstretch:" + BoolText(m_constants.allowstretch));
    Trace("StretchRange:" + TIniFile::FormatFloat(m_constants.StretchRange));
    Trace("AspectRange:" + TIniFile::FormatFloat(m_constants.AspectRange));
}

// An unknown name is ignored: neither the model nor the file changes.
void Settings::SetMonitorMode(const std::string& name) {
    if (!FindMonitorItem(name))
        return;
    m_options.MonitorMode = name;
    m_ini->WriteString(keys::kMain, keys::MonitorMode.key, name);
}

void Settings::SetScanComplete(bool complete) {
    // The model is set before the write, so it holds the new value even when the write throws.
    m_scanComplete = complete;
    m_ini->WriteBool(keys::kMain, keys::ScanComplete.key, complete);
}

void Settings::SetLastChangeDate(const QDateTime& when) {
    m_lastChangeDate = when;
    // Only the date is stored, so the next LoadSettings gives the start of that day.
    m_ini->WriteDate(keys::kMain, keys::LastChangeDate.key, when.date());
}

} // namespace muralo
