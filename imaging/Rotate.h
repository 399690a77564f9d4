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
// stored upright). GIF (no writer), lossy or animated WebP, HEIC and AVIF are refused with the reason in error. The
// format is that of the content. Any other file, a damaged one (libjpeg's warnings included), and one the user may
// not write are left as they were with error set; the mode stays. Any thread.
// The file's thumbnails in ThumbnailCacheRoot() are forgotten.
RotateResult RotateFile(const QString& path, Rotation rotation);

} // namespace muralo::imaging
