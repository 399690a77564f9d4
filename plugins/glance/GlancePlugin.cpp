// The Glance plug-in: a small window above the others that shows the current wallpaper as the program wrote
// it, refreshed at every change.
#define MURALO_PLUGIN_MODULE
#include "app/host/MuraloModule.h"
#include "plugins/glance/GlanceForms.h"

#include <QCheckBox>
#include <memory>

namespace {

const PluginInfo kInfo{"Glance is a module that allows you to view images during your work. A small always-on-top "
                       "windows displays your current wallpaper image and refreshes each time when the wallpaper "
                       "chanhes",
                       "https://muralo.org/plugin_glance.htm", "Glance", "1.1", "3.0.0"};

struct Plugin {
    std::unique_ptr<muralo::glance::TFormGlanceMain> form;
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
    g_plugin->form = std::make_unique<muralo::glance::TFormGlanceMain>(InstallPath ? InstallPath : "",
                                                                       muralo::glance::GlanceServices::ForSession());
    g_plugin->form->OnPluginSettings = [] {
        if (g_plugin && g_plugin->showSettings.Code)
            g_plugin->showSettings.Code(g_plugin->showSettings.Self, g_plugin->pluginRef);
    };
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
    return g_plugin && g_plugin->form->chBActive->isChecked() ? 1 : 0;
}

MURALO_EXPORT void SetActive(MuraloBool Enabled) {
    if (!g_plugin)
        return;
    g_plugin->form->chBActive->setChecked(Enabled != 0);
    g_plugin->form->chBActiveClick();
}

// The file the window shows is written after this call; the folder watch (or the next turn of the event
// loop) picks it up.
MURALO_EXPORT MuraloBool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue*,
                                                  const char*) {
    if (g_plugin)
        g_plugin->form->WallpaperComing();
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
    if (g_plugin && g_plugin->form)
        g_plugin->form->SavePos();
    g_plugin.reset();
}
