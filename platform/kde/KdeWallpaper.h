#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"

#include <QDBusConnection>
#include <string>

namespace muralo::platform {

// KDE Plasma 5.7+ and 6: plasmashell's scripting interface sets the image wallpaper plugin of
// every desktop containment.
class KdeWallpaper : public DesktopWallpaper {
public:
    explicit KdeWallpaper(std::string dataDir, QDBusConnection bus = QDBusConnection::sessionBus());

    std::string Name() const override { return "kde"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    std::int64_t DesktopColor() override;

private:
    // The script's printed output, or false with `error` set.
    bool Evaluate(const QString& script, QString* output, std::string* error);

    FreshNames names_;
    QDBusConnection bus_;
};

// The Plasma script that shows `imageUri` centred at natural size (FillMode 6) on `colorHex`
// on every desktop and prints how many desktops it changed.
QString KdeApplyScript(const std::string& imageUri, const std::string& colorHex);
// The Plasma script that prints the first desktop's image wallpaper colour.
QString KdeColorScript();

} // namespace muralo::platform
