#include "platform/MonitorParts.h"

#include "platform/DesktopWallpaper.h"

#include <QImage>
#include <set>

namespace muralo::platform {

bool MonitorParts::Publish(const std::string& pictureFile, const QImage* pixels, const std::vector<Monitor>& monitors,
                           std::string* error) {
    parts_.clear();
    const QImage picture = PictureToApply(pictureFile, pixels);
    if (picture.isNull()) {
        *error = "cannot read the picture " + pictureFile;
        return false;
    }
    std::set<std::string> stems;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        FreshNames names(dataDir_, "monitor-" + monitors[i].connector);
        // Two monitors never share names, even when their connectors differ only in characters a
        // file name does not keep.
        if (!stems.insert(names.Stem()).second) {
            names = FreshNames(dataDir_, names.Stem() + "-" + std::to_string(i + 1));
            stems.insert(names.Stem());
        }
        parts_.push_back({std::move(names), {}});
        // BMP as the composed picture itself: quick to write and read by every desktop that takes a file.
        parts_.back().file = parts_.back().names.PublishPicture(picture.copy(monitors[i].geometry), "bmp", error);
        if (parts_.back().file.empty()) {
            Withdraw();
            return false;
        }
    }
    return true;
}

void MonitorParts::Withdraw() {
    for (auto& part : parts_)
        part.names.Withdraw(part.file);
    parts_.clear();
}

void MonitorParts::RemoveStale() {
    for (auto& part : parts_)
        part.names.RemoveStale();
}

} // namespace muralo::platform
