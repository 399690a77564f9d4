#pragma once

#include "platform/Session.h"
#include "platform/Tools.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace muralo::platform {

// The icons a desktop manager draws on the desktop, switched through that manager's own setting
// (never by unmapping the desktop window, which would take the wallpaper with it).
class DesktopIcons {
public:
    virtual ~DesktopIcons() = default;
    // Why this desktop offers no switch the program can use; "" when SetVisible acts.
    virtual std::string Unsupported() const = 0;
    // "" when done, else why not.
    virtual std::string SetVisible(bool visible) = 0;
    // The desktop's own setting that hiding replaced and showing writes back (XFCE's icon style, Cinnamon's
    // layout), named with its setting; "" when none is known. The caller keeps it across restarts and hands
    // it back through Remember; a value of another setting is passed over.
    virtual std::string Remembered() const { return {}; }
    virtual void Remember(const std::string& value) { (void)value; }
};

// The icon switch of the running desktop (GNOME's icon extension, MATE, Cinnamon, Budgie, XFCE, ...);
// one that reports Unsupported() elsewhere.
std::unique_ptr<DesktopIcons> CreateDesktopIcons(const SessionInfo& session, ToolOptions tools = {});

struct DisplayMode {
    int width = 0;
    int height = 0;
    int depth = 0;        // bits per pixel
    double refresh = 0.0; // Hz; 0 when unknown
};

// The screen modes of the primary output and the switch between them.
class DisplayModes {
public:
    virtual ~DisplayModes() = default;
    // Why this session cannot list or switch modes; "" when it can.
    virtual std::string Unsupported() const = 0;
    // Every mode the output offers, as reported (sizes may repeat at other rates).
    virtual std::vector<DisplayMode> List() = 0;
    virtual std::optional<DisplayMode> Current() = 0;
    enum class Outcome { Changed, NotSupported, Failed };
    struct ChangeResult {
        Outcome outcome = Outcome::Failed;
        std::string detail; // for the log
    };
    // Switches to width x height, keeping the depth and the refresh rate nearest to `mode`'s.
    // NotSupported when the output has no such mode or the server refuses it; the mode is then as it was.
    // Waits for the server or the compositor: for workers.
    virtual ChangeResult Change(const DisplayMode& mode) = 0;
    // The same without waiting: Change runs on a worker and `done` gets its result once, later, on
    // `context`'s thread; not at all once `context` is gone. These modes must outlive the switch.
    using ChangeDone = std::function<void(const ChangeResult&)>;
    virtual void ChangeAsync(const DisplayMode& mode, QObject* context, ChangeDone done);
};

// XRandR on X11; Unsupported() on Wayland and where the desktop owns the monitor setup.
std::unique_ptr<DisplayModes> CreateDisplayModes(const SessionInfo& session, ToolOptions tools = {});

// The texts "WxH" of the distinct sizes among `modes`, widest first.
std::vector<std::string> ModeTexts(const std::vector<DisplayMode>& modes);

// Starts the running desktop's display settings program, detached; "" when started, else why not
// (no such program on this machine).
std::string OpenDisplaySettings(const SessionInfo& session, const ToolRunner& tools);

// Where the per-user desktop files live: $XDG_CONFIG_HOME and $XDG_DATA_HOME, or their defaults.
struct XdgDirs {
    std::string configHome; // no trailing '/'
    std::string dataHome;   // no trailing '/'
    static XdgDirs FromEnvironment();
};

// The program's one name on the desktop: its desktop entry, icon, metainfo, autostart entry and Wayland app id.
inline constexpr const char* kApplicationId = "org.muralo.Muralo";

// Start at logon through the XDG autostart entry "org.muralo.Muralo.desktop". An entry of the older name
// "muralo.desktop" counts as well, and goes whenever the switch is used, so that there are never two.
class Autostart {
public:
    explicit Autostart(XdgDirs dirs);
    std::string EntryPath() const;
    // On: (re)writes the entry, atomically, with `programPath` as the command. Off: removes it.
    // "" when done, else why not.
    std::string Set(bool on, const std::string& programPath) const;
    // The entry exists and is not masked (Hidden=true) or disabled.
    bool IsOn() const;

private:
    std::string OldEntryPath() const;

    XdgDirs m_dirs;
};

// Where the session is known to start no programs from autostart entries (sway, Hyprland, i3, an Openbox
// started without its session script), the line that starts `command` at login and the file it belongs in.
struct StartupLine {
    std::string line; // "exec muralo"
    std::string file; // "~/.config/sway/config"
};
// `windowManager` is the running X window manager's name (XWindowManagerName), "" when not known.
std::optional<StartupLine> SessionStartupLine(const SessionInfo& session, const std::string& windowManager,
                                              const std::string& command);

// The name the running X window manager gives itself (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window);
// "" without an X display or a window manager that says. Opens a connection of its own: for workers.
std::string XWindowManagerName(const SessionInfo& session);

// The desktop files a package installs, as a program outside a package registers them for its user.
struct DesktopFileSet {
    std::string entry;       // the application entry; its Exec line starts with the bare program name
    std::string mimePackage; // the shared-mime-info package of the picture-list type
    struct File {
        std::string path; // under the hicolor icon theme, e.g. "48x48/apps/org.muralo.Muralo.png"
        std::string data;
    };
    std::vector<File> icons;
};

// Registers the picture-list type "*.lst", the program's own desktop entry (run as `programPath`) and
// its icons in the user's data folder; runs update-mime-database when it is installed. "" when done,
// else why not.
std::string RegisterFileType(const XdgDirs& dirs, const std::string& programPath, const DesktopFileSet& files,
                             const ToolRunner& tools);

// A desktop entry Exec value for a program path with no arguments, quoted and escaped as the
// desktop entry format requires.
std::string DesktopEntryExec(const std::string& programPath);

// A desktop entry string value (as TryExec takes a path): backslash, line break, tab and carriage return escaped.
std::string DesktopEntryString(const std::string& text);

} // namespace muralo::platform
