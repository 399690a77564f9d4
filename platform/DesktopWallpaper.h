#pragma once

#include "platform/Screen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace muralo::platform {

struct ApplyResult {
    bool ok = false;
    std::string message; // says why when !ok
};

// The desktop's wallpaper service: shows a finished, screen-sized picture and tells the
// desktop's own background colour.
class DesktopWallpaper {
public:
    virtual ~DesktopWallpaper() = default;

    // "x11", "gnome", "cinnamon", "mate", "kde", "xfce", "wlroots" or "file" ("fake" in tests).
    virtual std::string Name() const = 0;

    // Shows the picture file at its natural size, centred, on a background of fillColorBGR
    // (0x00BBGGRR). `pixels`, when not null, holds the same picture already in memory
    // (Format_RGB32) so a backend may use it instead of reading the file back.
    // Never reports success it did not achieve.
    virtual ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) = 0;

    // The same for a desktop of several monitors: the picture covers them all, and each monitor's
    // geometry is given in the picture's coordinates (its top-left at 0,0). Backends that set a picture
    // per monitor (XFCE, KDE, sway) hand each monitor its own part; the others show the whole picture
    // spanned across the monitors. With one monitor this is Apply.
    virtual ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                                      const std::vector<Monitor>& monitors) {
        (void)monitors;
        return Apply(pictureFile, pixels, fillColorBGR);
    }

    // False when Apply works from `pixels` alone, so the file may still be being written.
    virtual bool NeedsFileToApply() const { return true; }

    // The desktop's own background colour setting as 0x00BBGGRR; black (0) where the desktop has
    // no such setting at all; -1 only when a setting exists but cannot be read.
    virtual std::int64_t DesktopColor() = 0;
};

// The picture a backend shows: the pixels when given, else the file read back; null when neither.
QImage PictureToApply(const std::string& pictureFile, const QImage* pixels);

// The backend of that name (see DetectBackend), or nullptr for an unknown name. `dataDir` is the
// program folder with a trailing '/', where backends keep the files they hand to the desktop.
// "file" reports the wallpaper as not set when the environment shows it is only a fallback
// (see UnsupportedDesktop).
std::unique_ptr<DesktopWallpaper> CreateDesktopWallpaper(const std::string& backend, const std::string& dataDir);

} // namespace muralo::platform
