/*
 * Finds ".muf" modules with ListModules and loads each one while a CallMarker is held, so a module
 * that an earlier run ended inside is skipped. Each loaded module's entry points are bound and it
 * is started, then kept in load order. ApplyFilter picks the first filter whose name matches,
 * ignoring case, and runs its Applay over the picture's pixels. FreeFilters, also run by the
 * destructor, releases them last first.
 */
#include "app/host/FilterManager.h"

#include "log/Trace.h"

namespace muralo::host {

// Only ASCII letters change, so "Blur" and "BLUR" both become "blur"; other bytes pass through
// unchanged.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

MuraloSurface SurfaceOf(QImage& picture) {
    if (picture.format() != QImage::Format_RGB32)
        picture.convertTo(QImage::Format_RGB32);
    // The stride is bytesPerLine, not width times four, because Qt may pad each row.
    return MuraloSurface{reinterpret_cast<std::uint32_t*>(picture.bits()), picture.width(), picture.height(),
                         std::int32_t(picture.bytesPerLine())};
}

FilterManager::FilterManager(MuraloAppHandle appHandle, std::string installPath)
    : m_appHandle(appHandle), m_installPath(std::move(installPath)), m_marker(m_installPath) {}

FilterManager::~FilterManager() {
    FreeFilters();
}

void FilterManager::LoadFilters(const std::vector<std::string>& folders) {
    for (const std::string& path : ListModules(folders, ".muf")) {
        Trace("add filter:" + path);
        LoadFilter(path);
    }
}

bool FilterManager::LoadFilter(const std::string& path) {
    auto refuse = [&](const std::string& why) {
        NoticeModule(path, "Filter " + path + " was not loaded: " + why);
        return false;
    };
    if (m_marker.LeftOut(path))
        return refuse(m_marker.LeftOutReason());
    // Held until LoadFilter returns, so it covers loading the library (which runs the module's
    // constructors), Create and GetInfo.
    const MarkedCall recorded(m_marker, path);
    std::string error;
    auto filter = std::make_unique<TFilter>();
    filter->Module = Library::Open(path, &error);
    if (!filter->Module)
        return refuse(error);
    filter->Create = filter->Module->Bind<FilterCreateFn>("Create");
    filter->GetInfo = filter->Module->Bind<FilterGetInfoFn>("GetInfo");
    filter->Applay = filter->Module->Bind<ApplayFn>("Applay");
    filter->Free = filter->Module->Bind<FilterFreeFn>("Free");
    // Applay and Free may be missing; only the marker symbol, Create and GetInfo are required.
    if (!filter->Module->Symbol("IsMuralofilter") || !filter->Create || !filter->GetInfo)
        return refuse("it is not a filter module");
    if (!CallModule(*filter->Module, "Filter " + path + " failed to start", [&] {
            if (!filter->Create(m_appHandle, m_installPath.c_str()))
                return false;
            filter->Info = filter->GetInfo();
            return true;
        }))
        return false;
    // A module without a name is dropped here; its unique_ptr unloads it on return.
    if (!filter->Info || !filter->Info->Name)
        return refuse("it gives no name");
    filter->Name = filter->Info->Name;
    m_filters.push_back(std::move(filter));
    return true;
}

bool FilterManager::ApplyFilter(const std::string& name, MuraloSurface* surface, std::int32_t width,
                                std::int32_t height) {
    const std::string wanted = LowerAscii(name);
    for (const auto& filter : m_filters) {
        if (LowerAscii(filter->Name) != wanted)
            continue;
        // A matching filter counts as found even when it has no Applay or Applay fails, so the
        // result is still true.
        if (filter->Applay)
            CallModule(*filter->Module, "Filter " + filter->Name + " failed",
                       [&] { return filter->Applay(surface, width, height) != 0; });
        return true;
    }
    return false;
}

bool FilterManager::ApplyFilter(const std::string& name, QImage& picture) {
    if (picture.isNull())
        return false;
    // The picture is converted to RGB32 even when no filter matches.
    MuraloSurface surface = SurfaceOf(picture);
    return ApplyFilter(name, &surface, surface.Width, surface.Height);
}

void FilterManager::FreeFilters() {
    ReleaseLastFirst(m_filters);
}

} // namespace muralo::host
