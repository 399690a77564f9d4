#pragma once

#include "imaging/Color.h"
#include "log/OrvaneLog.h"

#include <QImage>
#include <QTemporaryDir>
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

} // namespace muralo::test
