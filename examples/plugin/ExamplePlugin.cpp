// A minimal Muralo plug-in: a settings page with one switch, and, while it is on, every wallpaper
// centred on a dark grey background. Copy it as the start of your own module; README.md says how
// modules are built and where Muralo looks for them.
//
// It shows the parts every plug-in has: the info record, a settings form created in Create and
// handed out by GetMainForm, the enabled state behind Active/SetActive, the look at each new
// picture in OnBeforeWallpaperChanged, and a clean end both through Free and through a plain unload
// (the host unloads a module it rejects without calling Free).
#define MURALO_PLUGIN_MODULE
#include "app/host/MuraloModule.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace {

const PluginInfo kInfo{
    "Centres every picture on a dark grey background while it is enabled. A starting point for your own plug-in.",
    "https://muralo.org/plugins/example.htm", "Example", "1.0", "3.0.0"};

constexpr std::int32_t kCenter = 0;
constexpr std::int32_t kDarkGrey = 0x202020; // 0x00BBGGRR

struct Plugin {
    QPointer<QWidget> form; // owned here; the host only re-parents it
    QCheckBox* enabled = nullptr;
    QLabel* seen = nullptr;
    int pictures = 0;
    MuraloShowSettingsProcedure showSettings{nullptr, nullptr};
    void* pluginRef = nullptr;

    ~Plugin() { delete form.data(); }
};

// Destroyed by Free, or when the module is unloaded without it.
std::unique_ptr<Plugin> g_plugin;

} // namespace

MURALO_EXPORT MuraloBool IsMuraloPlugin() {
    return 1;
}

MURALO_EXPORT MuraloBool Create(MuraloAppHandle, const char*) {
    g_plugin = std::make_unique<Plugin>();
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("ExampleSettings"));
    auto* layout = new QVBoxLayout(form);
    g_plugin->enabled = new QCheckBox(QStringLiteral("Centre every picture on dark grey"), form);
    g_plugin->enabled->setObjectName(QStringLiteral("Enabled"));
    g_plugin->seen = new QLabel(QStringLiteral("Pictures seen: 0"), form);
    g_plugin->seen->setObjectName(QStringLiteral("Seen"));
    layout->addWidget(g_plugin->enabled);
    layout->addWidget(g_plugin->seen);
    layout->addStretch();
    form->move(0, 0);
    form->hide();
    g_plugin->form = form;
    return 1;
}

MURALO_EXPORT const PluginInfo* GetInfo() {
    return &kInfo;
}

MURALO_EXPORT QWidget* GetMainForm() {
    return g_plugin ? g_plugin->form.data() : nullptr;
}

MURALO_EXPORT QWidget* GetManagerForm() {
    return nullptr;
}

MURALO_EXPORT QMenuBar* GetMainMenu() {
    return nullptr;
}

// A real plug-in reads its section of InstallPath + "muralo.ini" here; this one starts disabled.
MURALO_EXPORT MuraloBool Activate() {
    return 1;
}

MURALO_EXPORT MuraloBool Active() {
    return g_plugin && g_plugin->enabled->isChecked() ? 1 : 0;
}

MURALO_EXPORT void SetActive(MuraloBool Enabled) {
    if (g_plugin)
        g_plugin->enabled->setChecked(Enabled != 0);
}

// Called for every new wallpaper whether the plug-in is enabled or not: it checks for itself.
MURALO_EXPORT MuraloBool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue* Queue,
                                                  const char*) {
    if (!g_plugin)
        return 0;
    ++g_plugin->pictures;
    g_plugin->seen->setText(QStringLiteral("Pictures seen: %1").arg(g_plugin->pictures));
    if (!g_plugin->enabled->isChecked())
        return 1;
    // The queue keeps the first command of each kind, and plug-ins add theirs before the host.
    Queue->Add(Queue->self, MURALO_COMMAND_PLACEMENT, "", kCenter);
    Queue->Add(Queue->self, MURALO_COMMAND_COLOR, "1", kDarkGrey);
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
