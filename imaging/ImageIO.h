#pragma once

#include "base/PictureFormats.h" // LowerExtension

#include <QImage>
#include <QSize>
#include <string>

namespace muralo {

// Replaces picture with the image file at path, chosen by the extension in lower case:
// ".jpg" is decoded as JPEG (any failure is logged as "jpeg load error" and leaves the picture
// empty; no exception); ".bmp" is read as a Windows bitmap (a failure throws ImageError); any
// other extension gives an empty picture. The result is Format_RGB32. A JPEG comes turned upright
// as its EXIF orientation says, so its width and height are those of the picture as shown.
void LoadImage(const std::string& path, QImage& picture);

// The quality figure (1..100) of the JPEG that LoadImage last decoded, estimated from its
// luminance quantization table as the IJG quality that makes that table; 0 when unknown.
int LastJpegQuality();

// Writes picture as JPEG at quality 90 when the extension in lower case is ".jpg", otherwise as a
// 24-bit BMP. The file is replaced atomically (even when it is read-only); any failure, including
// an empty picture, throws ImageError and leaves the old file as it was.
// flushToDisk false skips the wait for the disk, for pictures the program makes again anyway.
void SaveImage(const std::string& path, const QImage& picture, bool flushToDisk = true);

// For previews: like LoadImage without logging, but a JPEG is decoded at the smallest M/8 scale
// that still covers atLeast (BMPs come at full size). trueSize receives the file's own size,
// upright like the picture.
// Failures of either kind throw ImageError.
QImage LoadImagePreview(const std::string& path, QSize atLeast, QSize* trueSize = nullptr);

// The size the image file declares, read from its header alone (upright, as LoadImage gives the
// picture); invalid when unknown or unreadable.
QSize ReadImageSize(const std::string& path);

} // namespace muralo
