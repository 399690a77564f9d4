#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"
#include "platform/Tools.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace muralo::platform {

class SwayReloadWatcher;

// sway and other wlroots compositors: a swaybg process of our own draws the background layer
// and lives on after the program ends. Each change starts a new one and ends the previous one
// only once the new one is up, so a failed start leaves the old wallpaper in place.
//
// On sway (its IPC socket given) the background is sway's own `output ... bg`: sway runs its own
// swaybg for its configuration's background, drawn above one of ours, and replaces it with ours on
// this command. Several monitors get each its own part of the picture, by connector name. After a
// `swaymsg reload` sway draws its configuration's background again, so the command runs once more.
class SwaybgWallpaper : public DesktopWallpaper {
public:
    // swaybg gives no sign that it has drawn. One that cannot reach the compositor or read the
    // picture ends within milliseconds; one still running after this wait is taken as up.
    static constexpr std::chrono::milliseconds kDefaultStartWait{300};

    // `runtimeDir` "" means the private runtime folder; it keeps the running swaybg's identity
    // and the error output of the last one started.
    SwaybgWallpaper(std::string dataDir, ToolOptions tools = {}, std::string runtimeDir = {},
                    std::chrono::milliseconds startWait = kDefaultStartWait, std::string swaySocket = {});
    ~SwaybgWallpaper() override;

    std::string Name() const override { return "wlroots"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override;
    // The pictures are made on a worker; sway's IPC is driven by the socket's signals, swaybg's start is
    // looked at by a timer.
    void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) override;
    // The compositor keeps no colour setting of its own.
    std::int64_t DesktopColor() override { return 0; }

    std::string PidFile() const;

    struct SwayChange;
    struct SwaybgStart;

private:
    std::string RuntimeFolder() const;
    // Whether sway's IPC takes a part per monitor: several monitors, each with its connector's name.
    bool PerMonitor(const std::vector<Monitor>& monitors) const;
    // The picture shown, one per output ("*" for all of them) through sway's IPC, once sway answered
    // (`error` "" when it took the command).
    ApplyResult FinishThroughSway(SwayChange change, const std::string& error);
    // Starts swaybg on the published picture; false with `error` set when it could not be started.
    bool StartSwaybg(const std::string& swaybg, const std::string& fresh, std::uint32_t fillColorBGR,
                     SwaybgStart* start, std::string* error);
    // Once swaybg stayed `up` for the start wait, or ended before.
    ApplyResult FinishSwaybg(const SwaybgStart& start, bool up);
    // Ends the swaybg an earlier run of ours started, which would otherwise stay above sway's.
    void EndOwnSwaybg();

    std::string dataDir_;
    FreshNames names_;
    std::string swaySocket_;
    std::unique_ptr<SwayReloadWatcher> reloads_;
    ToolRunner tools_;
    std::string runtimeDir_;
    std::chrono::milliseconds startWait_;
    std::unique_ptr<QObject> lifetime_; // sway's answers and swaybg's start checks end with the backend
};

// The start time of process `pid` in clock ticks since boot, 0 when there is no such process;
// together with the pid it names one process even after pids are reused.
unsigned long long ProcessStartTime(long long pid);

} // namespace muralo::platform
