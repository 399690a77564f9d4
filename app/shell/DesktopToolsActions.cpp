/*
 * Carries out the tray menu's desktop services on platform objects held in a DesktopToolsDeps
 * bundle: switching the desktop icons, listing and switching screen modes, opening the display
 * settings, starting at login and registering the file type. Screen modes are read on a thread
 * pool worker and handed back through a queued call on the application object. A generation count,
 * raised by each switch, tells stale readings from fresh ones, and only the latest caller's
 * callback is kept. The autostart hint is worked out in the background, kept in m_autostartHint
 * and shown when the user ticks "load at startup". Failed settings writes and failed platform
 * calls are only traced, never thrown on.
 */
#include "app/shell/DesktopToolsActions.h"

#include "app/core/Settings.h"
#include "app/shell/TrayMenu.h"
#include "log/Trace.h"
#include "tasks/Background.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace muralo {

namespace {

// Makes the "WxH" text that ResolutionItemClick parses back with "%dx%d"; for example, 1920 and
// 1080 give "1920x1080".
std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// How a session's start-up line names the program: by its name where the search path finds this very program,
// else by its path, quoted for the shell that runs the line.
std::string StartupCommand(const std::string& programPath) {
    // Canonical paths are compared so that a symlink on the search path that leads to this same
    // program still counts as found by name.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("muralo"));
    if (!found.isEmpty() && !programPath.empty() &&
        QFileInfo(found).canonicalFilePath() == QFileInfo(QString::fromStdString(programPath)).canonicalFilePath())
        return "muralo";
    // A path made only of letters, digits and "/._-" needs no quoting; for example,
    // "/usr/bin/muralo-dev" is returned as it stands.
    const bool plain = !programPath.empty() && std::all_of(programPath.begin(), programPath.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-';
    });
    if (plain)
        return programPath;
    // Quoting wraps the path in single quotes and writes each quote inside as '\''; for example,
    // /opt/it's/muralo becomes '/opt/it'\''s/muralo'.
    std::string quoted = "'";
    for (const char c : programPath)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// Session is filled before the icons and modes are made from it; Tools stays default-built, so
// both are made with default tool options.
DesktopToolsDeps DesktopToolsDeps::FromEnvironment(const std::string& programPath) {
    DesktopToolsDeps deps;
    deps.Session = platform::SessionInfo::FromEnvironment();
    deps.Icons = platform::CreateDesktopIcons(deps.Session, deps.Tools);
    deps.Modes = platform::CreateDisplayModes(deps.Session, deps.Tools);
    deps.Dirs = platform::XdgDirs::FromEnvironment();
    deps.ProgramPath = programPath;
    return deps;
}

// m_modes is moved out of m_deps.Modes; this works because m_deps is declared before m_modes.
// Afterwards Deps().Modes is always null, and the modes are reached only through m_modes.
DesktopToolsActions::DesktopToolsActions(Settings& settings, DesktopToolsDeps deps)
    : m_settings(settings), m_deps(std::move(deps)), m_modes(std::move(m_deps.Modes)) {
    // Icons hidden by an earlier run come back with the user's own style, not the desktop's default.
    if (m_deps.Icons)
        m_deps.Icons->Remember(m_settings.ReadString(keys::DeskIconsShownValue));
}

DesktopToolsActions::~DesktopToolsActions() = default;

// A null Icons gets a reason of its own, so every caller only needs to test for an empty string.
std::string DesktopToolsActions::IconsUnsupported() const {
    return m_deps.Icons ? m_deps.Icons->Unsupported() : "no desktop";
}

std::string DesktopToolsActions::ShowDesktop(bool visible) {
    Trace("ShowDesktop->");
    // An unsupported desktop is not an error: it returns "", and pHideIconsClick then still flips
    // the stored state.
    if (const std::string why = IconsUnsupported(); !why.empty()) {
        Trace("Desktop icons: no effect (" + why + ")");
        return {};
    }
    const std::string error = m_deps.Icons->SetVisible(visible);
    if (!error.empty()) {
        Trace("Desktop icons not switched: " + error);
        return error;
    }
    // The remembered icon style is stored only when hiding, and only when it differs from the
    // stored one, so a repeated hide writes nothing.
    if (const std::string shown = m_deps.Icons->Remembered();
        !visible && !shown.empty() && shown != m_settings.ReadString(keys::DeskIconsShownValue)) {
        try {
            m_settings.WriteString(keys::DeskIconsShownValue, shown);
        } catch (const std::exception& e) {
            Trace(std::string("DeskIconsShownValue not saved: ") + e.what());
        }
    }
    return {};
}

void DesktopToolsActions::RestoreDesktopIcons() {
    // Icons shown are the desktop's own state: setting it again would override a choice the user made in the
    // desktop's settings since.
    if (!m_settings.options().DeskIconsVisible)
        ShowDesktop(false);
}

// Example: when DeskIconsVisible is true, ShowDesktop(false) is called; on success the flag
// becomes false and true is returned (ticked). On failure the warning says "hidden", and false
// comes back unchanged.
bool DesktopToolsActions::pHideIconsClick() {
    Trace("pHideIconsClick->");
    Options& o = m_settings.options();
    // A switch the desktop refused changes nothing: the check mark and the stored state stay true to the desktop.
    if (const std::string error = ShowDesktop(!o.DeskIconsVisible); !error.empty()) {
        if (m_deps.Warn)
            m_deps.Warn("Desktop icons", std::string("The desktop icons could not be ") +
                                             (o.DeskIconsVisible ? "hidden" : "shown") + ": " + error);
        return !o.DeskIconsVisible;
    }
    o.DeskIconsVisible = !o.DeskIconsVisible;
    try {
        m_settings.WriteBool(keys::DeskIconsVisible, o.DeskIconsVisible);
    } catch (const std::exception& e) {
        Trace(std::string("DeskIconsVisible not saved: ") + e.what());
    }
    return !o.DeskIconsVisible;
}

std::string DesktopToolsActions::ModesUnsupported() const {
    return m_modes ? m_modes->Unsupported() : "no display";
}

std::vector<std::string> DesktopToolsActions::FillResolutionsPopupList() {
    Trace("FillResolutionsPopupList->");
    if (const std::string why = ModesUnsupported(); !why.empty()) {
        Trace("Screen modes: no effect (" + why + ")");
        return {};
    }
    return platform::ModeTexts(m_modes->List());
}

// The callback is replaced before the busy test, so a request made during a read takes the place
// of the earlier one, and only one read runs at a time.
void DesktopToolsActions::ReadModes(ModesRead done) {
    if (!ModesUnsupported().empty())
        return;
    m_modesRead = std::move(done);
    if (m_readingModes)
        return;
    m_readingModes = true;
    // The worker holds its own shared_ptr to the modes, so they live on while it runs. The
    // QPointer is tested on the main thread, so a destroyed object receives nothing. The
    // generation is captured at the start so a switch made meanwhile can be noticed.
    QThreadPool::globalInstance()->start(
        [modes = m_modes, self = QPointer<DesktopToolsActions>(this), generation = m_modesGeneration]() mutable {
            std::vector<std::string> texts = platform::ModeTexts(modes->List());
            const std::optional<platform::DisplayMode> current = modes->Current();
            std::string inEffect = current ? SizeText(current->width, current->height) : std::string();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = std::move(self), texts = std::move(texts), inEffect = std::move(inEffect), generation] {
                    if (self)
                        self->ModesArrived(texts, inEffect, generation);
                },
                Qt::QueuedConnection);
        });
}

// Example: a read starts at generation 0, and the user switches, which makes the count 1. The
// reading arrives tagged 0, so a new read starts with the same waiting callback.
void DesktopToolsActions::ModesArrived(const std::vector<std::string>& modes, const std::string& inEffect,
                                       int generation) {
    m_readingModes = false;
    // Read before a switch: the mode in effect may be the old one.
    if (generation != m_modesGeneration) {
        ReadModes(std::exchange(m_modesRead, {}));
        return;
    }
    // Exchanging with an empty function means each callback is called at most once, even if a
    // later reading arrives.
    if (ModesRead done = std::exchange(m_modesRead, {}))
        done(modes, inEffect);
}

std::string DesktopToolsActions::ResolutionItemClick(const std::string& mode) {
    Trace("ResolutionItemClick->" + mode);
    // Text that does not parse, such as "auto", returns "" without touching the display; for
    // "1280x720" the width is 1280 and the height 720.
    int width = 0, height = 0;
    if (!m_modes || std::sscanf(mode.c_str(), "%dx%d", &width, &height) != 2)
        return {};
    // The count is raised before the switch, so a reading already under way is dropped when it
    // arrives and read again.
    ++m_modesGeneration;
    platform::DisplayMode wanted{width, height, 0, 0.0};
    // The mode in effect is known from this one reading and the outcome, without asking the desktop again.
    std::string before;
    // Depth and refresh are copied from the mode in effect, so only the size changes. When the
    // current mode is unknown they stay 0, and "before" stays "".
    if (const std::optional<platform::DisplayMode> current = m_modes->Current()) {
        wanted.depth = current->depth;
        wanted.refresh = current->refresh;
        before = SizeText(current->width, current->height);
    }
    const platform::DisplayModes::ChangeResult result = m_modes->Change(wanted);
    if (result.outcome == platform::DisplayModes::Outcome::Changed) {
        Trace("Screen mode changed to " + mode);
        return SizeText(width, height);
    }
    Trace("Screen mode " + mode + " refused: " + result.detail);
    if (m_deps.Warn)
        m_deps.Warn("Failed to change mode", "This mode is not supported by your video system.");
    // On a refusal the mode from before the attempt is returned, so the menu keeps marking the
    // size that is still in effect.
    return before;
}

std::string DesktopToolsActions::Showdesktoppropertiesdialog1Click() {
    Trace("Showdesktoppropertiesdialog1Click->");
    // The error is both traced and returned, so the caller can show it as well.
    const std::string error = platform::OpenDisplaySettings(m_deps.Session, platform::ToolRunner(m_deps.Tools));
    if (!error.empty())
        Trace(error);
    return error;
}

void DesktopToolsActions::SetAutoStart(bool on) {
    Trace(std::string("SetAutoStart->") + (on ? "True" : "False"));
    const platform::Autostart autostart(m_deps.Dirs);
    // A failure is only traced: the menu's tick and the stored option do not depend on the result.
    if (const std::string error = autostart.Set(on, m_deps.ProgramPath); !error.empty())
        Trace("Autostart not changed: " + error);
}

void DesktopToolsActions::pLoadAtWindowsStartupClick(bool checked) {
    Trace("pLoadAtWindowsStartupClick");
    // Only the in-memory option is set here; nothing in this method writes it to the settings
    // store.
    m_settings.options().LoadAtStartup = checked;
    SetAutoStart(checked);
    // The hint is shown only when ticking, and only once FindAutostartHint has found one, so a
    // click made before that answer arrives shows nothing.
    if (checked && !m_autostartHint.empty() && m_deps.Warn)
        m_deps.Warn("Load at startup", m_autostartHint);
}

void DesktopToolsActions::FindAutostartHint(std::function<void(const std::string&)> known) {
    const platform::SessionInfo session = m_deps.Session;
    // The window manager is asked only on X11 (DISPLAY set, no Wayland display); elsewhere the
    // lookup gets an empty name.
    const bool x11 = !session.display.empty() && session.waylandDisplay.empty();
    tasks::Then(this,
                tasks::Run([session, x11] { return x11 ? platform::XWindowManagerName(session) : std::string(); }),
                [this, known = std::move(known), session](const std::string& windowManager) {
                    // When no startup line fits the session, m_autostartHint keeps its earlier
                    // value; `known` is still called, so it also hears an empty hint.
                    if (const std::optional<platform::StartupLine> startup =
                            platform::SessionStartupLine(session, windowManager, StartupCommand(m_deps.ProgramPath))) {
                        m_autostartHint = "This session does not start programs from autostart entries: to start "
                                          "Muralo at login, add the line \"" +
                                          startup->line + "\" to " + startup->file + ".";
                        Trace("Autostart: " + m_autostartHint);
                    }
                    if (known)
                        known(m_autostartHint);
                });
}

void KeepResolutionsFresh(TrayMenu& menu, DesktopToolsActions& tools) {
    // Both lambdas hold references: the menu must outlive tools, because a reading can arrive
    // after any later call to fill.
    const auto fill = [&menu, &tools] {
        tools.ReadModes([&menu](const std::vector<std::string>& modes, const std::string& inEffect) {
            menu.SetResolutionItems(modes);
            menu.ShowResolution(inEffect);
        });
    };
    // Read without opening too: a menu exported over D-Bus may be read before it is opened.
    fill();
    // Passing &tools as the context ends the connection when tools is destroyed.
    QObject::connect(menu.pResolution, &QMenu::aboutToShow, &tools, fill);
}

platform::DesktopFileSet PackagedDesktopFiles() {
    // A resource that cannot be opened gives an empty string rather than an error.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    const QString root = QStringLiteral(":/data/");
    const QString id = QString::fromLatin1(platform::kApplicationId);
    platform::DesktopFileSet files{
        read(root + id + QStringLiteral(".desktop")), read(root + id + QStringLiteral(".xml")), {}};
    const QString icons = root + QStringLiteral("icons/");
    // Each icon keeps its path relative to :/data/icons/; for example, :/data/icons/48x48/a.png is
    // stored as "48x48/a.png".
    for (QDirIterator it(icons, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        files.icons.push_back({path.mid(icons.size()).toStdString(), read(path)});
    }
    return files;
}

void DesktopToolsActions::registIcon() {
    Trace("registIcon->");
    // A failure is only traced; the entry, type and icons are built from the program's resources
    // on each call.
    if (const std::string error = platform::RegisterFileType(m_deps.Dirs, m_deps.ProgramPath, PackagedDesktopFiles(),
                                                             platform::ToolRunner(m_deps.Tools));
        !error.empty())
        Trace("File type not registered: " + error);
    Trace("registIcon-<");
}

} // namespace muralo
