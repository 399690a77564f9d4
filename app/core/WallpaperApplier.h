#pragma once

#include "app/core/Options.h"
#include "imaging/CommandQueue.h"
#include "platform/Screen.h"

#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace muralo {

class Settings;
namespace platform {
class DesktopWallpaper;
class Screen;
} // namespace platform

// Makes one image the wallpaper: loads it, runs the command queue (placement, background colour,
// filters), writes the output picture and hands it to the desktop. It is also what the image
// code asks for the screen, the settings and messages.
class WallpaperApplier : public QObject, public ImagingHost {
    Q_OBJECT
public:
    WallpaperApplier(Settings& settings, std::string installPath, platform::DesktopWallpaper* desktop,
                     platform::Screen* screen, std::function<std::uint32_t()> random);
    ~WallpaperApplier() override;

    // What the other monitors show when each monitor shows a picture of its own: the pictures they
    // show now (kept), or new ones from the pool (drawn; what a change of the schedule does).
    enum class OtherMonitors { Keep, Draw };

    // Starts making `path` the wallpaper and returns at once: false when it is refused right away (no such
    // file; LastError says why). The change itself runs as a pipeline (decode on a worker, the plug-ins on
    // this thread, the queue, placement and the output file on a worker, then the desktop's hand-over) and
    // ends with one changeFinished. A request made while a change runs waits for it; a newer one replaces
    // the one waiting, which finishes as superseded. With several monitors, `path` is the primary
    // monitor's picture.
    bool SetWallpaper(const std::string& path, TWallpaperStyle style, bool AddToHistory,
                      OtherMonitors others = OtherMonitors::Keep);
    // The style menu's choice (a style item's name): remembered, and the wallpaper shown now, if any, is laid
    // out again with it.
    void ChangeStyle(const std::string& name);
    // A change runs or waits.
    bool Busy() const;
    void PrepareWallpaper(const std::string& path, TWallpaperStyle style);
    TWallpaperStyle GetSettedStyle();
    TColor GetSettedColor(const QImage& picture);
    std::int64_t GetDesktopColor();
    std::string GetCurrentWallpaper();
    std::string OutputFile() const { return m_installPath + "Wallpaper.bmp"; }
    const std::string& LastError() const { return m_lastError; }

    TCommandQueue* Queue() { return m_queue.get(); }

    // Runs the loaded filter of that name on the picture (false when none matches); the extension
    // host provides it. Until one is set, filter commands do nothing.
    using FilterRunner = std::function<bool(const std::string& name, QImage& picture)>;
    void SetFilterRunner(FilterRunner runner) { m_filterRunner = std::move(runner); }
    // Shows the picture as loaded to the plug-ins, which may queue commands of their own; the host's
    // commands come after theirs.
    using PluginRunner = std::function<void(QImage& picture, TCommandQueue& queue, const std::string& path)>;
    void SetPluginRunner(PluginRunner runner) { m_pluginRunner = std::move(runner); }
    // A filter for the next preparations only, queued after every other command (empty: none). The
    // caller clears it again once its one wallpaper is set.
    void SetPendingFilter(std::string name) { m_pendingFilter = std::move(name); }
    // Draws a picture from the pool for a monitor other than the primary one ("" when the pool is
    // empty); the core provides it.
    using PoolDraw = std::function<std::string()>;
    void SetPoolDraw(PoolDraw draw) { m_poolDraw = std::move(draw); }
    const std::string& PendingFilter() const { return m_pendingFilter; }

    // ImagingHost
    QSize ScreenSize() override;
    TRect WorkArea() override;
    PlacementSettings Constants() override;
    void ShowMessage(const std::string& text) override;
    void ApplyFilter(const std::string& name, QImage& picture) override;
    TColor RandomColor() override;

    // How one change ended.
    struct Outcome {
        std::string path;
        bool shown = false;      // the desktop shows it now
        bool superseded = false; // a newer request took its place before it began
        std::string error;       // why it was not shown (or shown undecoded); "" when all went well
    };

Q_SIGNALS:
    // One per accepted SetWallpaper, in the order they were asked for.
    void changeFinished(const muralo::WallpaperApplier::Outcome& outcome);
    // No change runs or waits any more.
    void idle();
    // The desktop shows `path` now.
    void wallpaperSet(const std::string& path, bool addToHistory);
    // A message for the user.
    void message(const std::string& text);

private:
    void RunPendingWallpaper();
    bool Fail(const std::string& error);
    // Loads the picture, lays its transparent parts on the background colour, lets the plug-ins see it
    // and queues the host's commands; m_preparedColor is the colour chosen.
    QImage LoadAndQueue(const std::string& path, TWallpaperStyle style);
    // The wallpaper for each monitor, composed into one picture covering them all.
    QImage PrepareMonitors(const std::string& path, TWallpaperStyle style,
                           const std::vector<platform::Monitor>& monitors, bool sameEverywhere);
    std::string PictureForMonitor(const platform::Monitor& monitor, const std::string& primary);
    // What the composed picture covers: the screen where it holds every monitor, else the rectangle around them.
    static QRect DesktopRect(const std::vector<platform::Monitor>& monitors, QSize screenSize);
    // The monitors moved so the desktop's top-left corner is at 0,0, as in the composed picture.
    static std::vector<platform::Monitor> InPicture(const std::vector<platform::Monitor>& monitors,
                                                    const QRect& desktop);
    void RememberMonitorPictures();

    // While a picture is laid out for one monitor, the screen the image code sees is that monitor:
    // its size, and its work area relative to its top-left corner.
    struct Target {
        QSize size;
        QRect workArea;
    };
    std::optional<Target> m_target;
    // Ends a layout for one monitor however the preparation ends.
    struct ResetTarget {
        explicit ResetTarget(std::optional<Target>& t) : target(t) {}
        ResetTarget(const ResetTarget&) = delete;
        ResetTarget& operator=(const ResetTarget&) = delete;
        ~ResetTarget() { target.reset(); }
        std::optional<Target>& target;
    };

    Settings& m_settings;
    std::string m_installPath;
    platform::DesktopWallpaper* m_desktop;
    platform::Screen* m_screen;
    std::function<std::uint32_t()> m_random;
    std::unique_ptr<TCommandQueue> m_queue;
    FilterRunner m_filterRunner;
    PluginRunner m_pluginRunner;
    std::string m_pendingFilter;
    PoolDraw m_poolDraw;
    OtherMonitors m_others = OtherMonitors::Keep;
    // The monitors of the picture being handed over, in its coordinates; empty for one screen.
    std::vector<platform::Monitor> m_preparedMonitors;
    std::vector<std::string> m_monitorPictures; // what each of them shows, when each shows its own

    // One preparation at a time: a wallpaper asked for meanwhile (from a nested message
    // loop) waits and runs once the current one has ended; a newer request replaces it.
    bool m_preparing = false;
    struct PendingWallpaper {
        std::string path;
        TWallpaperStyle style;
        bool addToHistory;
        OtherMonitors others;
    };
    std::optional<PendingWallpaper> m_pending;

    QImage m_prepared;          // the finished picture, handed to the desktop with the file
    TColor m_preparedColor = 0; // the background colour it was laid out on
    bool m_undecodable = false; // the image loaded as an empty picture
    std::future<void> m_saving; // the output file being written while the desktop takes the pixels
    bool m_applyFailureShown = false;
    std::string m_lastError;
};

} // namespace muralo
