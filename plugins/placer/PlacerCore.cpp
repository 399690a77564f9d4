/*
 * Connects the placer to its surroundings and keeps its state between preparations. The free
 * functions supply the program's log file, the primary screen size and the executable's folder for
 * PlacerEnvironment. PlacerCore loads the rules file, the plug-in's own filters and the page
 * choices, in that order. It keeps the active flag in the settings file and hands each preparation
 * to PlacePicture while active. Its destructor writes the rules back unless a damaged file was
 * never replaced.
 */
#include "plugins/placer/PlacerCore.h"

#include "app/host/ModuleLoader.h"
#include "log/OrvaneLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace muralo::placer {

// A fresh log object is set up for every entry; installPath is joined without a separator, so it
// must end with one.
void WriteProgramLog(const std::string& installPath, const std::string& message) {
    // The same file, caption and size limit as the program's own log, so entries interleave.
    TOrvaneLog log;
    log.SetLogFileName(installPath + "log.txt");
    log.SetLogCaption("Muralo log");
    log.SetMaxSize(100);
    log.SetOnMaxSizeAction(msaShiftLog);
    log.SetShiftStringsCount(10);
    log.SetActive(true);
    log.WriteLog(0, message);
}

QSize PrimaryScreenSize() {
    // An offscreen platform is passed over, so the X server and then the variable decide.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        // Qt gives device-independent sizes, scaled here to pixels: 1280x720 at ratio 1.5 gives
        // 1920x1080.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->size() * screen->devicePixelRatio();
    }
    if (std::getenv("DISPLAY")) {
        if (Display* display = XOpenDisplay(nullptr)) {
            const QSize size(DisplayWidth(display, DefaultScreen(display)),
                             DisplayHeight(display, DefaultScreen(display)));
            XCloseDisplay(display);
            return size;
        }
    }
    int w = 0, h = 0;
    // The variable must read "WxH" with both sides from 1 to 32768, e.g. "2560x1440"; anything
    // else falls to the default.
    if (const char* s = std::getenv("MURALO_SCREEN_SIZE");
        s && std::sscanf(s, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 32768 && h <= 32768)
        return QSize(w, h);
    return QSize(1920, 1080);
}

std::string ExecutableDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

// The initialisers rely on declaration order: m_file and m_ini need m_installPath, and m_filters
// needs m_environment, both declared before them.
PlacerCore::PlacerCore(std::string installPath, PlacerEnvironment environment)
    : m_installPath(std::move(installPath)), m_environment(std::move(environment)), m_file(m_installPath + "rules.dat"),
      m_ini(m_installPath + "muralo.ini"), m_filters(m_environment.AppHandle, m_installPath) {
    LoadRules();
    m_filters.LoadFilters(host::ModuleFolders(m_environment.ExecutableDir, m_installPath, "filters/"));
    // Choices load after the filters because the stored filter name is matched against the loaded
    // ones.
    LoadChoices();
}

PlacerCore::~PlacerCore() {
    // A damaged file the user did not replace by changing the rules stays as it is.
    if (m_file.DamagedUntouched())
        return;
    try {
        SaveRules();
    } catch (const std::exception& e) {
        if (m_environment.Log)
            m_environment.Log(std::string("Placer: the rules could not be saved: ") + e.what());
    }
}

void PlacerCore::LoadRules() {
    m_rules = m_file.Load();
    // Unusable conditions are reported only for a file that loaded whole.
    if (m_file.Damage().empty()) {
        if (m_environment.Log)
            for (const std::string& condition : UnusableConditions(m_rules))
                m_environment.Log("Placer: " + condition + "; the condition counts as false");
        return;
    }
    const std::string path = m_file.Path();
    if (m_environment.Log)
        m_environment.Log("Placer: " + path + " is damaged and was not loaded: " + m_file.Damage());
    if (m_environment.ShowMessage)
        m_environment.ShowMessage("The rules file " + path + " is damaged (" + m_file.Damage() +
                                  "). The Placer starts without rules. The file is left as it is; when the rules "
                                  "are changed it is kept as " +
                                  path + ".damaged.");
}

void PlacerCore::SaveRules() {
    // Taken before Save, so the kept copy is logged only on the save that made it.
    const bool keeping = !m_file.Damage().empty() && m_file.KeptCopy().empty();
    m_file.Save(m_rules);
    if (keeping && !m_file.KeptCopy().empty() && m_environment.Log)
        m_environment.Log("Placer: the damaged rules file was kept as " + m_file.KeptCopy());
}

std::vector<std::string> PlacerCore::FilterChoices() const {
    std::vector<std::string> names{"None"};
    for (const auto& filter : m_filters.Filters())
        names.push_back(filter->Name);
    return names;
}

void PlacerCore::LoadChoices() {
    // A case-insensitive ASCII match; a filter that is no longer loaded falls back to "None".
    const std::string wanted = host::LowerAscii(m_ini.ReadString(keys::kSection, keys::kFilter, "None"));
    Choices.Filter = "None";
    for (const std::string& name : FilterChoices())
        if (host::LowerAscii(name) == wanted) {
            Choices.Filter = name;
            break;
        }
    const std::int32_t mode = m_ini.ReadInteger(keys::kMain, keys::kColorMode, 2);
    // Another number ticks no radio button and the page's design default, "Desktop color", stays.
    Choices.ColorMode = mode >= 0 && mode <= 3 ? mode : 2;
    Choices.Color = m_ini.ReadInteger(keys::kMain, keys::kColorUser, 0);
}

void PlacerCore::SetActive(bool active) {
    m_active = active;
    m_ini.WriteBool(keys::kSection, keys::kActive, active);
}

void PlacerCore::Activate() {
    m_active = m_ini.ReadBool(keys::kSection, keys::kActive, false);
}

bool PlacerCore::OnBeforeWallpaperChanged(const Scene& image, MuraloCommandQueue* queue, ActionTarget* sounds) {
    // Until Activate or SetActive runs, m_active stays false and nothing is queued.
    if (!m_active)
        return false;
    // The target lives for this call only and wraps the queue the host lends for it.
    LentQueueTarget target(queue, sounds);
    PlacePicture(m_rules, image, Choices, target);
    return true;
}

} // namespace muralo::placer
