/*
 * Loads plug-in modules (".mup") from folders, keeps the accepted ones in m_plugins in load order,
 * and drives them. Each prepared wallpaper goes through every plug-in's OnBeforeWallpaperChanged,
 * and ActivatePlugins starts them. Loading and start calls are marked through m_marker, so a
 * module a start ended inside can be left out later. Freeing runs last loaded first, also from the
 * destructor.
 */
#include "app/host/PluginHost.h"

#include "app/host/FilterManager.h"
#include "log/Trace.h"

namespace muralo::host {

PluginHost::PluginHost(MuraloAppHandle appHandle, std::string installPath, std::string hostVersion)
    : m_appHandle(appHandle), m_installPath(std::move(installPath)), m_hostVersion(std::move(hostVersion)),
      m_marker(m_installPath) {}

PluginHost::~PluginHost() {
    // Each remaining plug-in's Free runs before its module is unloaded.
    FreePlugins();
}

void PluginHost::LoadPlugins(const std::vector<std::string>& folders) {
    // ListModules sorts each folder's files and lets an earlier folder win a name, so m_plugins
    // follows that order and freeing reverses it.
    for (const std::string& path : ListModules(folders, ".mup")) {
        Trace("add plugin ip:" + path);
        LoadPlugin(path);
    }
}

bool PluginHost::LoadPlugin(const std::string& path) {
    // Refusals go through NoticeModule keyed by path, so the user hears of each module once per
    // run; returning false lets every check end with return refuse(...).
    auto refuse = [&](const std::string& why) {
        NoticeModule(path, "Plugin " + path + " was not loaded: " + why);
        return false;
    };
    // A listed module is refused before any of its code is loaded.
    if (m_marker.LeftOut(path))
        return refuse(m_marker.LeftOutReason());
    // Loading runs the module's constructors, then Create: a crash in either is recorded.
    const MarkedCall recorded(m_marker, path);
    std::string error;
    auto plugin = std::make_unique<Tplugin>();
    plugin->Module = Library::Open(path, &error);
    if (!plugin->Module)
        return refuse(error);
    const Library& module = *plugin->Module;
    plugin->Create = module.Bind<PluginCreateFn>("Create");
    plugin->GetInfo = module.Bind<PluginGetInfoFn>("GetInfo");
    if (!plugin->Create || !plugin->GetInfo)
        return refuse("it is not a plug-in module");
    // Create runs before any check.
    bool marked = false;
    // A throw or a false from Create reports "failed to start". The IsMuraloPlugin export is
    // looked up only after Create succeeds, and GetInfo runs only for marked modules.
    if (!CallModule(module, "Plugin " + path + " failed to start", [&] {
            if (!plugin->Create(m_appHandle, m_installPath.c_str()))
                return false;
            marked = module.Symbol("IsMuraloPlugin") != nullptr;
            if (marked)
                plugin->Info = plugin->GetInfo();
            return true;
        }))
        return false;
    if (!marked)
        return refuse("it is not a plug-in module");
    std::string why;
    if (!plugin->Info || !plugin->Info->Name || !plugin->Info->HostVersion)
        return refuse("it gives no name or host version");
    if (!CheckHostVersion(plugin->Info->HostVersion, m_hostVersion, &why))
        return refuse(why);
    plugin->Name = plugin->Info->Name;
    // Optional exports stay nullptr when absent; Free, OnBeforeWallpaperChanged and Activate are
    // checked before each call.
    plugin->GetMainForm = module.Bind<GetMainFormFn>("GetMainForm");
    plugin->GetManagerForm = module.Bind<GetManagerFormFn>("GetManagerForm");
    plugin->GetMainMenu = module.Bind<GetMainMenuFn>("GetMainMenu");
    plugin->Activate = module.Bind<ActivateFn>("Activate");
    plugin->Active = module.Bind<ActiveFn>("Active");
    plugin->SetActive = module.Bind<SetActiveFn>("SetActive");
    plugin->OnBeforeWallpaperChanged = module.Bind<OnBeforeWallpaperChangedFn>("OnBeforeWallpaperChanged");
    plugin->SetShowSettingsProcedure = module.Bind<SetShowSettingsProcedureFn>("SetShowSettingsProcedure");
    plugin->SetFillListsFromPictureListProcedure =
        module.Bind<SetFillListsFromPictureListProcedureFn>("SetFillListsFromPictureListProcedure");
    plugin->Free = module.Bind<PluginFreeFn>("Free");
    m_plugins.push_back(std::move(plugin));
    return true;
}

void PluginHost::FreePlugins(const std::function<void(Tplugin&)>& afterFree) {
    ReleaseLastFirst(m_plugins, [&](Tplugin& plugin) {
        // An empty afterFree is skipped.
        if (afterFree)
            afterFree(plugin);
    });
}

void PluginHost::ProcessPlugins(QImage& picture, TCommandQueue& queue, const std::string& path) {
    for (const auto& plugin : m_plugins) {
        Trace("ProcessPlugin:" + plugin->Name);
        if (!plugin->OnBeforeWallpaperChanged || picture.isNull())
            continue;
        MuraloSurface surface = SurfaceOf(picture);
        MuraloCommandQueue lent = queue.Lend();
        // A failing plug-in is only noticed; the loop goes on to the next one.
        CallModule(*plugin->Module, "Plugin " + plugin->Name + " failed while a wallpaper was prepared", [&] {
            plugin->OnBeforeWallpaperChanged(&surface, surface.Width, surface.Height, &lent, path.c_str());
        });
    }
}

void PluginHost::ActivatePlugins() {
    for (const auto& plugin : m_plugins)
        if (plugin->Activate) {
            // Marking each Activate notes a start ending inside it against that module; a zero
            // result counts as failure.
            const MarkedCall marked(m_marker, plugin->Module->Path());
            CallModule(*plugin->Module, "Plugin " + plugin->Name + " failed to start its work",
                       [&] { return plugin->Activate() != 0; });
        }
}

} // namespace muralo::host
