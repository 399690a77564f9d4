#include "TestSupport.h"

#include "log/Trace.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

namespace muralo::test {

TraceCapture::TraceCapture() {
    m_log.SetLogFileName(m_dir.filePath(QStringLiteral("log.txt")).toStdString());
    m_log.SetInsertTime(false);
    m_log.SetInsertDate(false);
    m_log.SetMaxSize(100000);
    m_log.SetActive(true);
    SetTraceLog(&m_log);
}

TraceCapture::~TraceCapture() {
    SetTraceLog(nullptr);
}

std::vector<std::string> TraceCapture::Lines() const {
    std::ifstream in(m_log.LogFileName());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int TraceCapture::Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : Lines())
        n += l == line ? 1 : 0;
    return n;
}

QImage Uniform(int w, int h, TColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ColorToPixel(c));
    return image;
}

QImage Photo(int w, int h, std::uint32_t seed) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-6, 6);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const int r = std::clamp(int(120 + 90 * std::sin(6.0 * fx + 2.0 * fy)) + jitter(rng), 0, 255);
            const int g = std::clamp(int(110 + 80 * std::cos(5.0 * fy - 3.0 * fx)) + jitter(rng), 0, 255);
            const int b = std::clamp(int(90 + 70 * std::sin(9.0 * fx * fy + 1.0)) + jitter(rng), 0, 255);
            line[x] = 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
        }
    }
    return image;
}

QImage Noise(int w, int h, std::uint32_t seed) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    return image;
}

TColor ColorAt(const QImage& image, int x, int y) {
    return PixelToColor(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x]);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

} // namespace muralo::test
