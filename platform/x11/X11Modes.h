#pragma once

#include "platform/DesktopTools.h"

#include <memory>
#include <string>

namespace muralo::platform {

// XRandR on the primary output (or the first connected one), through a connection of its own for
// every call: Xlib caches the screen size per connection and would report it stale after a change.
// `displayName` "" means $DISPLAY.
std::unique_ptr<DisplayModes> CreateX11DisplayModes(std::string displayName);

} // namespace muralo::platform
