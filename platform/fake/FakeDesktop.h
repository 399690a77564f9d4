#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace muralo::platform {

// Records every call so that the core and the shell are tested without a desktop.
class FakeDesktopWallpaper : public DesktopWallpaper {
public:
    struct ApplyCall {
        std::string pictureFile;
        bool hadPixels = false;
        QImage pixels; // a shallow copy of what was handed over, null without pixels
        std::uint32_t fillColorBGR = 0;
        std::vector<Monitor> monitors; // empty for a hand-over of one screen
    };

    std::string Name() const override { return "fake"; }
    ApplyResult Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) override {
        applyCalls.push_back({pictureFile, pixels != nullptr, pixels ? *pixels : QImage(), fillColorBGR, {}});
        return applyResult;
    }
    ApplyResult ApplyMonitors(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR,
                              const std::vector<Monitor>& monitors) override {
        applyCalls.push_back({pictureFile, pixels != nullptr, pixels ? *pixels : QImage(), fillColorBGR, monitors});
        return applyResult;
    }
    std::int64_t DesktopColor() override {
        ++desktopColorCalls;
        return desktopColor;
    }

    // What the next calls answer.
    ApplyResult applyResult{true, {}};
    std::int64_t desktopColor = 0;

    std::vector<ApplyCall> applyCalls;
    int desktopColorCalls = 0;
};

class FakeScreen : public Screen {
public:
    QSize Size() override {
        ++sizeCalls;
        return size;
    }
    QRect WorkArea() override {
        ++workAreaCalls;
        return workArea;
    }
    std::vector<Monitor> Monitors() override { return monitors.empty() ? Screen::Monitors() : monitors; }

    QSize size{1920, 1080};
    QRect workArea{0, 0, 1920, 1040};
    std::vector<Monitor> monitors; // empty: one monitor of size and workArea
    int sizeCalls = 0;
    int workAreaCalls = 0;
};

} // namespace muralo::platform
