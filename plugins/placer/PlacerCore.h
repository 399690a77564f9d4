#pragma once

#include "app/core/IniFile.h"
#include "app/host/FilterManager.h"
#include "plugins/placer/Evaluation.h"
#include "plugins/placer/Rules.h"

#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace muralo::placer {

// What the plug-in asks of the world around it; tests put their own here.
struct PlacerEnvironment {
    std::function<void(const std::string&)> ShowMessage; // a message for the user; must not block
    std::function<void(const std::string&)> Log;         // an entry in the program's log
    std::function<QSize()> ScreenSize;                   // the primary screen in pixels, asked at every change
    std::string ExecutableDir;                           // where the program's own "filters/" folder is
    MuraloAppHandle AppHandle = nullptr;
};

// The program's log file, written the way the program writes it; a failure drops the entry.
void WriteProgramLog(const std::string& installPath, const std::string& message);
// The primary screen: Qt's when a window system is there, else the X server of DISPLAY, else
// MURALO_SCREEN_SIZE ("WxH") or 1920x1080 as the program assumes without a display.
QSize PrimaryScreenSize();
// Where the running executable lies, "" when unknown.
std::string ExecutableDir();

// Settings keys of the plug-in's section and of the program's section that the page edits.
namespace keys {
inline constexpr const char* kSection = "Placer Plugin";
inline constexpr const char* kActive = "Active";
inline constexpr const char* kFilter = "Filter";
inline constexpr const char* kMain = "main";
inline constexpr const char* kAllowStretch = "allowstretch";
inline constexpr const char* kColorMode = "BColorMode";
inline constexpr const char* kColorUser = "BColorUser";
inline constexpr const char* kAspectRange = "AspectRange";
inline constexpr const char* kStretchRange = "StretchRange";
} // namespace keys

// The plug-in without its windows: the rules and their file, the settings, the filters it loads for
// itself, and what a wallpaper preparation does. The settings page shows and edits this state; a
// program that runs without widgets gets the same behaviour from it alone.
class PlacerCore {
public:
    PlacerCore(std::string installPath, PlacerEnvironment environment);
    // Saves the rules (a failure is logged) unless the file was damaged and the rules were never changed;
    // frees the filters last loaded first.
    ~PlacerCore();
    PlacerCore(const PlacerCore&) = delete;
    PlacerCore& operator=(const PlacerCore&) = delete;

    RuleList& Rules() { return m_rules; }
    // Writes every rule to the file at once; throws FileError, the rules in memory stay as they are.
    void SaveRules();
    TIniFile& Ini() { return m_ini; }
    const std::string& InstallPath() const { return m_installPath; }
    PlacerEnvironment& Environment() { return m_environment; }

    // "None" and the names of the filters the plug-in loaded, in load order.
    std::vector<std::string> FilterChoices() const;

    bool Active() const { return m_active; }
    // Sets the state and writes it to the settings file (throws FileError).
    void SetActive(bool active);
    // The state from the settings file.
    void Activate();

    // The filter for all images and the colour choice, as the page shows them.
    PageChoices Choices;

    // One wallpaper preparation: false when inactive (nothing queued, nothing played).
    bool OnBeforeWallpaperChanged(const Scene& image, MuraloCommandQueue* queue, ActionTarget* sounds);

private:
    void LoadRules();
    void LoadChoices();

    std::string m_installPath;
    PlacerEnvironment m_environment;
    RuleFile m_file;
    RuleList m_rules;
    TIniFile m_ini;
    host::FilterManager m_filters;
    bool m_active = false;
};

} // namespace muralo::placer
