#pragma once

#include "platform/DesktopWallpaper.h"

#include <string>
#include <utility>

namespace muralo::platform {

// No desktop to tell: the finished picture file is the whole result. When the program only fell
// back to it on a desktop it cannot tell (`unsupportedDesktop` names it), Apply still writes
// nothing more but reports that the wallpaper was not set, so the user learns why.
class FileWallpaper : public DesktopWallpaper {
public:
    explicit FileWallpaper(std::string unsupportedDesktop = {}) : unsupportedDesktop_(std::move(unsupportedDesktop)) {}

    std::string Name() const override { return "file"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // The file is looked at on a worker.
    void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) override;
    std::int64_t DesktopColor() override { return 0; }

private:
    std::string unsupportedDesktop_;
};

} // namespace muralo::platform
