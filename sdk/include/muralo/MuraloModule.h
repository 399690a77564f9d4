#pragma once

// The contract between Muralo and its extension modules: plug-ins (".mup" files in "plugins/") and
// filters (".muf" files in "filters/"). A module is a shared library that exports the functions
// below by these exact names with C linkage. Build it with hidden visibility and mark only the
// exports with MURALO_EXPORT; muralo/ModuleKit.h writes the exports for a C++ class, and the CMake
// package's muralo_add_module() builds the library.
//
// Nothing may be thrown out of an export: the host is entered through C frames. A call that fails
// says so where its result allows (false from Create, Activate, Applay; the host reports it as a
// failure) and otherwise only in the module's own output.
//
// Host and modules run in one process on the same Qt and C++ runtime, so forms pass as QWidget*
// and menus as QMenuBar*. Whoever allocates frees: info records, forms and menus belong to the
// module; the surface, the queue and every text the host passes are lent for the span of one
// call and must not be kept.
//
// Threads: a plug-in's exports, and a filter's Create, GetInfo and Free, are called on the GUI
// thread, one at a time. A filter's Applay is called on the worker thread that prepares the
// wallpaper (where the pixels are), one call at a time, never during that filter's Create or
// Free, while the GUI thread goes on: it touches no widget and shares nothing with the GUI thread
// without a lock of its own. A call that does not return holds up the program: the GUI thread's
// work for a plug-in, every later wallpaper for a filter.
//
// A plug-in module defines MURALO_PLUGIN_MODULE before including this header, a filter module
// MURALO_FILTER_MODULE: the two contracts share the names Create, GetInfo and Free.

#include "muralo/QueueAbi.h"

#include <cstdint>

class QWidget;
class QMenuBar;

#define MURALO_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

// A truth value: 0 false, any other value true.
typedef std::uint8_t MuraloBool;

// The host's application object (a QApplication*); a module may use it as its windows' application.
typedef void* MuraloAppHandle;

// The pixels of the picture being prepared, 32-bit XRGB (0xFFRRGGBB in memory order of a
// std::uint32_t). Read and write inside Width x Height; keep the top byte 0xFF. Lent for one call.
typedef struct MuraloSurface {
    std::uint32_t* Bits;
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t BytesPerLine;
} MuraloSurface;

// A plug-in's description, owned by the module and valid until it is unloaded; the host keeps the
// pointer. Each field is NUL-terminated 8-bit text.
typedef struct PluginInfo {
    const char* Description; // what the plug-in does, shown in its info panel
    const char* HomePage;    // URL of the plug-in's page
    const char* Name;        // display name; the host's name for the plug-in
    const char* Version;     // the plug-in's own version
    const char* HostVersion; // the host version it was built for, e.g. "3.0.0"
} PluginInfo;

// A filter's description, owned by the module and valid until it is unloaded.
typedef struct FilterInfo {
    const char* Params;      // names of the parameters, in the order of SetParams
    const char* Description; // what the filter does
    const char* HomePage;    // URL of the filter's page
    const char* Name;        // display name and identity: filter commands name it, in any letter case
    const char* Version;     // the filter's own version
    const char* HostVersion; // the host version it was built for
} FilterInfo;

// Bound callbacks: calling one means Code(Self, arguments...).
typedef struct MuraloShowSettingsProcedure {
    void (*Code)(void* Self, void* PluginRef);
    void* Self;
} MuraloShowSettingsProcedure;

typedef struct MuraloFillListsProcedure {
    void (*Code)(void* Self);
    void* Self;
} MuraloFillListsProcedure;

// ---- Plug-in exports -------------------------------------------------------------------------

// Marks the module as a plug-in; never called. Returns true.
typedef MuraloBool (*IsMuraloPluginFn)();
// Called once right after loading, before any check: fill the info record, keep InstallPath (the
// program folder with a trailing '/'), build the settings form (hidden, at 0,0). A module the host
// then rejects is unloaded without Free, so its unload path must release what Create built. False:
// it could not start, and is unloaded the same way.
typedef MuraloBool (*PluginCreateFn)(MuraloAppHandle AppHandle, const char* InstallPath);
// The info record; read for the version check and again when the plug-in is accepted.
typedef const PluginInfo* (*PluginGetInfoFn)();
// The settings form, embedded in the host's plug-ins dialog; the same object every time.
typedef QWidget* (*GetMainFormFn)();
// A form for the main window, or nullptr. A form named "MyFavManageForm" goes to the
// "Picture lists" tab, any other is docked at the top.
typedef QWidget* (*GetManagerFormFn)();
// A menu bar that replaces the main window's menu, or nullptr.
typedef QMenuBar* (*GetMainMenuFn)();
// Once after all plug-ins are loaded: read the settings section and start working. False: it failed.
typedef MuraloBool (*ActivateFn)();
// Whether the plug-in is enabled (asked when the tray menu opens).
typedef MuraloBool (*ActiveFn)();
// Enables or disables the plug-in (the user ticked its tray item).
typedef void (*SetActiveFn)(MuraloBool Enabled);
// At every wallpaper preparation, enabled or not: look at the picture as loaded and optionally add
// commands to Queue. Colour and placement commands added here win over the host's; filter
// commands run before the host's. Surface, Queue and Path are valid only during the call.
typedef MuraloBool (*OnBeforeWallpaperChangedFn)(MuraloSurface* Surface, std::int32_t Width, std::int32_t Height,
                                                 MuraloCommandQueue* Queue, const char* Path);
// Store both: calling the callback with PluginRef shows this plug-in's settings page.
typedef void (*SetShowSettingsProcedureFn)(MuraloShowSettingsProcedure Procedure, void* PluginRef);
// Store it: calling it makes the host re-read its picture list.
typedef void (*SetFillListsFromPictureListProcedureFn)(MuraloFillListsProcedure Procedure);
// At exit, right before unloading: destroy the module's forms and objects.
typedef void (*PluginFreeFn)();

// ---- Filter exports --------------------------------------------------------------------------

// Marks the module as a filter; never called. Returns true.
typedef MuraloBool (*IsMuralofilterFn)();
// Once when the filter is loaded: fill the info record. A filter may be loaded by more than one
// user in the process (the host and a plug-in); it then gets Create and Free once from each. False:
// it could not start, and is unloaded without Free.
typedef MuraloBool (*FilterCreateFn)(MuraloAppHandle AppHandle, const char* InstallPath);
// The info record, asked right after Create.
typedef const FilterInfo* (*FilterGetInfoFn)();
// Sets the parameters in the order Params names them; the host never calls it.
typedef MuraloBool (*SetParamsFn)(const std::int32_t* Values, std::int32_t Count);
// Transforms the picture in place inside Width x Height; the picture's size does not change. False:
// it failed.
typedef MuraloBool (*ApplayFn)(MuraloSurface* Surface, std::int32_t Width, std::int32_t Height);
// At exit, right before unloading.
typedef MuraloBool (*FilterFreeFn)();

#if defined(MURALO_PLUGIN_MODULE)
MuraloBool IsMuraloPlugin();
MuraloBool Create(MuraloAppHandle AppHandle, const char* InstallPath);
const PluginInfo* GetInfo();
QWidget* GetMainForm();
QWidget* GetManagerForm();
QMenuBar* GetMainMenu();
MuraloBool Activate();
MuraloBool Active();
void SetActive(MuraloBool Enabled);
MuraloBool OnBeforeWallpaperChanged(MuraloSurface* Surface, std::int32_t Width, std::int32_t Height,
                                    MuraloCommandQueue* Queue, const char* Path);
void SetShowSettingsProcedure(MuraloShowSettingsProcedure Procedure, void* PluginRef);
void SetFillListsFromPictureListProcedure(MuraloFillListsProcedure Procedure);
void Free();
#elif defined(MURALO_FILTER_MODULE)
MuraloBool IsMuralofilter();
MuraloBool Create(MuraloAppHandle AppHandle, const char* InstallPath);
const FilterInfo* GetInfo();
MuraloBool SetParams(const std::int32_t* Values, std::int32_t Count);
MuraloBool Applay(MuraloSurface* Surface, std::int32_t Width, std::int32_t Height);
MuraloBool Free();
#endif

} // extern "C"
