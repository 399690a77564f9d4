#pragma once

#include "base/PictureFormats.h" // LowerExtension

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <string>

namespace muralo {

// Replaces picture with the image file at path, chosen by the extension in lower case (the table of
// base/PictureFormats.h): a JPEG name (".jpg", ".jpeg", ".jpe", ".jfif") is decoded as JPEG (any failure is
// logged as "jpeg load error" and leaves the picture empty; no exception); a BMP name (".bmp", ".dib") is read
// as a Windows bitmap (a failure throws ImageError); any other picture name is decoded by what the file holds
// (PNG, GIF's first frame, WebP, TIFF, HEIC, AVIF; codec::DecodeOtherFile), and any failure, a missing decoder
// included, throws ImageError naming the file and the format; so is a name of no picture format (no extension,
// or another one), which gives an empty picture when its first bytes show no picture format. The result is
// Format_RGB32, or Format_ARGB32 (not premultiplied) for a picture with transparent parts. Every picture comes turned
// upright as its orientation says (EXIF, or HEIF's own), so its width and height are those of the picture as shown.
void LoadImage(const std::string& path, QImage& picture);

// The same decoders for a picture in memory (the fuzz target's entry): the format is what the bytes show, or
// else what name's extension says. Every failure throws ImageError naming name. maxBytes bounds what the
// decode allocates (0: as for a wallpaper, codec::kMaxDecodeBytes).
QImage DecodePicture(const std::uint8_t* data, std::size_t size, const std::string& name, std::int64_t maxBytes = 0);

// Starts decoding the picture at path as a background task (tasks/), so that a start with a picture on its
// command line decodes it while the rest of the program starts. The LoadImage that asks for the same
// path takes the result, waiting for the decode to end, and logs and fails as it would have; a file
// changed meanwhile is decoded again. One prefetch at a time; a name of no picture format starts none.
void PrefetchImage(const std::string& path);
// Lets go of a prefetch that no LoadImage took: wait true waits for its decode to end, and for every
// decode let go of before (the program's end calls it so); false returns at once, and the decode frees
// its picture itself when it ends.
void DropPrefetchedImage(bool wait);

// The quality figure (1..100) of the JPEG that LoadImage last decoded, estimated from its
// luminance quantization table as the IJG quality that makes that table; 0 when unknown.
int LastJpegQuality();

// Writes picture as JPEG at quality 90 when the extension in lower case is ".jpg", otherwise as a
// 24-bit BMP. The file is replaced atomically (even when it is read-only); any failure, including
// an empty picture, throws ImageError and leaves the old file as it was.
// flushToDisk false skips the wait for the disk, for pictures the program makes again anyway.
void SaveImage(const std::string& path, const QImage& picture, bool flushToDisk = true);

// For previews: like LoadImage without logging, but a JPEG is decoded at the smallest M/8 scale
// that still covers atLeast (other formats come at full size). trueSize receives the file's own size,
// upright like the picture.
// Failures of either kind throw ImageError.
QImage LoadImagePreview(const std::string& path, QSize atLeast, QSize* trueSize = nullptr);

// The size the image file declares, read from its header alone (upright, as LoadImage gives the
// picture); invalid when unknown or unreadable.
QSize ReadImageSize(const std::string& path);

} // namespace muralo
