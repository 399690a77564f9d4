#pragma once

#include "platform/DesktopTools.h"

#include <memory>

namespace muralo::platform {

// sway's own output modes through swaymsg (the focused output, else the first active one). An output
// that lists no modes (a headless or virtual one) offers only the mode it has. nullptr when swaymsg
// is not installed.
std::unique_ptr<DisplayModes> CreateSwayDisplayModes(ToolOptions tools);

} // namespace muralo::platform
