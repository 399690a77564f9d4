// A filter module, or with FAKE_PLUGIN a plug-in module, whose behaviour the test tree picks with
// definitions: its name, the colour a filter paints, the host version a plug-in was built for, a
// missing export, a Create that throws or ends the process. Create and Free append a line to "calls.txt" in the folder
// they are given, so tests see the order of the calls. Environment variables naming the module make it end the
// process as from outside inside Create (FAKE_KILL_IN_CREATE: SIGKILL), crash (FAKE_CRASH_ON_CHANGE: an illegal
// instruction) or never return (FAKE_BLOCK_ON_CHANGE, after creating the file $FAKE_INSIDE) when it sees a picture.
#ifdef FAKE_PLUGIN
#define MURALO_PLUGIN_MODULE
#else
#define MURALO_FILTER_MODULE
#endif
#include "muralo/MuraloModule.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

std::string g_calls;

// Runs when the module is opened, before any export: tests see whether a refused file was opened at all.
__attribute__((constructor)) void NoteLoad() {
    if (const char* loads = std::getenv("FAKE_LOADS"))
        if (FILE* f = std::fopen(loads, "a")) {
            std::fprintf(f, "load %s\n", FAKE_NAME);
            std::fclose(f);
        }
}

// The environment variable names this module.
[[maybe_unused]] bool Asked(const char* variable) {
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, FAKE_NAME) == 0;
}

void Note(const char* what) {
    if (FILE* f = std::fopen(g_calls.c_str(), "a")) {
        std::fprintf(f, "%s %s\n", what, FAKE_NAME);
        std::fclose(f);
    }
}

#ifdef FAKE_PLUGIN
constexpr PluginInfo kInfo{"A plug-in of the tests", "", FAKE_NAME, "1.0", FAKE_HOST_VERSION};
#else
constexpr FilterInfo kInfo{"", "A filter of the tests", "", FAKE_NAME, "1.0", "3.0.0"};
#endif

} // namespace

#ifndef FAKE_NO_MARKER
#ifdef FAKE_PLUGIN
MURALO_EXPORT MuraloBool IsMuraloPlugin() {
    return 1;
}
#else
MURALO_EXPORT MuraloBool IsMuralofilter() {
    return 1;
}
#endif
#endif

#ifndef FAKE_NO_CREATE
MURALO_EXPORT MuraloBool Create(MuraloAppHandle, const char* installPath) {
    g_calls = std::string(installPath ? installPath : "") + "calls.txt";
    Note("create");
    if (Asked("FAKE_KILL_IN_CREATE"))
        ::kill(::getpid(), SIGKILL);
#ifdef FAKE_THROWS
    throw std::runtime_error("cannot start");
#endif
#ifdef FAKE_ABORTS
    std::abort();
#endif
    return 1;
}
#endif

MURALO_EXPORT const decltype(kInfo)* GetInfo() {
    return &kInfo;
}

#ifdef FAKE_PLUGIN
// Asks for a filter named after the plug-in, so tests see who was called, in which order.
MURALO_EXPORT MuraloBool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue* queue,
                                                  const char*) {
    if (Asked("FAKE_CRASH_ON_CHANGE"))
        __builtin_trap();
    if (Asked("FAKE_BLOCK_ON_CHANGE")) {
        if (const char* inside = std::getenv("FAKE_INSIDE"))
            if (FILE* f = std::fopen(inside, "w"))
                std::fclose(f);
        for (;;)
            ::pause();
    }
    queue->Add(queue->self, MURALO_COMMAND_FILTER, FAKE_NAME, 0);
    return 1;
}

MURALO_EXPORT void Free() {
    Note("free");
}
#else

#ifdef FAKE_GATE
bool Exists(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

void NoteGate(const char* what) {
    if (const char* notes = std::getenv("FAKE_GATE_NOTES"))
        if (FILE* f = std::fopen(notes, "a")) {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
        }
}
#endif

#ifdef FAKE_GATE
// Holds the wallpaper's preparation, where filters run, while the file $FAKE_GATE exists (at most a minute), so a
// test can act while a change is certainly on its way; paints nothing.
MURALO_EXPORT MuraloBool Applay(MuraloSurface*, std::int32_t, std::int32_t) {
    const char* gate = std::getenv("FAKE_GATE");
    if (!gate || !Exists(gate))
        return 1;
    NoteGate("held");
    for (int i = 0; i < 12000 && Exists(gate); ++i)
        ::usleep(5000);
    NoteGate("released");
    return 1;
}
#else
// Paints the whole given area in the fake's colour.
MURALO_EXPORT MuraloBool Applay(MuraloSurface* surface, std::int32_t width, std::int32_t height) {
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(surface->Bits) +
                                                     std::ptrdiff_t(y) * surface->BytesPerLine);
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | FAKE_COLOR;
    }
    return 1;
}
#endif

MURALO_EXPORT MuraloBool Free() {
    Note("free");
    return 1;
}
#endif
