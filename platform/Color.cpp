/*
 * Converts colours between the program's 0x00BBGGRR integers and text or channel fractions.
 * ParseColorText trims the text and picks a form: "#" text goes to ParseHex, which cuts the 8- and
 * 12-digit forms down to 6 digits, and comma lists are checked channel by channel. Every path
 * builds its result through FromRgb, and -1 stands for any text that is refused.
 */
#include "platform/Color.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>

namespace muralo::platform {

namespace {

// Red goes in the low byte: FromRgb(0x12, 0x34, 0x56) gives 0x563412.
std::uint32_t FromRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | (green << 8) | (blue << 16);
}

std::int64_t ParseHex(const QString& digits) {
    // The leading alpha pair is dropped: "80ff0000" becomes "ff0000". With 12 digits,
    // "ffff8000abcd" keeps "ff", "80" and "ab".
    if (digits.size() == 8) // #aarrggbb
        return ParseHex(digits.mid(2));
    if (digits.size() == 12) // 16 bits per channel; keep the high byte
        return ParseHex(digits.mid(0, 2) + digits.mid(4, 2) + digits.mid(8, 2));
    if (digits.size() != 6 && digits.size() != 3)
        return -1;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return -1;
    if (digits.size() == 6)
        return FromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    // Each nibble times 17 widens it to a full byte: "f80" gives red 255, green 136 and blue 0.
    return FromRgb(((value >> 8) & 0xf) * 17, ((value >> 4) & 0xf) * 17, (value & 0xf) * 17);
}

} // namespace

std::string ColorToHex(std::uint32_t colorBGR) {
    char text[8];
    // Each channel is masked to 0..255, so "#" and six digits plus the terminator always fit the 8
    // bytes.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colorBGR & 0xff, (colorBGR >> 8) & 0xff, (colorBGR >> 16) & 0xff);
    return text;
}

std::int64_t ParseColorText(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.startsWith(QLatin1Char('#')))
        return ParseHex(trimmed.mid(1));
    const QStringList parts = trimmed.split(QLatin1Char(','));
    // A fourth part (alpha) is allowed but is never read or checked.
    if (parts.size() != 3 && parts.size() != 4)
        return -1;
    std::uint32_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return -1;
        channels[i] = static_cast<std::uint32_t>(value);
    }
    return FromRgb(channels[0], channels[1], channels[2]);
}

std::uint32_t ColorFromFractions(double red, double green, double blue) {
    auto channel = [](double fraction) {
        if (!(fraction > 0.0)) // also NaN
            return 0u;
        if (fraction >= 1.0)
            return 255u;
        // 0.5 times 255 is 127.5, which lround turns into 128.
        return static_cast<std::uint32_t>(std::lround(fraction * 255.0));
    };
    return FromRgb(channel(red), channel(green), channel(blue));
}

} // namespace muralo::platform
