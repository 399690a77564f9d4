#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"
#include "platform/Tools.h"

#include <string>

namespace muralo::platform {

// sway and other wlroots compositors: a swaybg process of our own draws the background layer
// and lives on after the program ends. Each change starts a new one, then ends the previous.
class SwaybgWallpaper : public DesktopWallpaper {
public:
    // `runtimeDir` "" means the private runtime folder; it keeps the running swaybg's identity.
    SwaybgWallpaper(std::string dataDir, ToolOptions tools = {}, std::string runtimeDir = {});

    std::string Name() const override { return "wlroots"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // The compositor keeps no colour setting of its own.
    std::int64_t DesktopColor() override { return 0; }

    std::string PidFile() const;

private:
    FreshNames names_;
    ToolRunner tools_;
    std::string runtimeDir_;
};

// The start time of process `pid` in clock ticks since boot, 0 when there is no such process;
// together with the pid it names one process even after pids are reused.
unsigned long long ProcessStartTime(long long pid);

} // namespace muralo::platform
