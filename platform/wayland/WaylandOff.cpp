// Built where the Wayland client library or the protocol descriptions were missing at configure time.
#include "platform/wayland/WaylandIdle.h"

namespace muralo::platform {

struct WaylandIdleTime::State {};

std::unique_ptr<WaylandIdleTime> WaylandIdleTime::Connect(const std::string&, std::string* why, Clock, std::uint32_t) {
    if (why)
        *why = "this build of the program has no Wayland support (libwayland-dev and the protocol packages were "
               "missing)";
    return nullptr;
}

WaylandIdleTime::~WaylandIdleTime() = default;
std::string WaylandIdleTime::Name() const {
    return {};
}
std::optional<std::uint64_t> WaylandIdleTime::IdleMilliseconds() {
    return std::nullopt;
}
void WaylandIdleTime::WhenMissing(std::function<void(const std::string&)>) {}
void WaylandIdleTime::HeldOff(bool) {}

std::unique_ptr<ScreenSaverInhibitor> CreateSurfaceInhibitor() {
    return nullptr;
}

} // namespace muralo::platform
