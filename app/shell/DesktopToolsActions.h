#pragma once

#include "platform/DesktopTools.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace muralo {

class Settings;
class TrayMenu;

// What the desktop services of the tray menu act on; the program makes the real ones from the session,
// tests hand in their own.
struct DesktopToolsDeps {
    std::unique_ptr<platform::DesktopIcons> Icons;
    std::unique_ptr<platform::DisplayModes> Modes;
    platform::XdgDirs Dirs;
    platform::SessionInfo Session;
    platform::ToolOptions Tools;
    std::string ProgramPath;
    // A warning box: title, text.
    std::function<void(const std::string&, const std::string&)> Warn;

    static DesktopToolsDeps FromEnvironment(const std::string& programPath);
};

// The desktop entry, MIME package and icons the package installs, as built into the program from data/.
platform::DesktopFileSet PackagedDesktopFiles();

// The small desktop services offered from the tray menu: the desktop icons, the screen modes, the display
// settings, starting at logon and the picture-list file type.
class DesktopToolsActions : public QObject {
    Q_OBJECT
public:
    DesktopToolsActions(Settings& settings, DesktopToolsDeps deps);
    ~DesktopToolsActions() override;

    // "" when the icons were switched or the desktop offers no switch, else why the switch failed.
    std::string ShowDesktop(bool visible);
    // The start's part: icons the program hid stay hidden.
    void RestoreDesktopIcons();
    // Toggles DeskIconsVisible, acts and stores it; the new check mark of "Hide desktop icons" is returned. When
    // the desktop refuses, the user is told and nothing changes.
    bool pHideIconsClick();
    // Why "Hide desktop icons" cannot act here; "" when it can.
    std::string IconsUnsupported() const;

    // The submenu's texts: distinct sizes, widest first; empty where modes cannot be switched.
    std::vector<std::string> FillResolutionsPopupList();
    // The modes of now and the one in effect ("WxH", "" when not known), as `done` gets them on this
    // object's thread. They are read on a worker thread: the desktop's tool may take its time to answer.
    // A read under way answers the latest request; nothing comes where modes cannot be switched.
    using ModesRead = std::function<void(const std::vector<std::string>& modes, const std::string& inEffect)>;
    void ReadModes(ModesRead done);
    std::string ModesUnsupported() const;
    // Returns the mode in effect afterwards ("WxH"), "" when it cannot be told.
    std::string ResolutionItemClick(const std::string& mode);

    // "" when the display settings program started, else why not.
    std::string Showdesktoppropertiesdialog1Click();

    void SetAutoStart(bool on);
    // Ticked where the session starts nothing from autostart entries: the user is told what to add instead.
    void pLoadAtWindowsStartupClick(bool checked);
    // Finds out whether this session starts programs from autostart entries: `known` gets, once, later, on this
    // object's thread (the X window manager is asked on a worker), the sentence that says it does not and what
    // to add instead; "" where it does or it cannot be told.
    void FindAutostartHint(std::function<void(const std::string&)> known);
    // Registers the picture-list type, the program's entry and its icons for the user, with the very files a
    // package installs; a program that runs from its package does not need it.
    void registIcon();

    const DesktopToolsDeps& Deps() const { return m_deps; }

private:
    void ModesArrived(const std::vector<std::string>& modes, const std::string& inEffect, int generation);

    Settings& m_settings;
    DesktopToolsDeps m_deps;
    // Shared with a read under way, which may outlive this object.
    std::shared_ptr<platform::DisplayModes> m_modes;
    ModesRead m_modesRead;
    bool m_readingModes = false;
    std::string m_autostartHint;
    int m_modesGeneration = 0; // counts the switches: a read from before one is stale
};

// The tray's "Set desktop resolution" lists the modes of the moment, with the one in effect marked: filled
// now, and again each time it opens.
void KeepResolutionsFresh(TrayMenu& menu, DesktopToolsActions& tools);

} // namespace muralo
