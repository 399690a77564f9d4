#pragma once

#include "app/host/ModuleLoader.h"
#include "imaging/CommandQueue.h"
#include "muralo/MuraloModule.h"

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace muralo::host {

// The host's record of one accepted plug-in: its module and its exports, bound by name.
class Tplugin {
public:
    virtual ~Tplugin() = default;

    std::string Name; // from the info record
    std::unique_ptr<Library> Module;
    const PluginInfo* Info = nullptr;
    PluginCreateFn Create = nullptr;
    PluginGetInfoFn GetInfo = nullptr;
    GetMainFormFn GetMainForm = nullptr;
    GetManagerFormFn GetManagerForm = nullptr;
    GetMainMenuFn GetMainMenu = nullptr;
    ActivateFn Activate = nullptr;
    ActiveFn Active = nullptr;
    SetActiveFn SetActive = nullptr;
    OnBeforeWallpaperChangedFn OnBeforeWallpaperChanged = nullptr;
    SetShowSettingsProcedureFn SetShowSettingsProcedure = nullptr;
    SetFillListsFromPictureListProcedureFn SetFillListsFromPictureListProcedure = nullptr;
    PluginFreeFn Free = nullptr;
};

// Loads the plug-in modules, keeps the accepted ones in load order and releases them last first.
// Embedding their forms and menus is the plug-ins dialog's part.
class PluginHost {
public:
    PluginHost(MuraloAppHandle appHandle, std::string installPath, std::string hostVersion);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Every ".mup" module of the folders (see ListModules), each logged as "add plugin ip:" and its path first.
    void LoadPlugins(const std::vector<std::string>& folders);
    // Loads path and calls Create; then a module without the marker or GetInfo, or built for another
    // host version, is unloaded without Free. False when the module was not accepted; the user is told
    // why (see NoticeModule). A file others may change, or one an earlier start crashed in, is not loaded.
    bool LoadPlugin(const std::string& path);
    // Calls Free and unloads, last loaded first; afterFree sees each plug-in before its module goes.
    void FreePlugins(const std::function<void(Tplugin&)>& afterFree = {});
    // Calls every plug-in's Activate in load order, a failure told like the other calls'.
    void ActivatePlugins();
    // Lets every plug-in in load order, enabled or not, see the picture as loaded and add commands
    // to queue; each is logged as "ProcessPlugin:" and its name.
    void ProcessPlugins(QImage& picture, TCommandQueue& queue, const std::string& path);

    const std::vector<std::unique_ptr<Tplugin>>& Plugins() const { return m_plugins; }
    // Records the module call running, for the calls of the start made outside the host.
    CallMarker& Marker() { return m_marker; }

private:
    MuraloAppHandle m_appHandle;
    std::string m_installPath;
    std::string m_hostVersion;
    CallMarker m_marker;
    std::vector<std::unique_ptr<Tplugin>> m_plugins;
};

} // namespace muralo::host
