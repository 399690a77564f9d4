#define MURALO_PLUGIN_MODULE
#include "app/host/MuraloModule.h"
#include "plugins/placer/PlacerCore.h"
#include "plugins/placer/PlacerPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <memory>

namespace {

using namespace muralo::placer;

// Static texts: the record stays valid for as long as the module is loaded.
constexpr PluginInfo kInfo{
    "Wallpaper Placer plugin allows you to control wallpaper placement",
    "https://muralo.org/plugin_placer.htm",
    "Wallpaper Placer",
    "1.0",
    "3.0.0",
};

struct Module {
    std::unique_ptr<PlacerCore> Core;
    // The program re-parents the page into its own dialog and may destroy it with that dialog.
    QPointer<TFormPlacerMain> Page;
    MuraloShowSettingsProcedure ShowSettings{};
    void* PluginRef = nullptr;

    ~Module() {
        delete Page.data();
        Core.reset();
    }
};

// Also released when the module is unloaded without Free (a program that rejected it after Create).
std::unique_ptr<Module> g_module;

} // namespace

MURALO_EXPORT MuraloBool IsMuraloPlugin() {
    return 1;
}

MURALO_EXPORT MuraloBool Create(MuraloAppHandle AppHandle, const char* InstallPath) {
    g_module.reset();
    auto module = std::make_unique<Module>();
    const std::string installPath = InstallPath ? InstallPath : "";
    // Only widgets need a QApplication; a program that runs without them still gets the rules applied.
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    PlacerUi ui = DesktopUi();
    PlacerEnvironment environment;
    environment.ShowMessage = ui.ShowMessage;
    environment.Log = [installPath](const std::string& text) { WriteProgramLog(installPath, text); };
    environment.ScreenSize = PrimaryScreenSize;
    environment.ExecutableDir = ExecutableDir();
    environment.AppHandle = AppHandle;
    module->Core = std::make_unique<PlacerCore>(installPath, std::move(environment));
    if (widgets) {
        module->Page = new TFormPlacerMain(*module->Core, std::move(ui), std::make_unique<MediaSoundPlayer>());
        module->Page->move(0, 0);
        module->Page->hide();
    }
    g_module = std::move(module);
    return 1;
}

MURALO_EXPORT const PluginInfo* GetInfo() {
    return &kInfo;
}

MURALO_EXPORT QWidget* GetMainForm() {
    return g_module ? g_module->Page.data() : nullptr;
}

MURALO_EXPORT QWidget* GetManagerForm() {
    return nullptr;
}

MURALO_EXPORT QMenuBar* GetMainMenu() {
    return nullptr;
}

MURALO_EXPORT MuraloBool Activate() {
    if (!g_module)
        return 0;
    g_module->Core->Activate();
    if (g_module->Page)
        g_module->Page->ChbActive->setChecked(g_module->Core->Active());
    return 1;
}

MURALO_EXPORT MuraloBool Active() {
    return g_module && g_module->Core->Active() ? 1 : 0;
}

MURALO_EXPORT void SetActive(MuraloBool Enabled) {
    if (!g_module)
        return;
    if (g_module->Page) {
        // A change runs the box's handler, which writes the setting.
        g_module->Page->ChbActive->setChecked(Enabled != 0);
        return;
    }
    try {
        g_module->Core->SetActive(Enabled != 0);
    } catch (const std::exception& e) {
        g_module->Core->Environment().ShowMessage(e.what());
    }
}

MURALO_EXPORT MuraloBool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t Width, std::int32_t Height,
                                                  MuraloCommandQueue* Queue, const char* Path) {
    if (!g_module)
        return 0;
    PlacerCore& core = *g_module->Core;
    const QSize screen = core.Environment().ScreenSize();
    const Scene scene{Width, Height, Path ? Path : "", screen.width(), screen.height()};
    return core.OnBeforeWallpaperChanged(scene, Queue, g_module->Page.data()) ? 1 : 0;
}

MURALO_EXPORT void SetShowSettingsProcedure(MuraloShowSettingsProcedure Procedure, void* PluginRef) {
    if (!g_module)
        return;
    g_module->ShowSettings = Procedure;
    g_module->PluginRef = PluginRef;
}

MURALO_EXPORT void SetFillListsFromPictureListProcedure(MuraloFillListsProcedure) {}

MURALO_EXPORT void Free() {
    g_module.reset();
}
