#pragma once

#include "app/host/ModuleLoader.h"
#include "muralo/MuraloModule.h"

#include <QImage>
#include <memory>
#include <string>
#include <vector>

namespace muralo::host {

// The host's record of one loaded filter.
class TFilter {
public:
    virtual ~TFilter() = default;

    std::string Name; // copied from the info record
    std::unique_ptr<Library> Module;
    const FilterInfo* Info = nullptr;
    FilterCreateFn Create = nullptr;
    FilterFreeFn Free = nullptr;
    FilterGetInfoFn GetInfo = nullptr;
    ApplayFn Applay = nullptr;
};

// The surface over a picture's pixels. The picture is turned into Format_RGB32 first and its
// pixels are opened for writing, so a shared copy is detached and its cache key changes.
MuraloSurface SurfaceOf(QImage& picture);

// Loads the filter modules, keeps them in load order and runs them by name.
class FilterManager {
public:
    FilterManager(MuraloAppHandle appHandle, std::string installPath);
    ~FilterManager();
    FilterManager(const FilterManager&) = delete;
    FilterManager& operator=(const FilterManager&) = delete;

    // Every ".muf" module of the folders (see ListModules), each logged as "add filter:" and its path.
    void LoadFilters(const std::vector<std::string>& folders);
    // False when path is not a filter (not a library, no marker, no Create or GetInfo, Create threw).
    bool LoadFilter(const std::string& path);
    // The first loaded filter whose name equals name, letters A to Z compared without case, runs on
    // the surface; false when none matches.
    bool ApplyFilter(const std::string& name, MuraloSurface* surface, std::int32_t width, std::int32_t height);
    bool ApplyFilter(const std::string& name, QImage& picture);
    // Calls Free and unloads, last loaded first.
    void FreeFilters();

    const std::vector<std::unique_ptr<TFilter>>& Filters() const { return m_filters; }

private:
    MuraloAppHandle m_appHandle;
    std::string m_installPath;
    CallMarker m_marker;
    std::vector<std::unique_ptr<TFilter>> m_filters;
};

// Lower-cases A to Z only, as filter names are compared.
std::string LowerAscii(std::string text);

} // namespace muralo::host
