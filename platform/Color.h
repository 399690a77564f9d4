#pragma once

#include <cstdint>
#include <string>

namespace muralo::platform {

// "#rrggbb" for a colour in the program's 0x00BBGGRR form.
std::string ColorToHex(std::uint32_t colorBGR);

// 0x00BBGGRR from "#rrggbb", "#rgb" or "r,g,b[,a]" (0..255 each); -1 when the text is none of these.
std::int64_t ParseColorText(const std::string& text);

// 0x00BBGGRR from three channel fractions 0..1, as desktops that keep colours as doubles store them.
std::uint32_t ColorFromFractions(double red, double green, double blue);

} // namespace muralo::platform
