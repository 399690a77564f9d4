#pragma once

// The picture decoders and encoders behind ImageIO, reachable on their own for the fuzz targets
// and benchmarks. Nothing here logs; ImageIO does.

#include "base/PictureFormats.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace muralo {

class AtomicFile;

namespace codec {

// Declared sizes beyond these are refused before anything is allocated: no side above the
// raster painter's 32767 and at most 256 megapixels (1 GiB of 32-bit pixels).
inline constexpr std::int64_t kMaxSide = 32767;
inline constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;
// What one decode may allocate: the picture and the decoder's working memory (a progressive JPEG holds every
// coefficient of the picture). Callers that decode many at once (thumbnails) pass less.
inline constexpr std::int64_t kMaxDecodeBytes = std::int64_t(1) << 30;

// A text such as "1024x768" naming a size that is refused, or "" for an acceptable one.
std::string CheckDimensions(std::int64_t width, std::int64_t height, std::int64_t maxPixels = kMaxPixels);

// ---- BMP ----
// Uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or top-down, with bit-field masks
// for 16 and 32 bits. Every error throws ImageError naming `name`.
QImage ReadBmpFile(const std::string& path);
QImage ReadBmpMemory(const std::uint8_t* data, std::size_t size, const std::string& name);
// Invalid QSize when the header is not usable. bitsPerPixel receives the depth as stored: 1, 4, 8, 15 (16-bit
// 5-5-5), 16 (5-6-5 or other masks), 24 or 32.
QSize ReadBmpSize(const std::string& path, int* bitsPerPixel = nullptr);
// Writes a 24-bit bottom-up BMP, one row at a time.
void WriteBmp(AtomicFile& file, const QImage& picture);

// ---- JPEG ----
struct JpegResult {
    QImage image;        // Format_RGB32, turned upright as its EXIF orientation says
    int quality = 0;     // IJG quality the luminance table was most likely made with, 0 when unknown
    QSize trueSize;      // the picture's own size, before any DCT scaling, upright
    int orientation = 1; // the EXIF orientation that was applied (1 when none or unreadable)
    std::string error;   // why decoding failed
    int components = 0;  // colour components in the file: 1 grey, 3 YCbCr or RGB, 4 CMYK or YCCK
    int warnings = 0;    // libjpeg's warnings (damaged data it decoded anyway)
};
// Decodes straight into 32-bit pixels, then turns the picture as its EXIF orientation says. A valid
// atLeast (upright) lets libjpeg scale down by M/8 in the DCT while the result still covers atLeast.
// Returns false with result.error on any failure.
// A full-size decode of a single-scan file of kJpegBandsMinPixels or more runs as two bands on two
// threads, with the same pixels, quality figure and errors as one thread would give.
// Data that ends before the picture does (cut short, or an end marker in the middle of it) is an error, as the
// rest would only be grey filler. maxBytes bounds the picture and libjpeg's working memory.
bool DecodeJpegFile(const std::string& path, QSize atLeast, JpegResult& result,
                    std::int64_t maxBytes = kMaxDecodeBytes);
// maxPixels lowers the area limit (the fuzz target keeps its memory small with it).
bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QSize atLeast, JpegResult& result,
                      std::int64_t maxPixels = kMaxPixels);

inline constexpr std::int64_t kJpegBandsMinPixels = 2'000'000;
inline constexpr int kJpegAutoSplit = -1;
// A full-size decode whose lower band starts at splitRow, moved up to a multiple of the decoder's
// row group (16 for 4:2:0); 0 or a split that leaves a band empty means one band on this thread,
// kJpegAutoSplit chooses as DecodeJpegMemory does. Multi-scan files (progressive ones) always use
// one band. usedSplit receives the lower band's first row, 0 when there was one band.
bool DecodeJpegMemoryInBands(const std::uint8_t* data, std::size_t size, int splitRow, JpegResult& result,
                             int* usedSplit = nullptr);
QSize ReadJpegSize(const std::string& path); // upright, as the picture is shown
// A marker segment to write after the start of the picture (an APPn or COM code and its payload).
struct JpegMarker {
    int code = 0;
    std::vector<std::uint8_t> data;
};
// Throws ImageError. markers are written as given, except that a JFIF APP0 among them replaces ours.
void WriteJpeg(AtomicFile& file, const QImage& picture, int quality, const std::vector<JpegMarker>& markers = {});

// The quality 1..100 whose standard IJG luminance table is nearest to table (64 entries in
// natural order): exact for files written by libjpeg, the nearest match for others.
int EstimateJpegQuality(const std::uint16_t* table);

// ---- EXIF orientation ----
// The orientation (1..8, as TIFF tag 0x0112 numbers them) in the payload of an APP1 segment that
// starts with "Exif\0\0". Anything else, and any block that is cut short, points outside itself or
// names an unknown byte order, gives 1 (as stored).
int ExifOrientation(const std::uint8_t* data, std::size_t size);
// Rewrites the orientation tag of such a payload in place; false (and nothing changed) when it has none that
// ExifOrientation would read, or value is outside 1..8.
bool SetExifOrientation(std::uint8_t* data, std::size_t size, int value);
// The size a picture stored as size has once turned upright (5..8 swap the sides).
QSize OrientedSize(QSize size, int orientation);
// The stored picture turned upright in one pass; orientation 1 or out of range returns it unchanged.
// A null image means there was no memory for the turned copy.
QImage ApplyExifOrientation(const QImage& picture, int orientation);

// ---- PNG, GIF, WebP, TIFF (Qt's readers) and HEIC, AVIF (libheif) ----
// The name Qt's readers and writers know format by ("png", "gif", "webp", "tiff"); nullptr for the others.
const char* QtFormatOf(PictureFormat format);
// Decodes a picture of one of these formats, turned upright (TIFF's orientation through Qt, PNG's eXIf and
// WebP's EXIF chunk read here, HEIF's irot and imir by libheif); a GIF gives its first frame. The declared size is
// checked against the limits, with four bytes a pixel within maxBytes, before anything is decoded. The result is
// as ToDecodedFormat makes it. Every failure, a missing decoder included, throws ImageError naming the file (name)
// and the format. bitDepth receives the bits a pixel as stored (24 for 8-bit RGB, 32 with alpha, 48 for 16-bit
// RGB, 8 for grey or a palette).
QImage DecodeOtherFile(PictureFormat format, const std::string& path, std::int64_t maxBytes = kMaxDecodeBytes,
                       int* bitDepth = nullptr);
QImage DecodeOtherMemory(PictureFormat format, const std::uint8_t* data, std::size_t size, const std::string& name,
                         std::int64_t maxBytes = kMaxDecodeBytes, int* bitDepth = nullptr);
// The same for a picture shown smaller: a PNG is decoded row by row straight into the smallest size that still
// covers fit (upright), the others whole. trueSize receives the picture's own size, upright.
QImage DecodeOtherFileToFit(PictureFormat format, const std::string& path, QSize fit, std::int64_t maxBytes,
                            int* bitDepth, QSize* trueSize);
// Every decode counts what it holds at its peak before the reader allocates anything, and refuses one above
// maxBytes: the reader's picture in its own format (16 bits a channel: 8 bytes a pixel), its working memory (a
// lossless or animated WebP, a TIFF strip, the GIF screen), the upright copy and the converted one.

// A PNG, GIF, WebP or TIFF picture turned upright in the pixel format Qt's reader gives (16 bits a channel, a
// palette, grey and alpha kept), for writing it again without loss; the same checks and errors.
QImage DecodeQtMemoryAsStored(PictureFormat format, const std::uint8_t* data, std::size_t size, const std::string& name,
                              std::int64_t maxBytes = kMaxDecodeBytes);
// How a WebP file's picture is stored, from the first chunk that says so; the device's position stays.
enum class WebPKind { Lossless, Lossy, LossyWithAlpha, Animated, Unknown };
WebPKind WebPKindOf(QIODevice& device);
// The size such a file declares, upright; invalid when unknown or unreadable.
QSize ReadOtherSize(PictureFormat format, const std::string& path);
// Format_RGB32 for an opaque picture, Format_ARGB32 (not premultiplied) for one with any pixel that is not fully
// opaque; a null image stays null.
QImage ToDecodedFormat(QImage image);

} // namespace codec
} // namespace muralo
