#pragma once

#include "app/core/IniFile.h"
#include "app/core/Options.h"
#include "imaging/Placement.h"

#include <QDateTime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace muralo {

// One key of the settings file with its section and default, as the file spells them.
struct SettingKey {
    const char* section;
    const char* key;
    const char* defaultValue; // "" where the default depends on the run (screen size, folder)
};

namespace keys {
inline constexpr const char* kMain = "main";
inline constexpr const char* kView = "view";

inline constexpr SettingKey firstLaunch{kMain, "firstLaunch", "1"};
inline constexpr SettingKey ScanComplete{kMain, "ScanComplete", "1"};
inline constexpr SettingKey Path{kMain, "Path", ""};
inline constexpr SettingKey LastChangeDate{kMain, "LastChangeDate", ""};
inline constexpr SettingKey StretchRange{kMain, "StretchRange", "0.3"};
inline constexpr SettingKey AspectRange{kMain, "AspectRange", "0.05"};
inline constexpr SettingKey allowstretch{kMain, "allowstretch", "0"};
inline constexpr SettingKey MaxHistoryDepth{kMain, "MaxHistoryDepth", "10"};
// The most entries the "Recent wallpapers" section holds, and so the deepest history submenu.
inline constexpr std::int32_t kMaxHistoryEntries = 50;
inline constexpr SettingKey ChangeInterval{kMain, "ChangeInterval", "pEveryStartup"};
inline constexpr SettingKey WallpaperStyle{kMain, "WallpaperStyle", "pAuto"};
inline constexpr SettingKey MonitorMode{kMain, "MonitorMode", "pSameOnEveryMonitor"};
// Each monitor's picture when every monitor shows its own, by Monitor::Id().
inline constexpr const char* kMonitors = "monitors";
inline constexpr SettingKey Active{kMain, "Active", "1"};
inline constexpr SettingKey LoadAtStartup{kMain, "LoadAtStartup", "1"};
inline constexpr SettingKey CloseAfterChange{kMain, "CloseAfterChange", "0"};
inline constexpr SettingKey Random{kMain, "Random", "1"};
inline constexpr SettingKey BColorMode{kMain, "BColorMode", "2"};
inline constexpr SettingKey BColorUser{kMain, "BColorUser", "0"};
inline constexpr SettingKey CurrentWallpaper{kMain, "CurrentWallpaper", ""};

inline constexpr SettingKey DeskIconsVisible{kView, "DeskIconsVisible", "1"};
// What the desktop's own icon setting held before the program hid the icons, to be written back when shown.
inline constexpr SettingKey DeskIconsShownValue{kView, "DeskIconsShownValue", ""};
inline constexpr SettingKey FileListViewPrev{kView, "FileListViewPrev", "Thumbs"};
inline constexpr SettingKey Maximized{kView, "Maximized", "0"};
inline constexpr SettingKey FormWidth{kView, "FormWidth", "795"};
inline constexpr SettingKey FormHeight{kView, "FormHeight", "390"};
inline constexpr SettingKey FormLeft{kView, "FormLeft", ""};
inline constexpr SettingKey FormTop{kView, "FormTop", ""};
inline constexpr SettingKey PanShellLeftWidth{kView, "PanShellLeftWidth", "557"};
inline constexpr SettingKey PanTreeWidth{kView, "PanTreeWidth", "200"};
inline constexpr SettingKey treeposX{kView, "treeposX", "0"};
inline constexpr SettingKey treeposY{kView, "treeposY", "0"};
inline constexpr SettingKey ImageSource{kView, "ImageSource", "1"};
inline constexpr SettingKey SelectedImage{kView, "SelectedImage", ""};
inline constexpr SettingKey VELPrevPosX{kView, "VELPrevPosX", "0"};
inline constexpr SettingKey VELPrevPosY{kView, "VELPrevPosY", "0"};
} // namespace keys

// The settings file and what the program keeps of it in memory: the menu choices, the window
// bounds, the Auto placement constants and the start-up state.
class Settings {
public:
    // `screenSize` gives the defaults of the window's left and top edges.
    Settings(const std::string& installPath, std::function<QSize()> screenSize);

    void LoadSettings();
    void SaveSettings();
    void ReadConstants();

    TIniFile& Ini() { return *m_ini; }
    Options& options() { return m_options; }
    const PlacementSettings& Constants() const { return m_constants; }

    bool FirstLaunch() const { return m_firstLaunch; }
    bool ScanComplete() const { return m_scanComplete; }
    // How many of the newest history entries the "History" submenu shows, 0 to kMaxHistoryEntries; read once at
    // start.
    std::int32_t MaxHistoryDepth() const { return m_maxHistoryDepth; }
    void SetScanComplete(bool complete);
    // How several monitors are dressed (an item of kMonitorItems; other names are ignored), kept at once:
    // the file the exit writes keeps only the choices it always had.
    void SetMonitorMode(const std::string& name);
    const QDateTime& LastChangeDate() const { return m_lastChangeDate; }
    void SetLastChangeDate(const QDateTime& when);

    bool ReadBool(const SettingKey& k);
    std::int32_t ReadInteger(const SettingKey& k);
    std::string ReadString(const SettingKey& k);
    // For a key whose default depends on the run (a folder, a picture of the data folder).
    std::string ReadString(const SettingKey& k, const std::string& def);
    // Each write replaces the file at once; they throw FileError as the file's own writes do.
    void WriteString(const SettingKey& k, const std::string& value);
    void WriteInteger(const SettingKey& k, std::int32_t value);
    void WriteBool(const SettingKey& k, bool value);
    // Several keys in one replacement of the file, in the order given.
    void WriteValues(const std::vector<std::pair<SettingKey, std::string>>& values);

private:
    std::unique_ptr<TIniFile> m_ini;
    std::function<QSize()> m_screenSize;
    Options m_options;
    PlacementSettings m_constants;
    bool m_firstLaunch = true;
    bool m_scanComplete = true;
    std::int32_t m_maxHistoryDepth = 10;
    QDateTime m_lastChangeDate;
    std::string m_installPath;
};

} // namespace muralo
