#pragma once

// Writes a module's exports for a C++ class. A plug-in derives from muralo::kit::Plugin, a filter from
// muralo::kit::Filter, and one source file of the module names the class once, at file scope:
//
//     #define MURALO_PLUGIN_MODULE
//     #include <muralo/ModuleKit.h>
//
//     const PluginInfo kInfo{"What it does", "https://example.org/", "Mine", "1.0", "3.0.0"};
//     class Mine : public muralo::kit::Plugin { ... };
//     MURALO_PLUGIN(Mine, kInfo)
//
// (a filter: MURALO_FILTER_MODULE, a FilterInfo and MURALO_FILTER). The host keeps a pointer to the info
// record: give it static storage.
//
// The object is made by Create (from (MuraloAppHandle, const std::string& installPath) when the class
// has such a constructor, else by default) and destroyed by Free, or when the module is unloaded
// without Free. A filter's object is shared by all who load the filter and lives until the last Free.
//
// Every export catches whatever the class throws, so nothing unwinds into the host: the failure is
// written to stderr and the export returns what the contract allows: false (Create, Activate, Active,
// OnBeforeWallpaperChanged, SetParams, Applay) or nullptr (a form, the menu). The host reports a false
// Create, Activate or Applay as the call's failure; the others look like a plug-in with nothing to give.

#if !defined(MURALO_PLUGIN_MODULE) && !defined(MURALO_FILTER_MODULE)
#error "define MURALO_PLUGIN_MODULE or MURALO_FILTER_MODULE before including muralo/ModuleKit.h"
#endif

#include "muralo/MuraloModule.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

namespace muralo::kit {

inline void Report(const char* module, const char* call, const char* why) noexcept {
    std::fprintf(stderr, "Muralo module %s: %s failed: %s\n", module ? module : "?", call, why);
}

// Runs body and returns its result; what it throws is reported as the failure of call in module, and
// failed is returned instead.
template <typename Result, typename Body>
Result Guard(const char* module, const char* call, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        Report(module, call, e.what());
    } catch (...) {
        Report(module, call, "an exception that is no std::exception");
    }
    return failed;
}

// The module's object, made from what Create is given when its class takes it.
template <typename T> std::unique_ptr<T> Make(MuraloAppHandle app, const char* installPath) {
    if constexpr (std::is_constructible_v<T, MuraloAppHandle, const std::string&>)
        return std::make_unique<T>(app, std::string(installPath ? installPath : ""));
    else
        return std::make_unique<T>();
}

#if defined(MURALO_PLUGIN_MODULE)

// A plug-in. The settings form (MainForm) is required; the other parts have the defaults of a plug-in
// that has none.
class Plugin {
public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    virtual ~Plugin() = default;

    // The settings form, the same object every time; the plug-in owns it.
    virtual QWidget* MainForm() = 0;
    virtual QWidget* ManagerForm() { return nullptr; }
    virtual QMenuBar* MainMenu() { return nullptr; }
    virtual bool Activate() { return true; }
    virtual bool Active() = 0;
    virtual void SetActive(bool enabled) = 0;
    virtual bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue*,
                                          const char*) {
        return true;
    }
    // Called by Free before the object is destroyed; not when the module is unloaded without Free.
    virtual void OnFree() {}

protected:
    // Shows this plug-in's page in the host's plug-ins dialog, once the host has given the means.
    void ShowSettings() const {
        if (m_showSettings.Code)
            m_showSettings.Code(m_showSettings.Self, m_pluginRef);
    }
    // Makes the host read its picture list again.
    void FillListsFromPictureList() const {
        if (m_fillLists.Code)
            m_fillLists.Code(m_fillLists.Self);
    }

private:
    template <typename, const PluginInfo*> friend struct PluginExports;
    MuraloShowSettingsProcedure m_showSettings{nullptr, nullptr};
    void* m_pluginRef = nullptr;
    MuraloFillListsProcedure m_fillLists{nullptr, nullptr};
};

// The 13 plug-in exports of class T with the info record Info.
template <typename T, const PluginInfo* Info> struct PluginExports {
    static_assert(std::is_base_of_v<Plugin, T>, "a plug-in class derives from muralo::kit::Plugin");
    // Hidden like the rest of the module, so each module has its own.
    static inline std::unique_ptr<T> instance;

    static const char* Name() noexcept { return Info->Name; }
    template <typename Result, typename Call> static Result Run(const char* call, Result failed, Call&& c) noexcept {
        return Guard(Name(), call, failed, [&]() -> Result { return instance ? c(*instance) : failed; });
    }

    static MuraloBool Create(MuraloAppHandle app, const char* installPath) noexcept {
        return Guard(Name(), "Create", MuraloBool(0), [&] {
            instance.reset();
            instance = Make<T>(app, installPath);
            return MuraloBool(1);
        });
    }
    static QWidget* GetMainForm() noexcept {
        return Run("GetMainForm", static_cast<QWidget*>(nullptr), [](T& t) { return t.MainForm(); });
    }
    static QWidget* GetManagerForm() noexcept {
        return Run("GetManagerForm", static_cast<QWidget*>(nullptr), [](T& t) { return t.ManagerForm(); });
    }
    static QMenuBar* GetMainMenu() noexcept {
        return Run("GetMainMenu", static_cast<QMenuBar*>(nullptr), [](T& t) { return t.MainMenu(); });
    }
    static MuraloBool Activate() noexcept {
        return Run("Activate", MuraloBool(0), [](T& t) { return MuraloBool(t.Activate()); });
    }
    static MuraloBool Active() noexcept {
        return Run("Active", MuraloBool(0), [](T& t) { return MuraloBool(t.Active()); });
    }
    static void SetActive(MuraloBool enabled) noexcept {
        Run("SetActive", 0, [&](T& t) {
            t.SetActive(enabled != 0);
            return 0;
        });
    }
    static MuraloBool OnBeforeWallpaperChanged(MuraloSurface* surface, std::int32_t width, std::int32_t height,
                                               MuraloCommandQueue* queue, const char* path) noexcept {
        return Run("OnBeforeWallpaperChanged", MuraloBool(0),
                   [&](T& t) { return MuraloBool(t.OnBeforeWallpaperChanged(surface, width, height, queue, path)); });
    }
    static void SetShowSettingsProcedure(MuraloShowSettingsProcedure procedure, void* pluginRef) noexcept {
        if (instance) {
            instance->m_showSettings = procedure;
            instance->m_pluginRef = pluginRef;
        }
    }
    static void SetFillListsFromPictureListProcedure(MuraloFillListsProcedure procedure) noexcept {
        if (instance)
            instance->m_fillLists = procedure;
    }
    static void Free() noexcept {
        Run("Free", 0, [](T& t) {
            t.OnFree();
            return 0;
        });
        instance.reset();
    }
};

#define MURALO_PLUGIN(Class, info)                                                                                     \
    using MuraloKitExports = ::muralo::kit::PluginExports<Class, &(info)>;                                             \
    MURALO_EXPORT MuraloBool IsMuraloPlugin() {                                                                        \
        return 1;                                                                                                      \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool Create(MuraloAppHandle AppHandle, const char* InstallPath) {                              \
        return MuraloKitExports::Create(AppHandle, InstallPath);                                                       \
    }                                                                                                                  \
    MURALO_EXPORT const PluginInfo* GetInfo() {                                                                        \
        return &(info);                                                                                                \
    }                                                                                                                  \
    MURALO_EXPORT QWidget* GetMainForm() {                                                                             \
        return MuraloKitExports::GetMainForm();                                                                        \
    }                                                                                                                  \
    MURALO_EXPORT QWidget* GetManagerForm() {                                                                          \
        return MuraloKitExports::GetManagerForm();                                                                     \
    }                                                                                                                  \
    MURALO_EXPORT QMenuBar* GetMainMenu() {                                                                            \
        return MuraloKitExports::GetMainMenu();                                                                        \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool Activate() {                                                                              \
        return MuraloKitExports::Activate();                                                                           \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool Active() {                                                                                \
        return MuraloKitExports::Active();                                                                             \
    }                                                                                                                  \
    MURALO_EXPORT void SetActive(MuraloBool Enabled) {                                                                 \
        MuraloKitExports::SetActive(Enabled);                                                                          \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool OnBeforeWallpaperChanged(MuraloSurface* Surface, std::int32_t Width, std::int32_t Height, \
                                                      MuraloCommandQueue* Queue, const char* Path) {                   \
        return MuraloKitExports::OnBeforeWallpaperChanged(Surface, Width, Height, Queue, Path);                        \
    }                                                                                                                  \
    MURALO_EXPORT void SetShowSettingsProcedure(MuraloShowSettingsProcedure Procedure, void* PluginRef) {              \
        MuraloKitExports::SetShowSettingsProcedure(Procedure, PluginRef);                                              \
    }                                                                                                                  \
    MURALO_EXPORT void SetFillListsFromPictureListProcedure(MuraloFillListsProcedure Procedure) {                      \
        MuraloKitExports::SetFillListsFromPictureListProcedure(Procedure);                                             \
    }                                                                                                                  \
    MURALO_EXPORT void Free() {                                                                                        \
        MuraloKitExports::Free();                                                                                      \
    }

#else

// A filter. Apply is required; SetParams takes any parameters by default.
class Filter {
public:
    Filter() = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    virtual ~Filter() = default;

    virtual bool SetParams(const std::int32_t*, std::int32_t) { return true; }
    // Transforms the picture in place inside width x height.
    virtual bool Apply(MuraloSurface* surface, std::int32_t width, std::int32_t height) = 0;
};

// The 6 filter exports of class T with the info record Info.
template <typename T, const FilterInfo* Info> struct FilterExports {
    static_assert(std::is_base_of_v<Filter, T>, "a filter class derives from muralo::kit::Filter");
    static inline std::unique_ptr<T> instance;
    // Create and Free come once from each user of the filter in the process.
    static inline int users = 0;

    static const char* Name() noexcept { return Info->Name; }

    static MuraloBool Create(MuraloAppHandle app, const char* installPath) noexcept {
        return Guard(Name(), "Create", MuraloBool(0), [&] {
            if (!instance)
                instance = Make<T>(app, installPath);
            ++users;
            return MuraloBool(1);
        });
    }
    static MuraloBool SetParams(const std::int32_t* values, std::int32_t count) noexcept {
        return Guard(Name(), "SetParams", MuraloBool(0),
                     [&] { return MuraloBool(instance && instance->SetParams(values, count)); });
    }
    static MuraloBool Applay(MuraloSurface* surface, std::int32_t width, std::int32_t height) noexcept {
        return Guard(Name(), "Applay", MuraloBool(0),
                     [&] { return MuraloBool(instance && instance->Apply(surface, width, height)); });
    }
    static MuraloBool Free() noexcept {
        if (users > 0 && --users == 0)
            instance.reset();
        return 1;
    }
};

#define MURALO_FILTER(Class, info)                                                                                     \
    using MuraloKitExports = ::muralo::kit::FilterExports<Class, &(info)>;                                             \
    MURALO_EXPORT MuraloBool IsMuralofilter() {                                                                        \
        return 1;                                                                                                      \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool Create(MuraloAppHandle AppHandle, const char* InstallPath) {                              \
        return MuraloKitExports::Create(AppHandle, InstallPath);                                                       \
    }                                                                                                                  \
    MURALO_EXPORT const FilterInfo* GetInfo() {                                                                        \
        return &(info);                                                                                                \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool SetParams(const std::int32_t* Values, std::int32_t Count) {                               \
        return MuraloKitExports::SetParams(Values, Count);                                                             \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool Applay(MuraloSurface* Surface, std::int32_t Width, std::int32_t Height) {                 \
        return MuraloKitExports::Applay(Surface, Width, Height);                                                       \
    }                                                                                                                  \
    MURALO_EXPORT MuraloBool Free() {                                                                                  \
        return MuraloKitExports::Free();                                                                               \
    }

#endif

} // namespace muralo::kit
