#pragma once

#include <QString>

namespace muralo::imaging {

enum class Rotation { Clockwise90, CounterClockwise90 };

struct RotateResult {
    bool ok = false;
    bool lossless = false;
    QString error;
};

// Turns the picture file in place, replaced atomically, as it is shown: the turn applies to the picture turned
// upright by its EXIF orientation. JPEG: lossless transform with libjpeg-turbo (the turn combined with the EXIF
// orientation, which is then reset to 1; markers copied); only where a lossless turn is impossible (a size that
// is not a whole number of blocks), decode + rotate + re-encode at quality 90, keeping every pixel and the
// markers. BMP: rotated in full and re-written as a 24-bit bitmap. PNG, TIFF and lossless WebP: decoded as stored,
// turned and written again without loss by Qt's writers (16-bit channels and palettes kept; the file is then
// stored upright), with the colour profile, the PNG texts and the PNG chunks marked safe to copy. GIF (no writer),
// lossy or animated WebP, HEIC and AVIF are refused with the reason in error, and so is a file holding what Qt's
// writers would drop: several TIFF pages, TIFF tags other than the layout's, a WebP's XMP or other chunks, an
// animated PNG, CMYK TIFF. The format is that of the content. Any other file, a damaged one (libjpeg's warnings
// included), one the user may not write and one with other names (hard links, which a new file would part) are
// left as they were with error set; the mode and extended attributes stay (AtomicFile). Any thread.
// The file's thumbnails in ThumbnailCacheRoot() are forgotten.
RotateResult RotateFile(const QString& path, Rotation rotation);

} // namespace muralo::imaging
