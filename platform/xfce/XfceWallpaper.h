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
    // `monitorNames` are the outputs to create settings for on a desktop that has none yet;
    // empty means Qt's screen names.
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
    // The monitors to create settings for on a desktop that has none yet.
    std::vector<std::string> NewMonitorNames() const;
    // Whether the change's calls all succeeded and read back; its files stay or go accordingly.
    ApplyResult Finish(const Change& change, const std::vector<ToolResult>& results);

    std::string dataDir_;
    FreshNames names_;
    ToolRunner tools_;
    std::vector<std::string> monitorNames_;
    std::unique_ptr<QObject> lifetime_; // the running tools and continuations end with the backend
};

} // namespace muralo::platform
