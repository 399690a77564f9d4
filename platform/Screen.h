#pragma once

#include <QRect>
#include <QSize>
#include <memory>
#include <string>

namespace muralo::platform {

class Screen {
public:
    virtual ~Screen() = default;
    virtual QSize Size() = 0;     // primary screen in physical pixels; empty when there is no screen
    virtual QRect WorkArea() = 0; // the screen minus panels
};

// The X root window for "x11", Qt's primary screen for every other backend.
std::unique_ptr<Screen> CreateScreen(const std::string& backend);

} // namespace muralo::platform
