#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"
#include "platform/Tools.h"

#include <string>
#include <vector>

namespace muralo::platform {

// XFCE's xfdesktop: the backdrop properties of channel xfce4-desktop, through xfconf-query.
class XfceWallpaper : public DesktopWallpaper {
public:
    // `monitorNames` are the outputs to create settings for on a desktop that has none yet;
    // empty means Qt's screen names.
    XfceWallpaper(std::string dataDir, ToolOptions tools = {}, std::vector<std::string> monitorNames = {});

    std::string Name() const override { return "xfce"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // Each monitor's part on every workspace of that monitor (monitor<connector>/workspace<N>).
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override;
    std::int64_t DesktopColor() override;

private:
    struct Backdrop {
        std::string folder; // "/backdrop/screen0/monitor<NAME>/workspace<N>/"
        std::string image;
    };

    // The tool and the folders that hold a picture today; false with `error` set.
    bool Backdrops(std::string* tool, std::vector<std::string>* folders, std::string* error) const;
    // Shows each image centred on the colour in its folder and reads the pictures back.
    bool WriteBackdrops(const std::string& tool, const std::vector<Backdrop>& backdrops, std::uint32_t fillColorBGR,
                        std::string* error) const;
    bool ListProperties(const std::string& tool, std::vector<std::string>* properties, std::string* error) const;
    bool SetProperty(const std::string& tool, const std::string& property, const QStringList& typesAndValues,
                     std::string* error) const;

    std::string dataDir_;
    FreshNames names_;
    ToolRunner tools_;
    std::vector<std::string> monitorNames_;
};

} // namespace muralo::platform
