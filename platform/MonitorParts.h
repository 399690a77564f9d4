#pragma once

#include "platform/FreshNames.h"
#include "platform/Screen.h"

#include <string>
#include <vector>

namespace muralo::platform {

// Each monitor's part of one picture that covers them all, for desktops that take a picture per
// monitor. Every part is written under fresh names of its own ("monitor-<connector>-<n>.bmp"), so a
// desktop that caches by file name reloads it and one monitor's clean-up never removes another's file.
class MonitorParts {
public:
    explicit MonitorParts(std::string dataDir) : dataDir_(std::move(dataDir)) {}

    // Crops and writes the part of every monitor (geometries in the picture's coordinates); false with
    // `error` set, and nothing left behind, when the picture cannot be read or a part not written.
    bool Publish(const std::string& pictureFile, const QImage* pixels, const std::vector<Monitor>& monitors,
                 std::string* error);
    // The file of the i-th monitor given to Publish.
    const std::string& File(std::size_t monitor) const { return parts_[monitor].file; }
    // The desktop did not take them: they go.
    void Withdraw();
    // The desktop took them: each monitor's older files go.
    void RemoveStale();

private:
    struct Part {
        FreshNames names;
        std::string file;
    };

    std::string dataDir_;
    std::vector<Part> parts_;
};

} // namespace muralo::platform
