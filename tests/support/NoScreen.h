#pragma once

#include "imaging/CommandQueue.h"

namespace muralo::test {

// What a real queue needs of the program when a test only looks at the commands it keeps.
class NoScreen : public ImagingHost {
public:
    QSize ScreenSize() override { return QSize(8, 8); }
    TRect WorkArea() override { return TRect{0, 0, 8, 8}; }
    PlacementSettings Constants() override { return {}; }
    void ShowMessage(const std::string&) override {}
    void ApplyFilter(const std::string&, QImage&) override {}
    TColor RandomColor() override { return 0; }
};

} // namespace muralo::test
