#pragma once

#include "imaging/Color.h"
#include "log/OrvaneLog.h"

#include <QImage>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace muralo::test {

// Installs a real event log in a temporary folder for the life of the object and hands back
// the entries written so far.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    std::vector<std::string> Lines() const;
    int Count(const std::string& line) const;

private:
    QTemporaryDir m_dir;
    TOrvaneLog m_log;
};

// A picture filled with one colour (0x00BBGGRR).
QImage Uniform(int w, int h, TColor c);
// A picture with smooth gradients and some texture, the same for the same arguments.
QImage Photo(int w, int h, std::uint32_t seed = 1);
// Pseudo-random pixels.
QImage Noise(int w, int h, std::uint32_t seed);

enum class Colours { YCbCr, Grey, Cmyk };

struct Encoding {
    const char* name;
    int width, height;
    int h = 2, v = 2; // sampling factors of the luminance (the others are 1x1)
    Colours colours = Colours::YCbCr;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    int restartMcus = 0;
    std::vector<std::vector<std::uint8_t>> app1 = {}; // APP1 payloads (EXIF, XMP) after the start marker
};

// Encoded by libjpeg directly, to reach the sampling factors, modes and markers our own writer
// never uses.
std::vector<std::uint8_t> Encode(const QImage& image, const Encoding& e);

// A case description as a test name: letters and digits kept, every run of anything else one '_'.
std::string ParamName(const std::string& text);

TColor ColorAt(const QImage& image, int x, int y);

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data);
void WriteFile(const std::string& path, const std::string& data);

// The mean absolute difference of two pictures of the same size, per channel (0..255).
double MeanDifference(const QImage& a, const QImage& b);

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v); // little-endian
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);

// A bitmap file from raw rows (each already padded as the format wants) in file order.
struct BmpLayout {
    std::int32_t width = 0, height = 0; // negative height: top-down
    int bpp = 24;
    std::uint32_t infoSize = 40;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;   // after a 40-byte header, or inside a bigger one
    std::vector<std::uint32_t> palette; // 0x00RRGGBB
    std::vector<std::uint8_t> pixels;
};

std::vector<std::uint8_t> MakeBmp(const BmpLayout& s);

// Stored 64 x 32 in four quadrants (red, green / blue, white), each a whole number of 16 x 16
// blocks, so the corners keep their colours through the compression.
QImage Quadrants(int w = 64, int h = 32);
// The quadrant colour a pixel shows: R, G, B or W, '?' when it is none of them.
char Quadrant(const QImage& image, int x, int y);
// Top-left, top-right, bottom-left, bottom-right as shown.
std::string Corners(const QImage& image);
// An EXIF block as cameras write it: IFD0 with a Make entry pointing at its text, then the
// orientation, then the offset of the next IFD.
std::vector<std::uint8_t> ExifBlock(int orientation, bool bigEndian);

// The JPEG with the width and height of its frame header changed (empty when it has none).
std::vector<std::uint8_t> JpegWithDeclaredSize(const std::vector<std::uint8_t>& jpeg, int w, int h);
// A small picture's data under a frame header declaring side x side pixels: the data reaches its end marker long
// before the frame is complete (libjpeg would fill the rest with grey).
std::vector<std::uint8_t> EndsBeforeItsFrame(int side, bool progressive = false);
// A whole JPEG with stray bytes before its end marker: decodes, with a libjpeg warning.
std::vector<std::uint8_t> WithExtraneousBytes(int w, int h);

// One PNG chunk: its length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data);
// A PNG of one colour (all zero samples), written here so that any size and depth comes in a few kilobytes:
// bitDepth 8 or 16, colourType 2 (RGB) or 6 (RGBA).
std::vector<std::uint8_t> BlankPng(int width, int height, int bitDepth, int colourType);

} // namespace muralo::test
