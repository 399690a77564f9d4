#include "imaging/Codecs.h"

#include <algorithm>
#include <cstring>

namespace muralo::codec {
namespace {

constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

// The TIFF structure after the EXIF header, read in the byte order its header names.
class TiffReader {
public:
    TiffReader(const std::uint8_t* data, std::size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    bool Fits(std::size_t at, std::size_t bytes) const { return at <= m_size && bytes <= m_size - at; }
    std::uint16_t U16(std::size_t at) const {
        const std::uint8_t a = m_data[at], b = m_data[at + 1];
        return m_bigEndian ? std::uint16_t(a << 8 | b) : std::uint16_t(b << 8 | a);
    }
    std::uint32_t U32(std::size_t at) const {
        const std::uint32_t a = U16(at), b = U16(at + 2);
        return m_bigEndian ? (a << 16 | b) : (b << 16 | a);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_bigEndian;
};

} // namespace

namespace {

// Where the orientation value of an EXIF payload lies and how it is written; at 0 when there is none.
struct OrientationField {
    std::size_t at = 0;
    bool bigEndian = false;
};

OrientationField FindOrientation(const std::uint8_t* data, std::size_t size) {
    if (!data || size < sizeof kExifHeader + 8 || std::memcmp(data, kExifHeader, sizeof kExifHeader) != 0)
        return {};
    const std::uint8_t* tiff = data + sizeof kExifHeader;
    const std::size_t tiffSize = size - sizeof kExifHeader;
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else
        return {};
    const TiffReader r(tiff, tiffSize, bigEndian);
    if (r.U16(2) != 42)
        return {};
    const std::uint32_t ifd = r.U32(4);
    if (ifd < 8 || !r.Fits(ifd, 2))
        return {};
    const std::size_t count = r.U16(ifd);
    // A directory that runs past the block is damaged as a whole: none of its entries is trusted.
    if (!r.Fits(ifd + 2, count * kEntrySize))
        return {};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + i * kEntrySize;
        if (r.U16(entry) != kOrientationTag)
            continue;
        if (r.U16(entry + 2) != kTypeShort || r.U32(entry + 4) != 1)
            return {};
        // A single SHORT sits in the first half of the value field.
        return {sizeof kExifHeader + entry + 8, bigEndian};
    }
    return {};
}

} // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
    const OrientationField f = FindOrientation(data, size);
    if (f.at == 0)
        return 1;
    const int value = f.bigEndian ? (data[f.at] << 8 | data[f.at + 1]) : (data[f.at + 1] << 8 | data[f.at]);
    return value >= 1 && value <= 8 ? value : 1;
}

bool SetExifOrientation(std::uint8_t* data, std::size_t size, int value) {
    const OrientationField f = FindOrientation(data, size);
    if (f.at == 0 || value < 1 || value > 8)
        return false;
    data[f.at] = std::uint8_t(f.bigEndian ? 0 : value);
    data[f.at + 1] = std::uint8_t(f.bigEndian ? value : 0);
    return true;
}

QSize OrientedSize(QSize size, int orientation) {
    return orientation >= 5 && orientation <= 8 ? size.transposed() : size;
}

QImage ApplyExifOrientation(const QImage& picture, int orientation) {
    if (orientation < 2 || orientation > 8 || picture.isNull())
        return picture;
    const QImage source = picture.depth() == 32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    const QSize outSize = OrientedSize(source.size(), orientation);
    QImage out(outSize, source.format());
    if (out.isNull())
        return out;

    // Output pixel (x, y) comes from the stored pixel origin + x * stepX + y * stepY (in pixels).
    const qsizetype stride = source.bytesPerLine() / 4;
    const qsizetype right = w - 1, bottom = qsizetype(h - 1) * stride;
    qsizetype origin = 0, stepX = 1, stepY = stride;
    switch (orientation) {
    case 2: // mirrored left to right
        origin = right, stepX = -1, stepY = stride;
        break;
    case 3: // turned half way
        origin = right + bottom, stepX = -1, stepY = -stride;
        break;
    case 4: // mirrored top to bottom
        origin = bottom, stepX = 1, stepY = -stride;
        break;
    case 5: // stored rows are the columns, left to right
        origin = 0, stepX = stride, stepY = 1;
        break;
    case 6: // to be turned a quarter clockwise
        origin = bottom, stepX = -stride, stepY = 1;
        break;
    case 7: // stored rows are the columns, right to left, bottom up
        origin = right + bottom, stepX = -stride, stepY = -1;
        break;
    case 8: // to be turned a quarter counter-clockwise
        origin = right, stepX = stride, stepY = -1;
        break;
    }

    // One pass in square tiles, so that the rows read across stay in the cache for the turned cases.
    constexpr int kTile = 64;
    const auto* src = reinterpret_cast<const std::uint32_t*>(source.constBits());
    const int outW = outSize.width(), outH = outSize.height();
    for (int ty = 0; ty < outH; ty += kTile) {
        const int yEnd = std::min(outH, ty + kTile);
        for (int tx = 0; tx < outW; tx += kTile) {
            const int xEnd = std::min(outW, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
                qsizetype at = origin + qsizetype(y) * stepY + qsizetype(tx) * stepX;
                for (int x = tx; x < xEnd; ++x, at += stepX)
                    line[x] = src[at];
            }
        }
    }
    return out;
}

} // namespace muralo::codec
