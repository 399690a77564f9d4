#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/FreshNames.h"
#include "platform/Tools.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

namespace muralo::platform {

// XFCE's xfdesktop: the backdrop properties of channel xfce4-desktop, through xfconf-query.
class XfceWallpaper : public DesktopWallpaper {
public:
    // `monitorNames` are the outputs whose workspaces get the picture besides those xfdesktop has
    // settings for; empty means Qt's screen names. A workspace folder xfdesktop makes after a change
    // (xfconf's PropertyChanged on the session bus of the tools) gets the picture of its monitor too.
    XfceWallpaper(std::string dataDir, ToolOptions tools = {}, std::vector<std::string> monitorNames = {});
    ~XfceWallpaper() override;

    std::string Name() const override { return "xfce"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override;
    // Each monitor's part on every workspace of that monitor (monitor<connector>/workspace<N>).
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override;
    // The same with xfconf-query driven by its signals; the pictures are written on a worker.
    void ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) override;
    std::int64_t DesktopColor() override;

    struct Change;

private:
    struct Following;

    // The monitors to create settings for, besides those xfdesktop has settings for.
    std::vector<std::string> NewMonitorNames() const;
    // Publishes the pictures on a worker, then writes and reads back the backdrops.
    void PrepareAndWrite(const std::string& tool, const ApplyRequest& request, const std::vector<std::string>& folders,
                         int workspaces, QObject* context, const ApplyDone& done);
    // Whether the change's calls all succeeded and read back; its files stay or go accordingly.
    ApplyResult Finish(const Change& change, const std::vector<ToolResult>& results);
    // After a change: what each monitor shows, for the workspace folders xfdesktop makes later.
    void Remember(const Change& change);
    // Follows xfconf's changes from now on (once).
    void Subscribe();
    // A folder xfconf changed a property of: a new one gets the picture, a moment later.
    void Made(const std::string& folder);
    void WritePending();

    std::string dataDir_;
    FreshNames names_;
    ToolRunner tools_;
    std::vector<std::string> monitorNames_;
    std::unique_ptr<QObject> lifetime_; // the running tools and continuations end with the backend
    std::unique_ptr<Following> following_;
};

} // namespace muralo::platform
