// A plug-in, or with KIT_FILTER a filter, written with the module kit, whose class throws from the call
// the variable KIT_THROW names at the time of the call: an export name, "all" for every call, "int"
// for an exception that is no std::exception from every call.
#ifdef KIT_FILTER
#define MURALO_FILTER_MODULE
#else
#define MURALO_PLUGIN_MODULE
#endif
#include "muralo/ModuleKit.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void MaybeThrow(const char* call) {
    const char* what = std::getenv("KIT_THROW");
    if (!what)
        return;
    if (std::strcmp(what, "int") == 0)
        throw 42;
    if (std::strcmp(what, "all") == 0 || std::strcmp(what, call) == 0)
        throw std::runtime_error(std::string(call) + " broke");
}

#ifdef KIT_FILTER

constexpr FilterInfo kInfo{"", "A kit filter of the tests", "", "KitFilter", "1.0", "3.0.0"};

class Kit : public muralo::kit::Filter {
public:
    Kit() { MaybeThrow("Create"); }
    bool SetParams(const std::int32_t*, std::int32_t) override {
        MaybeThrow("SetParams");
        return true;
    }
    // Paints the first pixel white.
    bool Apply(MuraloSurface* surface, std::int32_t, std::int32_t) override {
        MaybeThrow("Applay");
        surface->Bits[0] = 0xFFFFFFFFu;
        return true;
    }
};

} // namespace

MURALO_FILTER(Kit, kInfo)

#else

constexpr PluginInfo kInfo{"A kit plug-in of the tests", "", "KitPlugin", "1.0", "3.0.0"};

class Kit : public muralo::kit::Plugin {
public:
    Kit() { MaybeThrow("Create"); }
    QWidget* MainForm() override {
        MaybeThrow("GetMainForm");
        return nullptr;
    }
    QWidget* ManagerForm() override {
        MaybeThrow("GetManagerForm");
        return nullptr;
    }
    QMenuBar* MainMenu() override {
        MaybeThrow("GetMainMenu");
        return nullptr;
    }
    bool Activate() override {
        MaybeThrow("Activate");
        return true;
    }
    bool Active() override {
        MaybeThrow("Active");
        return true;
    }
    void SetActive(bool) override { MaybeThrow("SetActive"); }
    // Asks for a filter named after the plug-in, so tests see that it ran.
    bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue* queue,
                                  const char*) override {
        MaybeThrow("OnBeforeWallpaperChanged");
        queue->Add(queue->self, MURALO_COMMAND_FILTER, "KitPlugin", 0);
        return true;
    }
    void OnFree() override { MaybeThrow("Free"); }
};

} // namespace

MURALO_PLUGIN(Kit, kInfo)

#endif
