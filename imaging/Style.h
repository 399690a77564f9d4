#pragma once

#include <cstdint>

namespace muralo {

// How a picture is laid out on the desktop. The numbers are shared by the settings, the image
// commands (the low byte of a placement command's value) and the modules; RenderPlacement draws
// any other number as Center.
enum TWallpaperStyle : std::uint8_t { wsCenter = 0, wsTile = 1, wsStretch = 2, wsAuto = 3 };

} // namespace muralo
