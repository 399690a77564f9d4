// A plug-in that hands the main window a manager form named FAKE_FORM_NAME and a main menu, so tests see
// where the host puts them. The second GetMainMenu call must give the menu that is installed.
#define MURALO_PLUGIN_MODULE
#include "muralo/MuraloModule.h"

#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <utility>

namespace {
const PluginInfo kInfo{"Forms for the main window", "", "Forms", "1.0", "3.0.0"};
QPointer<QLabel> g_settings, g_manager;
// Held as a plain pointer, as a module may: the menu is the module's, so a host that deleted it makes
// this delete a double free.
QMenuBar* g_menu = nullptr;

void Release() {
    delete g_settings.data();
    delete g_manager.data();
    delete std::exchange(g_menu, nullptr);
}
struct AtUnload {
    ~AtUnload() { Release(); }
} g_atUnload;
} // namespace

MURALO_EXPORT MuraloBool IsMuraloPlugin() {
    return 1;
}
MURALO_EXPORT MuraloBool Create(MuraloAppHandle, const char*) {
    g_settings = new QLabel(QStringLiteral("settings"));
    g_manager = new QLabel(QStringLiteral("manager"));
    g_manager->setObjectName(QStringLiteral(FAKE_FORM_NAME));
    g_menu = new QMenuBar;
    g_menu->setObjectName(QStringLiteral("FakeMenu"));
    g_menu->addMenu(QStringLiteral("Forms"));
    return 1;
}
MURALO_EXPORT const PluginInfo* GetInfo() {
    return &kInfo;
}
MURALO_EXPORT QWidget* GetMainForm() {
    return g_settings;
}
MURALO_EXPORT QWidget* GetManagerForm() {
    return g_manager;
}
MURALO_EXPORT QMenuBar* GetMainMenu() {
    return g_menu;
}
MURALO_EXPORT void Free() {
    Release();
}
