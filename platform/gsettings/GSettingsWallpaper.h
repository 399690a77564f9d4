#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"

#include <QObject>
#include <memory>
#include <string>

namespace muralo::platform {

// The GSettings desktops: GNOME, Unity and Budgie share GNOME's keys; Cinnamon and MATE have
// their own schemas.
enum class GSettingsDesktop { Gnome, Cinnamon, Mate };

// Where the keys live: the desktop's own settings (dconf, as GLib picks from the environment), or a key
// file and schemas of one's own (tests, and machines without the desktop's schemas installed).
struct GSettingsStore {
    std::string keyFile;   // "": the desktop's settings
    std::string schemaDir; // compiled schemas looked up before the installed ones; "": only those
};

// Writes the desktop's background keys through GLib's GSettings in this process, all at once, and reads
// them back once the settings service answered, because a write without a session bus is only kept in
// memory and dropped.
class GSettingsWallpaper : public DesktopWallpaper {
public:
    GSettingsWallpaper(GSettingsDesktop desktop, std::string dataDir, GSettingsStore store = {});
    ~GSettingsWallpaper() override;

    std::string Name() const override;
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // With several monitors the picture that covers them all is shown "spanned".
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override;
    // The keys are written on the calling thread (the settings service is told without waiting); a worker
    // waits for its answer; the keys are read back on `context`'s thread.
    void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) override;
    // Safe from any thread: each call reads through settings of its own.
    std::int64_t DesktopColor() override;

private:
    class Keys;
    struct Change;

    // Writes every key of the change at once; null with `error` set when nothing was written.
    std::shared_ptr<Change> Write(const std::string& pictureFile, std::uint32_t fillColorBGR,
                                  const std::string& placement, std::string* error);
    // Once the writes were answered: whether every key holds what was written.
    ApplyResult Check(const Change& change);

    GSettingsDesktop desktop_;
    FreshNames names_;
    std::shared_ptr<Keys> keys_;
    std::unique_ptr<QObject> lifetime_; // continuations end with the backend
};

// GVariant text form of a string ('...' with \\ and \' escaped), as gsettings parses it.
std::string GVariantQuote(const std::string& value);
// The string a GVariant text form stands for: quoted '...' or "..." with escapes, or a bare
// word (enum nicks, booleans) as it is. False for an unterminated or malformed quote.
bool GVariantUnquote(const std::string& text, std::string* value);

} // namespace muralo::platform
