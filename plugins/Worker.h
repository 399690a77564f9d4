#pragma once

// For the modules' own code, not the host's: what their background work needs.
#include <dlfcn.h>

namespace muralo::plugins {

// Work of a module still running on a worker, or a desktop's answer still on its way, runs the module's code:
// the module then stays mapped after it is unloaded, so nobody has to wait for that work to end. Inline, so
// each module asks about itself.
inline void KeepModuleLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) && info.dli_fname)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace muralo::plugins
