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

TColor ColorAt(const QImage& image, int x, int y);

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data);
void WriteFile(const std::string& path, const std::string& data);

} // namespace muralo::test
