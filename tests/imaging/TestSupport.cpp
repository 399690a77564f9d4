#include "TestSupport.h"

#include "log/Trace.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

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

std::string ParamName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    return name.empty() ? "Empty" : name;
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

std::vector<std::uint8_t> Encode(const QImage& image, const Encoding& e) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = e.colours == Colours::Grey ? 1 : 4;
    cinfo.in_color_space = e.colours == Colours::Grey   ? JCS_GRAYSCALE
                           : e.colours == Colours::Cmyk ? JCS_CMYK
                                                        : JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (e.colours == Colours::YCbCr) {
        cinfo.comp_info[0].h_samp_factor = e.h;
        cinfo.comp_info[0].v_samp_factor = e.v;
    }
    cinfo.arith_code = e.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = e.restartRows;
    cinfo.restart_interval = unsigned(e.restartMcus);
    if (e.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& payload : e.app1)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, payload.data(), unsigned(payload.size()));
    std::vector<std::uint8_t> row(std::size_t(image.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(int(cinfo.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            if (e.colours == Colours::Grey)
                row[std::size_t(x)] = std::uint8_t(in[x] >> 8);
            else
                std::memcpy(&row[std::size_t(x) * 4], &in[x], 4); // CMYK gets the BGRX bytes as C, M, Y, K
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

} // namespace muralo::test
