#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"

#include <QDBusConnection>
#include <QObject>
#include <QRect>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace muralo::platform {

struct KdeMatch;

// KDE Plasma 5.7+ and 6: plasmashell's scripting interface sets the image wallpaper plugin of
// every desktop containment.
class KdeWallpaper : public DesktopWallpaper {
public:
    explicit KdeWallpaper(std::string dataDir, QDBusConnection bus = QDBusConnection::sessionBus());
    ~KdeWallpaper() override;

    std::string Name() const override { return "kde"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // Each desktop gets the part of the monitor its screen shows (see MatchKdeDesktops).
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override;
    // The same through asynchronous calls; the monitors' parts are written on a worker.
    void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) override;
    std::int64_t DesktopColor() override;

private:
    // The script's printed output, or false with `error` set.
    bool Evaluate(const QString& script, QString* output, std::string* error);
    // The same without waiting: `then` runs once, later, on this backend's thread.
    using Evaluated = std::function<void(bool ok, const QString& output, const std::string& error)>;
    void EvaluateAsync(const QString& script, Evaluated then);
    // The desktops the screens script listed, matched to the monitors; false with `error` set.
    static bool MatchDesktops(bool listed, const QString& output, const std::vector<Monitor>& monitors, KdeMatch* match,
                              std::string* error);

    std::string dataDir_;
    FreshNames names_;
    QDBusConnection bus_;
    std::unique_ptr<QObject> lifetime_; // pending calls and continuations end with the backend
};

// One Plasma desktop (a containment) as the screens script lists it.
struct KdeDesktop {
    int id = 0;
    int screen = -1;      // Plasma's screen number, 0 the primary one; -1 for none
    QRect screenGeometry; // that screen's geometry where Plasma tells it, else empty
};

struct KdeMatch {
    std::vector<std::pair<int, std::size_t>> desktops; // containment id -> index of its monitor
    int byGeometry = 0;
    int byNumber = 0;
};

// Which monitor each desktop shows: the one whose place in the layout is the desktop screen's place
// in Plasma's layout (both moved to start at 0,0); else, where Plasma tells no geometry or it matches
// none (scaled screens on Wayland), the monitor at the screen's number. Desktops of no screen get none.
KdeMatch MatchKdeDesktops(const std::vector<KdeDesktop>& desktops, const std::vector<Monitor>& monitors);
// The desktops from what KdeScreensScript prints; false when that is not the list it prints.
bool ParseKdeDesktops(const QString& printed, std::vector<KdeDesktop>* desktops);

// The Plasma script that shows `imageUri` centred at natural size (FillMode 6) on `colorHex`
// on every desktop and prints how many desktops it changed.
QString KdeApplyScript(const std::string& imageUri, const std::string& colorHex);
// The Plasma script that prints the first desktop's image wallpaper colour.
QString KdeColorScript();
// The Plasma script that prints every desktop's containment id, screen number and that screen's
// geometry as a JSON list.
QString KdeScreensScript();
// The Plasma script that shows each image on the desktop of that containment id, centred at natural
// size on `colorHex`, and prints how many desktops it changed.
QString KdeDesktopImagesScript(const std::vector<std::pair<int, std::string>>& desktopImages,
                               const std::string& colorHex);

} // namespace muralo::platform
