#pragma once

// The one table of picture formats the program knows: what counts as a picture by its name (the
// folder scan, picture lists, the command line, the browser, the screensaver, the Placer's "Image
// type") and by its first bytes. Which of them this system can decode is imaging's business
// (imaging/Decoders.h); the table only names the decoder and the Debian package that brings it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace muralo {

enum class PictureFormat : std::uint8_t { Unknown, Jpeg, Bmp, Png, Gif, WebP, Tiff, Heic, Avif };

struct PictureFormatInfo {
    PictureFormat format;
    std::string_view name;                      // "PNG", as messages name the format
    std::array<std::string_view, 4> extensions; // lower case with the dot; unused places are empty
    std::string_view placerValue;               // the Placer's "Image type" value
    std::string_view decoder;                   // what decodes it
    std::string_view package;                   // the Debian package that brings the decoder
};

// Every known format, JPEG and BMP first.
std::span<const PictureFormatInfo> PictureFormats();
// The row of format; Unknown has a row of its own with no extensions.
const PictureFormatInfo& InfoOf(PictureFormat format);

// ".jpg", ".bmp", ... : the part of the file name from its last dot, lower-cased in ASCII ("" when
// the name has no dot).
std::string LowerExtension(std::string_view path);
// The format whose extensions hold extension (lower case, with its dot); Unknown for any other.
PictureFormat FormatOfExtension(std::string_view extension);
// The format a file name says it holds, by its extension alone.
PictureFormat FormatOfName(std::string_view path);
// True when the name ends in a picture extension of any case; allocates nothing (the folder scan
// asks this of every file it meets).
bool IsPictureFileName(const char* name, std::size_t length);

// How many leading bytes SniffFormat looks at.
inline constexpr std::size_t kSniffBytes = 16;
// The format the first bytes of a file show, whatever its name; Unknown when none matches.
PictureFormat SniffFormat(const std::uint8_t* head, std::size_t size);
// The format the first bytes of the file at path show; Unknown when they show none, or when the file
// cannot be read (why, when given, then says why). Opened without blocking: a pipe put in a file's place
// holds nobody up.
PictureFormat SniffFile(const std::string& path, std::string* why = nullptr);
// What the first bytes show, or else what name says: a file whose header is damaged is then reported
// as the format the user expects.
inline PictureFormat ContentFormat(PictureFormat sniffed, std::string_view name) {
    return sniffed != PictureFormat::Unknown ? sniffed : FormatOfName(name);
}

} // namespace muralo
