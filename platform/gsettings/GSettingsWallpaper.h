#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"
#include "platform/Tools.h"

#include <map>
#include <string>

namespace muralo::platform {

// The GSettings desktops: GNOME, Unity and Budgie share GNOME's keys; Cinnamon and MATE have
// their own schemas.
enum class GSettingsDesktop { Gnome, Cinnamon, Mate };

// Writes the desktop's background keys with the `gsettings` tool and reads them back, because
// gsettings reports success even when nothing was stored (no session bus).
class GSettingsWallpaper : public DesktopWallpaper {
public:
    GSettingsWallpaper(GSettingsDesktop desktop, std::string dataDir, ToolOptions tools = {});

    std::string Name() const override;
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // With several monitors the picture that covers them all is shown "spanned".
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override;
    std::int64_t DesktopColor() override;

private:
    // Shows the picture with that picture-options value on the fill colour.
    ApplyResult Show(const std::string& pictureFile, std::uint32_t fillColorBGR, const std::string& placement);

    struct Write {
        std::string schema;
        std::string key;
        std::string value; // the value as stored
        bool isString;     // written as a quoted string, else as a bare word (enum, boolean)
    };

    // key -> value text of every key of the schema; false when the schema is not installed.
    bool ReadSchema(const std::string& gsettings, const std::string& schema, std::map<std::string, std::string>* keys,
                    std::string* error) const;

    GSettingsDesktop desktop_;
    FreshNames names_;
    ToolRunner tools_;
};

// GVariant text form of a string ('...' with \\ and \' escaped), as gsettings parses it.
std::string GVariantQuote(const std::string& value);
// The string a GVariant text form stands for: quoted '...' or "..." with escapes, or a bare
// word (enum nicks, booleans) as it is. False for an unterminated or malformed quote.
bool GVariantUnquote(const std::string& text, std::string* value);

} // namespace muralo::platform
