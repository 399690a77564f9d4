// Writes a small seed corpus for the fuzz targets: make_fuzz_seeds <folder> makes <folder>/bmp
// and <folder>/jpg with one file per format variant the loaders know, and <folder>/picture with one small file of
// every format and kind (the tests' picture fixtures) for fuzz_picture.
#include "imaging/ImageIO.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

QImage Sample(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 255));
    return image;
}

void Put(std::vector<unsigned char>& b, std::size_t at, unsigned v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// A bitmap with the given depth and header whose pixel bytes are a simple ramp.
void WriteBmp(const std::string& path, int w, int h, int bpp, unsigned infoSize, unsigned compression,
              std::vector<unsigned> extra) {
    const unsigned stride = ((unsigned(w) * unsigned(bpp) + 31) / 32) * 4;
    const unsigned paletteEntries = bpp <= 8 ? (1u << bpp) : 0;
    const unsigned offset = 14 + infoSize + unsigned(extra.size()) * 4 + paletteEntries * 4;
    std::vector<unsigned char> b(offset + stride * unsigned(h > 0 ? h : -h), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, unsigned(b.size()), 4);
    Put(b, 10, offset, 4);
    Put(b, 14, infoSize, 4);
    Put(b, 18, unsigned(w), 4);
    Put(b, 22, unsigned(h), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, unsigned(bpp), 2);
    Put(b, 30, compression, 4);
    std::size_t at = 14 + infoSize;
    for (unsigned v : extra) {
        Put(b, at, v, 4);
        at += 4;
    }
    for (unsigned i = 0; i < paletteEntries; ++i, at += 4)
        Put(b, at, i * 0x010101u * (255 / (paletteEntries - 1 ? paletteEntries - 1 : 1)), 4);
    for (std::size_t i = offset; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 7);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A copy of a JPEG with an EXIF block right after its start marker, so the fuzzer starts from
// files that reach the orientation parser and the turning of the picture.
void WriteJpegWithExif(const std::string& from, const std::string& to, bool bigEndian, unsigned orientation) {
    std::ifstream in(from, std::ios::binary);
    const std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                       0,   1,   0,  0, 0, 0, 0, 0, 0, 0, 0,    0,    0};
    tiff[18] = static_cast<unsigned char>(orientation);
    if (bigEndian) // the same directory in Motorola order
        tiff = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<unsigned char>(orientation),
                0,    0,    0, 0,  0, 0};
    const unsigned length = 2 + 6 + unsigned(tiff.size());
    std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), 'E',
                           'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(root + QStringLiteral("/bmp"));
    QDir().mkpath(root + QStringLiteral("/jpg"));
    const std::string bmp = (root + QStringLiteral("/bmp/")).toStdString();
    const std::string jpg = (root + QStringLiteral("/jpg/")).toStdString();
    muralo::SaveImage(bmp + "24.bmp", Sample(13, 7));
    WriteBmp(bmp + "32-topdown.bmp", 5, -3, 32, 40, 0, {});
    WriteBmp(bmp + "32-bitfields.bmp", 5, 3, 32, 40, 3, {0x3FF00000, 0xFFC00, 0x3FF});
    WriteBmp(bmp + "16-565.bmp", 6, 2, 16, 40, 3, {0xF800, 0x7E0, 0x1F});
    WriteBmp(bmp + "16-555.bmp", 6, 2, 16, 40, 0, {});
    WriteBmp(bmp + "8.bmp", 7, 3, 8, 40, 0, {});
    WriteBmp(bmp + "4.bmp", 9, 2, 4, 40, 0, {});
    WriteBmp(bmp + "1.bmp", 17, 2, 1, 40, 0, {});
    WriteBmp(bmp + "v5.bmp", 4, 4, 32, 124, 0, {});
    muralo::SaveImage(jpg + "baseline.jpg", Sample(40, 24));
    muralo::SaveImage(jpg + "odd.jpg", Sample(17, 9));
    WriteJpegWithExif(jpg + "odd.jpg", jpg + "exif-intel.jpg", false, 6);
    WriteJpegWithExif(jpg + "baseline.jpg", jpg + "exif-motorola.jpg", true, 7);
    const QDir fixtures(QStringLiteral(MURALO_FORMATS_DIR));
    const QString picture = root + QStringLiteral("/picture/");
    QDir().mkpath(picture);
    for (const QString& name : fixtures.entryList(QDir::Files))
        if (!name.endsWith(QStringLiteral(".py")))
            QFile::copy(fixtures.filePath(name), picture + name);
    return 0;
}
