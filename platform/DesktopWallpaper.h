#pragma once

#include "platform/Screen.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace muralo::platform {

struct ApplyResult {
    bool ok = false;
    std::string message; // says why when !ok
};

// One hand-over: what Apply and ApplyMonitors take, in one value a continuation can keep.
struct ApplyRequest {
    std::string pictureFile;
    QImage pixels; // null: the backend reads the file
    std::uint32_t fillColorBGR = 0;
    std::vector<Monitor> monitors; // several: ApplyMonitors; none or one: Apply
};
using ApplyDone = std::function<void(const ApplyResult&)>;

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

    // The hand-over as the program makes it: starts and returns at once; `done` runs exactly once, later,
    // on `context`'s thread through its event loop (never inside this call), and not at all once `context`
    // is gone. The thread calling this never waits on a process, a D-Bus call or the disk. The default
    // runs Apply or ApplyMonitors here and posts the result: backends whose hand-over can block override it.
    virtual void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done);

    // False when Apply works from `pixels` alone, so the file may still be being written.
    virtual bool NeedsFileToApply() const { return true; }

    // The desktop's own background colour setting as 0x00BBGGRR; black (0) where the desktop has
    // no such setting at all; -1 only when a setting exists but cannot be read. Called on a worker
    // thread (the wallpaper's preparation), so it may block but must be safe from any thread.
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
