/*
 * Holds the one table of picture formats and answers questions from it, by extension (lowered in
 * ASCII and matched against each row's extensions) and by a file's first bytes. Row 0 is the
 * Unknown row, which PictureFormats hides and InfoOf falls back to. IsPictureFileName repeats the
 * extension lookup on a stack buffer, so a folder scan allocates nothing per file. SniffFile reads
 * at most kSniffBytes and hands them to SniffFormat, which checks signatures in a fixed order and
 * returns the first match.
 */
#include "base/PictureFormats.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace muralo {
namespace {

using namespace std::string_view_literals;

// Qt's own readers cover PNG, GIF and (through its image-format plug-ins) WebP and TIFF; JPEG and
// BMP have decoders of their own; HEIF's two codecs come through libheif.
constexpr std::array kFormats{
    PictureFormatInfo{PictureFormat::Unknown, "unknown"sv, {}, ""sv, ""sv, ""sv},
    PictureFormatInfo{PictureFormat::Jpeg,
                      "JPEG"sv,
                      {".jpg"sv, ".jpeg"sv, ".jpe"sv, ".jfif"sv},
                      "Jpeg image"sv,
                      "libjpeg-turbo"sv,
                      "libjpeg62-turbo"sv},
    PictureFormatInfo{PictureFormat::Bmp, "BMP"sv, {".bmp"sv, ".dib"sv}, "Bmp image"sv, "Muralo's own"sv, ""sv},
    PictureFormatInfo{PictureFormat::Png, "PNG"sv, {".png"sv}, "Png image"sv, "Qt"sv, "libqt6gui6"sv},
    PictureFormatInfo{PictureFormat::Gif, "GIF"sv, {".gif"sv}, "Gif image"sv, "Qt"sv, "libqt6gui6"sv},
    PictureFormatInfo{PictureFormat::WebP,
                      "WebP"sv,
                      {".webp"sv},
                      "WebP image"sv,
                      "Qt's WebP plug-in"sv,
                      "qt6-image-formats-plugins"sv},
    PictureFormatInfo{PictureFormat::Tiff,
                      "TIFF"sv,
                      {".tif"sv, ".tiff"sv},
                      "Tiff image"sv,
                      "Qt's TIFF plug-in"sv,
                      "qt6-image-formats-plugins"sv},
    PictureFormatInfo{PictureFormat::Heic,
                      "HEIC"sv,
                      {".heic"sv, ".heif"sv, ".hif"sv},
                      "Heic image"sv,
                      "libheif with libde265"sv,
                      "libheif1"sv},
    PictureFormatInfo{
        PictureFormat::Avif, "AVIF"sv, {".avif"sv}, "Avif image"sv, "libheif with dav1d or aom"sv, "libheif1"sv},
};

// No extension in the table is longer than this, dot included.
constexpr std::size_t kLongestExtension = 5;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool StartsWith(const std::uint8_t* head, std::size_t size, std::size_t at, std::string_view text) {
    return size >= at + text.size() && std::memcmp(head + at, text.data(), text.size()) == 0;
}

} // namespace

std::span<const PictureFormatInfo> PictureFormats() {
    // subspan(1) drops the Unknown row at index 0.
    return std::span(kFormats).subspan(1);
}

const PictureFormatInfo& InfoOf(PictureFormat format) {
    for (const PictureFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    // A value that matches no row falls back to the Unknown row, so the result is always a
    // reference into the static table.
    return kFormats[0];
}

std::string LowerExtension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, so "/a.b/c" has no extension; a
    // trailing dot gives ".", which matches no format.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot));
    for (char& c : ext)
        c = LowerAscii(c);
    return ext;
}

PictureFormat FormatOfExtension(std::string_view extension) {
    // Unused extension places are empty, so without this check an empty extension would match
    // them.
    if (extension.empty())
        return PictureFormat::Unknown;
    for (const PictureFormatInfo& info : PictureFormats())
        for (std::string_view e : info.extensions)
            if (e == extension)
                return info.format;
    return PictureFormat::Unknown;
}

PictureFormat FormatOfName(std::string_view path) {
    return FormatOfExtension(LowerExtension(path));
}

bool IsPictureFileName(const char* name, std::size_t length) {
    // memrchr looks only within length bytes, so name need not end with a NUL.
    const char* dot = static_cast<const char*>(::memrchr(name, '.', length));
    if (!dot)
        return false;
    const std::size_t n = std::size_t(name + length - dot);
    // A longer tail cannot be a known extension, and this check keeps the copy inside ext;
    // "x.jpeg" gives n = 5 and passes.
    if (n > kLongestExtension)
        return false;
    char ext[kLongestExtension];
    for (std::size_t i = 0; i < n; ++i)
        ext[i] = LowerAscii(dot[i]);
    return FormatOfExtension(std::string_view(ext, n)) != PictureFormat::Unknown;
}

PictureFormat SniffFormat(const std::uint8_t* head, std::size_t size) {
    // StartsWith checks size first, so a short head fails the longer signatures instead of reading
    // past size.
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return PictureFormat::Jpeg;
    if (StartsWith(head, size, 0, "BM"))
        return PictureFormat::Bmp;
    if (StartsWith(head, size, 0, "\x89PNG\r\n\x1a\n"))
        return PictureFormat::Png;
    if (StartsWith(head, size, 0, "GIF87a") || StartsWith(head, size, 0, "GIF89a"))
        return PictureFormat::Gif;
    // WebP needs both "RIFF" at 0 and "WEBP" at 8; bytes 4 to 7 are not looked at.
    if (StartsWith(head, size, 0, "RIFF") && StartsWith(head, size, 8, "WEBP"))
        return PictureFormat::WebP;
    // The sv literals keep the embedded NUL; as plain literals the string_view would stop at it
    // and compare only "II*" or "MM".
    if (StartsWith(head, size, 0, "II*\0"sv) || StartsWith(head, size, 0, "MM\0*"sv) ||
        StartsWith(head, size, 0, "II+\0"sv) || StartsWith(head, size, 0, "MM\0+"sv))
        return PictureFormat::Tiff;
    // ISO base media: a box "ftyp" whose major brand names the codec. The generic HEIF brands ("mif1")
    // may hold either codec; libheif, which decodes both, tells them apart.
    if (StartsWith(head, size, 4, "ftyp")) {
        for (std::string_view brand : {"avif"sv, "avis"sv})
            if (StartsWith(head, size, 8, brand))
                return PictureFormat::Avif;
        for (std::string_view brand : {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv})
            if (StartsWith(head, size, 8, brand))
                return PictureFormat::Heic;
    }
    return PictureFormat::Unknown;
}

PictureFormat SniffFile(const std::string& path, std::string* why) {
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why)
            *why = std::string("it cannot be read: ") + std::strerror(errno);
        return PictureFormat::Unknown;
    }
    std::uint8_t head[kSniffBytes];
    ssize_t n;
    // The read is retried only on EINTR; a short read just gives SniffFormat fewer bytes.
    do
        n = ::read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    // An empty file gives n = 0, which returns Unknown with why left unset, because it is no read
    // error.
    if (n < 0 && why)
        *why = std::string("it cannot be read: ") + std::strerror(errno);
    ::close(fd);
    return n > 0 ? SniffFormat(head, std::size_t(n)) : PictureFormat::Unknown;
}

} // namespace muralo
