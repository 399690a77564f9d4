#include "app/host/PluginHost.h"

#include "app/host/FilterManager.h"
#include "log/Trace.h"

namespace muralo::host {

PluginHost::PluginHost(MuraloAppHandle appHandle, std::string installPath, std::string hostVersion)
    : m_appHandle(appHandle), m_installPath(std::move(installPath)), m_hostVersion(std::move(hostVersion)) {}

PluginHost::~PluginHost() {
    FreePlugins();
}

void PluginHost::LoadPlugins(const std::vector<std::string>& folders) {
    for (const std::string& path : ListModules(folders, ".mup"))
        LoadPlugin(path);
}

bool PluginHost::LoadPlugin(const std::string& path) {
    std::string error;
    auto plugin = std::make_unique<Tplugin>();
    plugin->Module = Library::Open(path, &error);
    if (!plugin->Module) {
        Trace("Plugin " + path + " is not a loadable library: " + error);
        return false;
    }
    const Library& module = *plugin->Module;
    plugin->Create = module.Bind<PluginCreateFn>("Create");
    plugin->GetInfo = module.Bind<PluginGetInfoFn>("GetInfo");
    if (!plugin->Create || !plugin->GetInfo) {
        Trace("Plugin " + path + " is not a plug-in module");
        return false;
    }
    // Create runs before any check.
    bool marked = false;
    if (!CallModule("Plugin " + path + " failed to start", [&] {
            plugin->Create(m_appHandle, m_installPath.c_str());
            marked = module.Symbol("IsMuraloPlugin") != nullptr;
            if (marked)
                plugin->Info = plugin->GetInfo();
        }))
        return false;
    if (!marked) {
        Trace("Plugin " + path + " is not a plug-in module");
        return false;
    }
    std::string why;
    if (!plugin->Info || !plugin->Info->Name || !plugin->Info->HostVersion) {
        Trace("Plugin " + path + " gives no name or host version");
        return false;
    }
    if (!CheckHostVersion(plugin->Info->HostVersion, m_hostVersion, &why)) {
        Trace("Plugin " + path + " rejected: " + why);
        return false;
    }
    plugin->Name = plugin->Info->Name;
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
        CallModule("Plugin " + plugin->Name + " failed on " + path, [&] {
            plugin->OnBeforeWallpaperChanged(&surface, surface.Width, surface.Height, &lent, path.c_str());
        });
    }
}

} // namespace muralo::host
