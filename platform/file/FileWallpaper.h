#pragma once

#include "platform/DesktopWallpaper.h"

namespace muralo::platform {

// No desktop to tell: the finished picture file is the whole result.
class FileWallpaper : public DesktopWallpaper {
public:
    std::string Name() const override { return "file"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    std::int64_t DesktopColor() override { return 0; }
};

} // namespace muralo::platform
