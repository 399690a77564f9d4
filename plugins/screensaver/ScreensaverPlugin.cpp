// The screensaver plug-in: a full-screen slide show of the program's pictures or of a chosen folder,
// started when the desktop has been idle for the set time and ended by the user's return.
#define MURALO_PLUGIN_MODULE
#include "app/host/MuraloModule.h"
#include "plugins/screensaver/ScreensaverForms.h"

#include <QCheckBox>
#include <memory>
#include <string>

namespace {

const PluginInfo kInfo{"Screensaver plugin can turn your computer into a slide show with your favorite images when you "
                       "have break. It activates when you do not work and shows images from the current selected "
                       "folder in Muralo or from specified folder.",
                       "https://muralo.org/plugin_screensaver.htm", "Screensaver", "1.1", "3.0.0"};

struct Plugin {
    std::unique_ptr<muralo::screensaver::TFormscreensaverMain> form;
    MuraloShowSettingsProcedure showSettings{nullptr, nullptr};
    void* pluginRef = nullptr;
};

// Destroyed by Free, or when the module is unloaded without it.
std::unique_ptr<Plugin> g_plugin;

} // namespace

MURALO_EXPORT MuraloBool IsMuraloPlugin() {
    return 1;
}

MURALO_EXPORT MuraloBool Create(MuraloAppHandle, const char* InstallPath) {
    g_plugin = std::make_unique<Plugin>();
    g_plugin->form = std::make_unique<muralo::screensaver::TFormscreensaverMain>(
        InstallPath ? InstallPath : "", muralo::screensaver::ScreensaverServices::ForSession());
    return 1;
}

MURALO_EXPORT const PluginInfo* GetInfo() {
    return &kInfo;
}

MURALO_EXPORT QWidget* GetMainForm() {
    return g_plugin ? g_plugin->form.get() : nullptr;
}

MURALO_EXPORT QWidget* GetManagerForm() {
    return nullptr;
}

MURALO_EXPORT QMenuBar* GetMainMenu() {
    return nullptr;
}

MURALO_EXPORT MuraloBool Activate() {
    if (g_plugin)
        g_plugin->form->Activate();
    return 1;
}

MURALO_EXPORT MuraloBool Active() {
    return g_plugin && g_plugin->form->ChbActive->isChecked() ? 1 : 0;
}

MURALO_EXPORT void SetActive(MuraloBool Enabled) {
    if (!g_plugin)
        return;
    g_plugin->form->ChbActive->setChecked(Enabled != 0);
    g_plugin->form->ChbActiveClick();
}

// The slide show takes no part in wallpaper changes.
MURALO_EXPORT MuraloBool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue*,
                                                  const char*) {
    return 1;
}

MURALO_EXPORT void SetShowSettingsProcedure(MuraloShowSettingsProcedure Procedure, void* PluginRef) {
    if (!g_plugin)
        return;
    g_plugin->showSettings = Procedure;
    g_plugin->pluginRef = PluginRef;
}

MURALO_EXPORT void SetFillListsFromPictureListProcedure(MuraloFillListsProcedure) {}

MURALO_EXPORT void Free() {
    g_plugin.reset();
}
