/*
 * Builds the fixtures the imaging tests share: synthetic pictures with repeatable content,
 * hand-assembled BMP, PNG, EXIF and JPEG byte streams, and a log whose output tests can read back.
 * Generators seed a fixed mt19937, so the same arguments give the same pixels. Encode drives
 * libjpeg directly, and JpegWithDeclaredSize, EndsBeforeItsFrame and WithExtraneousBytes take its
 * output and alter it on purpose. TraceCapture installs its log through SetTraceLog for its
 * lifetime and clears it on destruction, so a nested capture leaves no log installed once it ends.
 */
#include "TestSupport.h"

#include "log/Trace.h"

#include <QByteArray>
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

// The log file lives in the capture's own temporary folder. Time and date are switched off so that
// each line compares exactly against a plain string such as "GetDominantColor->".
TraceCapture::TraceCapture() {
    m_log.SetLogFileName(m_dir.filePath(QStringLiteral("log.txt")).toStdString());
    m_log.SetInsertTime(false);
    m_log.SetInsertDate(false);
    m_log.SetMaxSize(100000);
    m_log.SetActive(true);
    SetTraceLog(&m_log);
}

// This clears the log pointer rather than restoring an earlier one, so after this no log is
// installed at all.
TraceCapture::~TraceCapture() {
    SetTraceLog(nullptr);
}

// The whole file is read again on each call, so later entries are seen too. A missing or
// unreadable file gives an empty list.
std::vector<std::string> TraceCapture::Lines() const {
    std::ifstream in(m_log.LogFileName());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // A trailing carriage return is dropped, so lines written with CRLF endings still equal
        // plain strings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Only exact whole-line matches count; a line that merely contains the text does not.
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

// Each channel is a smooth sine or cosine of the position plus jitter in -6..6, clamped to 0..255.
// For example, at the top-left pixel red is 120 + 90*sin 0 = 120 and green is 110 + 80*cos 0 =
// 190, each before its jitter. The draws come in a fixed order (r, g, b per pixel), which keeps
// the picture the same for a given seed.
QImage Photo(int w, int h, std::uint32_t seed) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-6, 6);
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 stores each pixel as one 32-bit word 0xffRRGGBB, so a row can be written as
        // uint32 values directly.
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // fx and fy run from 0 to just under 1, so the pattern stretches with the picture's
            // size rather than repeating.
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
    // x and y must lie inside the picture, and its pixels must be 32 bits wide, because the row is
    // read as uint32 words.
    return PixelToColor(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x]);
}

// Trace: "Red at 20%" becomes "Red_at_20_" and "a--b" becomes "a_b". Only empty input yields
// "Empty", since any other text leaves at least one character.
std::string ParamName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        // The cast to unsigned char is needed because isalnum is undefined for negative char
        // values.
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    return name.empty() ? "Empty" : name;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read as bytes; a missing file gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    // Any existing file is truncated, and write failures are not reported to the caller.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The string's bytes are written as they stand, embedded zero bytes included.
    out << data;
}

std::vector<std::uint8_t> Encode(const QImage& image, const Encoding& e) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // jpeg_mem_dest has libjpeg allocate the output buffer and report its size through out and
    // outSize once compression finishes.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    // Colour input always passes four bytes per pixel. On a little-endian machine the RGB32 word
    // 0xffRRGGBB lies in memory as B, G, R, ff, which is why JCS_EXT_BGRX fits it.
    cinfo.input_components = e.colours == Colours::Grey ? 1 : 4;
    cinfo.in_color_space = e.colours == Colours::Grey   ? JCS_GRAYSCALE
                           : e.colours == Colours::Cmyk ? JCS_CMYK
                                                        : JCS_EXT_BGRX;
    // The settings below are made after jpeg_set_defaults; setting them first would have the
    // defaults overwrite the sampling and restart choices.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    // Only the luminance factors change; the chroma components keep the defaults' 1x1. So h=2, v=2
    // gives 4:2:0 and h=1, v=1 gives no subsampling.
    if (e.colours == Colours::YCbCr) {
        cinfo.comp_info[0].h_samp_factor = e.h;
        cinfo.comp_info[0].v_samp_factor = e.v;
    }
    cinfo.arith_code = e.arithmetic ? TRUE : FALSE;
    // In libjpeg a nonzero restart_in_rows takes precedence over restart_interval. When both are
    // zero, no restart markers are written.
    cinfo.restart_in_rows = e.restartRows;
    cinfo.restart_interval = unsigned(e.restartMcus);
    if (e.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts markers only between jpeg_start_compress and the first scanline, and it
    // places them after its own header markers.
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
    // jpeg_mem_dest allocates with malloc, so the buffer is copied out and then released with
    // std::free.
    std::vector<std::uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// b must be at least as large as a, and alpha is ignored. One pixel that is 30 off in red alone,
// in a 10x1 picture, gives 30 / (3*10) = 1.0.
double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// Only bytes at and at+1 are written, low byte first; higher bits of v are dropped, and at+1 must
// lie inside b.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
// Example: 0x11223344 becomes the bytes 44 33 22 11.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// Order: a 14-byte file header, infoSize header bytes, masks (only when infoSize is exactly 40),
// the palette, then the pixels. With infoSize 40, three masks and two palette entries, offset = 14
// + 40 + 12 + 8 = 74.
std::vector<std::uint8_t> MakeBmp(const BmpLayout& s) {
    // A 12-byte header is the core form, with 16-bit width and height and 3-byte palette entries.
    const bool core = s.infoSize == 12;
    const std::size_t masksAfter = s.infoSize == 40 ? s.masks.size() * 4 : 0;
    const std::size_t paletteBytes = s.palette.size() * (core ? 3 : 4);
    const std::size_t offset = 14 + s.infoSize + masksAfter + paletteBytes;
    std::vector<std::uint8_t> b(offset + s.pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    // The total file size goes at offset 2 and the pixel data offset at offset 10.
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, std::uint32_t(offset));
    Put32(b, 14, s.infoSize);
    if (core) {
        Put16(b, 18, std::uint32_t(s.width));
        Put16(b, 20, std::uint32_t(s.height));
        Put16(b, 22, 1);
        Put16(b, 24, std::uint32_t(s.bpp));
    } else {
        Put32(b, 18, std::uint32_t(s.width));
        Put32(b, 22, std::uint32_t(s.height));
        Put16(b, 26, 1);
        Put16(b, 28, std::uint32_t(s.bpp));
        Put32(b, 30, s.compression);
        // This is the colours-used count. Fields not set here, such as image size and resolution,
        // stay zero from the initial fill.
        Put32(b, 46, std::uint32_t(s.palette.size()));
        // Larger headers hold the masks inside themselves from byte 54, right after the 40-byte
        // fields; for them masksAfter is zero.
        if (s.infoSize > 40)
            for (std::size_t i = 0; i < s.masks.size(); ++i)
                Put32(b, 54 + 4 * i, s.masks[i]);
    }
    std::size_t at = 14 + s.infoSize;
    for (std::size_t i = 0; i < masksAfter / 4; ++i, at += 4)
        Put32(b, at, s.masks[i]);
    for (std::uint32_t c : s.palette) {
        // Entries given as 0x00RRGGBB are stored as B, G, R. In the 4-byte form the fourth byte
        // stays zero.
        b[at] = std::uint8_t(c);
        b[at + 1] = std::uint8_t(c >> 8);
        b[at + 2] = std::uint8_t(c >> 16);
        at += core ? 3 : 4;
    }
    // Pixels are copied verbatim, so rows must already be padded and ordered as the sign of height
    // implies.
    std::copy(s.pixels.begin(), s.pixels.end(), b.begin() + std::ptrdiff_t(offset));
    return b;
}

QImage Quadrants(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // w/2 truncates, so with an odd width the right half gets the extra column; for w=5,
            // columns 2..4 are right.
            const bool right = x >= w / 2, lower = y >= h / 2;
            image.setPixel(x, y,
                           lower ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                                 : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    return image;
}

char Quadrant(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    const std::pair<char, QRgb> colours[] = {
        {'R', qRgb(255, 0, 0)}, {'G', qRgb(0, 255, 0)}, {'B', qRgb(0, 0, 255)}, {'W', qRgb(255, 255, 255)}};
    for (const auto& [name, c] : colours)
        if (std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) < 90)
            return name;
    return '?';
}

std::string Corners(const QImage& image) {
    // A null picture returns "null" before any pixel is read.
    if (image.isNull())
        return "null";
    const int r = image.width() - 1, b = image.height() - 1;
    // An unrotated Quadrants picture gives "RGBW", and one turned 180 degrees gives "WBGR".
    return {Quadrant(image, 0, 0), Quadrant(image, r, 0), Quadrant(image, 0, b), Quadrant(image, r, b)};
}

std::vector<std::uint8_t> ExifBlock(int orientation, bool bigEndian) {
    // The TIFF offsets that follow count from the byte-order mark, not from the start of "Exif".
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(std::uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    put(42, 2);
    put(8, 4); // IFD0 right after the header
    put(2, 2);
    // 8 header bytes + 2 for the count + 2*12 for the entries + 4 for the next-IFD offset = 38,
    // which is where the text lands. Six bytes are too many to fit inline in the 4-byte value
    // field.
    put(0x010F, 2), put(2, 2), put(6, 4), put(8 + 2 + 2 * 12 + 4, 4);                    // Make, ASCII, after the IFD
    // The 2-byte SHORT value is followed by 2 padding bytes to fill the 4-byte value field, a
    // layout valid in both byte orders.
    put(0x0112, 2), put(3, 2), put(1, 4), put(std::uint32_t(orientation), 2), put(0, 2); // Orientation, SHORT
    // A zero next-IFD offset ends the chain after IFD0.
    put(0, 4);
    // The explicit length includes the terminating zero, matching the count of 6 in the Make
    // entry.
    for (char c : std::string("Phone", 6))
        b.push_back(std::uint8_t(c));
    return b;
}

std::vector<std::uint8_t> JpegWithDeclaredSize(const std::vector<std::uint8_t>& jpeg, int w, int h) {
    std::vector<std::uint8_t> out = jpeg;
    // The first SOF0 or SOF2 marker wins. After it come the length at +2, the precision at +4, the
    // height at +5 and the width at +7, big-endian, and i + 9 < size keeps +8 in range. Example:
    // w=300 is written as 0x01 0x2C. Frames with other SOF markers, such as arithmetic ones, are
    // not found and give an empty result.
    for (std::size_t i = 0; i + 9 < out.size(); ++i)
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) { // SOF0/SOF2: length, precision, h, w
            out[i + 5] = std::uint8_t(h >> 8);
            out[i + 6] = std::uint8_t(h);
            out[i + 7] = std::uint8_t(w >> 8);
            out[i + 8] = std::uint8_t(w);
            return out;
        }
    return {}; // no frame header: not a JPEG at all
}

std::vector<std::uint8_t> EndsBeforeItsFrame(int side, bool progressive) {
    // Only a 16x16 picture is encoded, so for a side above 16 the entropy data runs out long
    // before the declared frame is filled.
    return JpegWithDeclaredSize(
        Encode(Photo(16, 16), {.name = "giant", .width = 16, .height = 16, .progressive = progressive}), side, side);
}

std::vector<std::uint8_t> WithExtraneousBytes(int w, int h) {
    std::vector<std::uint8_t> b = Encode(Photo(w, h), {.name = "extra", .width = w, .height = h});
    // More than the entropy decoder reads ahead, so that some are left over for the marker reader to flag.
    b.insert(b.end() - 2, 32, 0x12);
    return b;
}

namespace {

std::string BigEndian32(std::uint32_t v) {
    // Most significant byte first, as PNG wants for its lengths and CRCs.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Bitwise CRC-32 with the reflected polynomial PNG uses, inverted at the start and at the end.
std::uint32_t Crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= std::uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

} // namespace

std::string PngChunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length, as PNG defines it.
    return BigEndian32(std::uint32_t(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

std::vector<std::uint8_t> BlankPng(int width, int height, int bitDepth, int colourType) {
    // Any colour type other than 6 is treated as three channels.
    const int channels = colourType == 6 ? 4 : 3;
    // Each row: the filter byte and the samples, all zero.
    const QByteArray rows(qsizetype(height) * (1 + qsizetype(width) * channels * bitDepth / 8), '\0');
    // qCompress puts a 4-byte length before the zlib stream; dropping it leaves the plain zlib
    // stream that IDAT holds.
    const QByteArray zlib = qCompress(rows, 9).mid(4); // without Qt's length prefix
    const std::string header = BigEndian32(std::uint32_t(width)) + BigEndian32(std::uint32_t(height)) +
                               std::string{char(bitDepth), char(colourType), 0, 0, 0};
    const std::string png =
        "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header) + PngChunk("IDAT", zlib.toStdString()) + PngChunk("IEND", "");
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

} // namespace muralo::test
