#pragma once

#include "app/core/Options.h"
#include "imaging/CommandQueue.h"
#include "platform/Screen.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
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

// Where a change is asked for from, which decides what becomes of it while it waits and when its picture cannot be
// decoded.
struct ChangeOrigin {
    // A picture a command line asked for keeps its place while it waits: a newer request waits behind it instead
    // of replacing it, so a second start is never told "done" for a picture that was not shown.
    bool keepsItsPlace = false;
    // The pool the picture was drawn from: a picture that cannot be decoded is logged, handed to passedOver (when
    // given) and passed over for the one this draws ("" when there is none), at most WallpaperApplier::kMaxDraws
    // pictures in all. Without it the picture was asked for by name: the change fails and the user is told.
    std::function<std::string()> drawAnother;
    std::function<void(const std::string& undecodable)> passedOver;
};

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

    // How one change ended.
    struct Outcome {
        std::string path;
        bool shown = false;      // the desktop shows it now
        bool superseded = false; // a newer request took its place before it began
        std::string error;       // why it was not shown; "" when all went well
    };
    using Done = std::function<void(const Outcome&)>;

    using Origin = ChangeOrigin;
    // The most pictures one change of a pool tries.
    static constexpr int kMaxDraws = 10;

    // Starts making `path` the wallpaper and returns at once: false when it is refused right away (no such
    // file; LastError says why). The change itself runs as a pipeline (decode on a worker, the plug-ins on
    // this thread, the queue, placement and the output file on a worker, then the desktop's hand-over) and
    // ends with one changeFinished. A request made while a change runs waits for it; a newer one replaces
    // the ones waiting, which finish as superseded, except those that keep their place (Origin). With
    // several monitors, `path` is the primary monitor's picture. `done`, when given, runs just after this
    // request's changeFinished.
    bool SetWallpaper(const std::string& path, TWallpaperStyle style, bool AddToHistory,
                      OtherMonitors others = OtherMonitors::Keep, Done done = {}, Origin origin = {});
    // The style menu's choice (a style item's name): remembered, and the wallpaper shown now, if any, is laid
    // out again with it.
    void ChangeStyle(const std::string& name);
    // A change runs or waits.
    bool Busy() const;
    // The program's end, after its event loop: the change running is cancelled where it waits for this
    // thread, the one waiting is dropped, and the worker is waited for, so that nothing it uses (the
    // filters, the desktop) goes away under it. Changes asked for later are refused.
    void WaitAtExit();
    TWallpaperStyle GetSettedStyle();
    TColor GetSettedColor(const QImage& picture);
    std::int64_t GetDesktopColor();
    std::string GetCurrentWallpaper();
    std::string OutputFile() const { return m_installPath + "Wallpaper.bmp"; }
    const std::string& LastError() const { return m_lastError; }

    TCommandQueue* Queue() { return m_queue.get(); }

    // Runs the loaded filter of that name on the picture (false when none matches); the extension
    // host provides it. Until one is set, filter commands do nothing. Called on a worker thread.
    using FilterRunner = std::function<bool(const std::string& name, QImage& picture)>;
    void SetFilterRunner(FilterRunner runner) { m_filterRunner = std::move(runner); }
    // Shows the picture as loaded to the plug-ins, which may queue commands of their own; the host's
    // commands come after theirs. Always called on the applier's (the GUI) thread.
    using PluginRunner = std::function<void(QImage& picture, TCommandQueue& queue, const std::string& path)>;
    void SetPluginRunner(PluginRunner runner) { m_pluginRunner = std::move(runner); }
    // A filter for the changes asked for from now on, queued after every other command (empty: none). The
    // caller clears it again once it has asked for its one wallpaper.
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
    struct Request {
        std::string path;
        TWallpaperStyle style;
        bool addToHistory;
        OtherMonitors others;
        Done done;
        std::string filter; // the pending filter when it was asked for
        Origin origin;
        int draws = 1; // pictures tried for it so far, the one in `path` included
    };
    // One change on its way through the pipeline: the request, what was read on the GUI thread for the
    // worker (the worker reads nothing the GUI thread may change meanwhile), and what the worker made.
    struct Job;
    // Where the worker waits for the plug-ins to have seen the picture on the GUI thread.
    struct PluginHop;

    void Start(Request request);
    // Back on this thread after the preparation: a pool's picture that could not be decoded gives way to the
    // pool's next one (true); otherwise the change goes on to its end.
    bool DrawAnother(const std::shared_ptr<Job>& job);
    std::shared_ptr<Job> Snapshot(Request request);
    // The worker's part: load, plug-ins (on the GUI thread), queue, placement, the output file.
    void Prepare(Job& job);
    // Back on the GUI thread: the desktop's hand-over, then the end.
    void HandOver(const std::shared_ptr<Job>& job);
    void Finish(const std::shared_ptr<Job>& job);
    void RunPlugins(QImage& picture, const std::string& path);
    // Loads the picture, lays its transparent parts on the background colour, lets the plug-ins see it
    // and queues the host's commands; the job's colour is the colour chosen.
    QImage LoadAndQueue(const std::string& path, TWallpaperStyle style);
    // The wallpaper for each monitor, composed into one picture covering them all.
    QImage PrepareMonitors(const std::string& path, TWallpaperStyle style, bool sameEverywhere);
    // What the composed picture covers: the screen where it holds every monitor, else the rectangle around them.
    static QRect DesktopRect(const std::vector<platform::Monitor>& monitors, QSize screenSize);
    // The monitors moved so the desktop's top-left corner is at 0,0, as in the composed picture.
    static std::vector<platform::Monitor> InPicture(const std::vector<platform::Monitor>& monitors,
                                                    const QRect& desktop);
    void RememberMonitorPictures(const Job& job);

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

    // One change at a time: the one running (its job is the worker's until it comes back) and those asked for
    // meanwhile, in order: the ones that keep their place, then at most one newest other.
    std::shared_ptr<Job> m_job;
    std::deque<Request> m_waiting;
    std::shared_ptr<PluginHop> m_hop;
    QFuture<void> m_worker;
    QFuture<std::string> m_saving; // the output file, written alongside a hand-over of the pixels
    bool m_atExit = false;
    bool m_applyFailureShown = false;
    std::string m_lastError;
};

} // namespace muralo
