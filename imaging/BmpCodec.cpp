/*
 * Reads uncompressed BMP pictures into 32-bit QImages and writes 24-bit ones. ReadBmp takes its
 * bytes through a ByteSource (a file read with pread, or a buffer in memory). ParseHeader checks
 * the headers and works out the depth, masks, palette place and pixel offset. ReadBmp then checks
 * the declared size against the source and reads the pixel rows in chunks of about 1 MiB, letting
 * ConvertRow widen each row into the picture and flipping bottom-up files. ReadBmpSize runs only
 * ParseHeader; WriteBmp writes a 54-byte header and then the rows bottom-up, also in chunks,
 * through an AtomicFile.
 */
#include "base/AtomicFile.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace muralo::codec {
namespace {

// Codes of the info header's compression field; ParseHeader accepts only kBiRgb and the two
// bit-field codes.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;
// 1 MiB is the target size of each pixel read in ReadBmp and each write in WriteBmp; a chunk
// always holds at least one row.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// BMP stores its fields little-endian; Put32 writes the low half first.
std::uint16_t U16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Where the bytes come from: a file read piecewise (no mapping, so a file cut short while we read
// gives an error rather than a crash) or a buffer in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly n bytes at offset or throws.
    virtual void Read(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size, const std::string& name)
        : m_data(data), m_size(size), m_name(name) {}
    std::uint64_t Size() const override { return m_size; }
    void Read(std::uint64_t offset, void* buffer, std::size_t n) override {
        // Written as n > m_size - offset so offset + n cannot wrap; an offset past the end is
        // refused first, so the subtraction cannot underflow.
        if (offset > m_size || n > m_size - offset)
            throw ImageError("BMP file '" + m_name + "' is cut short");
        std::memcpy(buffer, m_data + offset, n);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::string m_name;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw ImageError("Cannot open '" + path + "': " + std::strerror(errno));
        struct stat st {};
        // Only regular files are accepted, because their st_size becomes the Size() that
        // ParseHeader and ReadBmp check against.
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            throw ImageError("'" + path + "' is not a regular file");
        }
        m_size = std::uint64_t(st.st_size);
    }
    ~FileSource() override { ::close(m_fd); }
    std::uint64_t Size() const override { return m_size; }
    void Read(std::uint64_t offset, void* buffer, std::size_t n) override {
        auto* p = static_cast<char*>(buffer);
        while (n > 0) {
            // pread carries its own offset, so no seek is needed and the descriptor's position is
            // left alone. A file that shrinks after opening makes pread return 0, which is
            // reported as cut short.
            const ssize_t got = ::pread(m_fd, p, n, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw ImageError("Cannot read '" + m_path + "': " + std::strerror(errno));
            if (got == 0)
                throw ImageError("BMP file '" + m_path + "' is cut short");
            p += got;
            n -= std::size_t(got);
            offset += std::uint64_t(got);
        }
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// One colour channel described by a bit mask, widened or narrowed to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // Channels of 8 bits or more keep their top 8 bits. Narrower ones are scaled to 0..255,
    // rounding to the nearest value: with 5 bits, v = 16 gives (4080 + 15) / 31 = 132 and v = 31
    // gives 255. A mask of 0 reads as 0.
    std::uint8_t Get(std::uint32_t pixel) const {
        if (bits == 0)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return std::uint8_t(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

Channel MakeChannel(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
    // The mask shifted down must be exactly bits ones. 0x07E0 gives shift 5, bits 6 and 0x3F,
    // which passes; 0x0F0F gives 0x0F0F against 0xFF, so it is marked -1 and ReadBmp refuses it
    // before any Get.
    if ((mask >> c.shift) != (c.bits >= 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1))
        c.bits = -1; // not one run of ones
    return c;
}

// What ParseHeader works out for ReadBmp and ReadBmpSize; every offset counts from the start of
// the source.
struct BmpHeader {
    std::int64_t width = 0;
    std::int64_t height = 0; // positive; topDown says the row order
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t masks[3] = {0, 0, 0}; // red, green, blue
    bool useMasks = false;
    std::uint64_t paletteOffset = 0;
    std::uint32_t paletteEntries = 0;
    int paletteEntrySize = 4;
    std::uint64_t pixelOffset = 0;
};

BmpHeader ParseHeader(ByteSource& src, const std::string& name) {
    const std::string what = "BMP file '" + name + "'";
    const std::uint64_t size = src.Size();
    // 30 bytes are the 14-byte file header plus the smallest (16-byte) info header. The first read
    // takes 18 bytes: the signature through the info header's size field.
    if (size < kFileHeaderSize + 16)
        throw ImageError(what + " is too short to be a bitmap (" + std::to_string(size) + " bytes)");
    std::uint8_t fh[kFileHeaderSize + 4];
    src.Read(0, fh, sizeof fh);
    if (fh[0] != 'B' || fh[1] != 'M')
        throw ImageError(what + " is not a bitmap (no BM signature)");
    BmpHeader h;
    h.pixelOffset = U32(fh + 10);
    const std::uint32_t infoSize = U32(fh + 14);
    // Only the known info header sizes pass; the largest, 124, is the size of the buffer the
    // header is read into.
    if (infoSize != 12 && infoSize != 16 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 64 &&
        infoSize != 108 && infoSize != 124)
        throw ImageError(what + " has an unknown header size " + std::to_string(infoSize));
    if (kFileHeaderSize + infoSize > size)
        throw ImageError(what + " is cut short inside its header");
    // Zeroed so that fields past a shorter header read as 0; a 16-byte header keeps compression
    // kBiRgb and paletteEntries 0.
    std::uint8_t info[124] = {};
    src.Read(kFileHeaderSize, info, infoSize);

    if (infoSize == 12) { // the old OS/2 header: 16-bit sizes, 3-byte palette entries
        h.width = U16(info + 4);
        h.height = U16(info + 6);
        h.bpp = U16(info + 10);
        h.paletteEntrySize = 3;
    } else {
        // These are signed 32-bit fields: a negative height marks top-down rows and is made
        // positive below.
        h.width = std::int32_t(U32(info + 4));
        h.height = std::int32_t(U32(info + 8));
        h.bpp = U16(info + 14);
        if (infoSize >= 40) {
            h.compression = U32(info + 16);
            h.paletteEntries = U32(info + 32);
        }
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    if (h.width <= 0 || h.height <= 0)
        throw ImageError(what + " declares no pixels (" + std::to_string(h.width) + "x" + std::to_string(h.height) +
                         ")");
    if (const std::string tooBig = CheckDimensions(h.width, h.height); !tooBig.empty())
        throw ImageError(what + " declares " + tooBig + " pixels, more than this program accepts");
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
        throw ImageError(what + " has an unsupported depth of " + std::to_string(h.bpp) + " bits per pixel");

    std::uint64_t afterHeader = kFileHeaderSize + infoSize;
    if (h.compression == kBiRle8 || h.compression == kBiRle4)
        throw ImageError(what + " is run-length compressed, which is not supported");
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
        if (h.bpp != 16 && h.bpp != 32)
            throw ImageError(what + " uses bit-field masks with " + std::to_string(h.bpp) + " bits per pixel");
        if (infoSize == 64)
            throw ImageError(what + " uses an OS/2 compression, which is not supported");
        std::uint8_t m[12];
        // Masks lie inside headers of 52 bytes or more. After a 40-byte header they follow it,
        // taking 16 bytes with the alpha mask, of which only red, green and blue are read.
        if (infoSize >= 52) {
            std::memcpy(m, info + 40, 12);
        } else { // the masks follow a 40-byte header
            const std::uint64_t maskBytes = h.compression == kBiAlphaBitfields ? 16 : 12;
            if (afterHeader + maskBytes > size)
                throw ImageError(what + " is cut short inside its colour masks");
            src.Read(afterHeader, m, 12);
            afterHeader += maskBytes;
        }
        for (int i = 0; i < 3; ++i)
            h.masks[i] = U32(m + 4 * i);
        // The usual 32-bit masks are plain BGRX and take the fast path.
        h.useMasks = !(h.bpp == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF);
    } else if (h.compression != kBiRgb) {
        throw ImageError(what + " uses compression " + std::to_string(h.compression) + ", which is not supported");
    } else if (h.bpp == 16) {
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
        h.useMasks = true;
    }

    // The entry count is 2^bpp when the header says 0 or more than 2^bpp, then cut to what fits
    // before the pixels. An 8-bit file with a 40-byte header and pixels at 1078 gets (1078 - 54) /
    // 4 = 256. With a pixel offset of 0 no cut applies, and the pixels are placed right after the
    // full palette.
    if (h.bpp <= 8) {
        const std::uint32_t full = 1u << h.bpp;
        std::uint32_t entries = h.paletteEntries == 0 || h.paletteEntries > full ? full : h.paletteEntries;
        h.paletteOffset = afterHeader;
        // Writers disagree on palette sizes; take what lies between the header and the pixels.
        if (h.pixelOffset >= afterHeader)
            entries =
                std::uint32_t(std::min<std::uint64_t>(entries, (h.pixelOffset - afterHeader) / h.paletteEntrySize));
        h.paletteEntries = entries;
        afterHeader += std::uint64_t(entries) * std::uint64_t(h.paletteEntrySize);
    } else {
        h.paletteEntries = 0;
    }
    if (h.pixelOffset == 0)
        h.pixelOffset = afterHeader;
    // Refuses offsets that point back into the file header or the info header.
    if (h.pixelOffset < kFileHeaderSize + infoSize)
        throw ImageError(what + " has its pixel data inside its header (offset " + std::to_string(h.pixelOffset) + ")");
    return h;
}

// 24-bit rows are the common case (every wallpaper the program writes): widen 16 pixels at a time.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) int Widen24Ssse3(const std::uint8_t* in, std::uint32_t* out, int w) {
    // Each 12 input bytes (four B,G,R triples) become four 32-bit pixels; the -1 lanes come out
    // zero and are then set to 0xFF by opaque.
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Each step reads 52 bytes from its start: stop while the row still holds them.
    for (; x + 18 <= w; x += 16, in += 48, out += 16) {
        for (int part = 0; part < 4; ++part) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12 * part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * part),
                             _mm_or_si128(_mm_shuffle_epi8(raw, shuffle), opaque));
        }
    }
    return x;
}
#endif

void Widen24(const std::uint8_t* in, std::uint32_t* out, int w) {
    int x = 0;
#if defined(__x86_64__)
    // The CPU check runs once per process; without SSSE3, x stays 0 and the plain loop converts
    // the whole row.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        x = Widen24Ssse3(in, out, w);
#endif
    // B, G, R bytes become 0xFFRRGGBB.
    for (in += 3 * x; x < w; ++x, in += 3)
        out[x] = 0xFF000000u | (std::uint32_t(in[2]) << 16) | (std::uint32_t(in[1]) << 8) | in[0];
}

// Packed depths put the leftmost pixel in the high bits: at 1 bit, x = 9 is bit 6 of byte 1; at 4
// bits, even x is the high nibble. Each row reads only its rowBytes bytes, never the padding.
void ConvertRow(const BmpHeader& h, const std::uint8_t* in, std::uint32_t* out, const std::uint32_t* palette,
                const Channel* ch) {
    const int w = int(h.width);
    switch (h.bpp) {
    case 1:
        for (int x = 0; x < w; ++x)
            out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int x = 0; x < w; ++x)
            out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
        break;
    case 8:
        for (int x = 0; x < w; ++x)
            out[x] = palette[in[x]];
        break;
    case 16:
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = U16(in + 2 * x);
            out[x] =
                0xFF000000u | (std::uint32_t(ch[0].Get(p)) << 16) | (std::uint32_t(ch[1].Get(p)) << 8) | ch[2].Get(p);
        }
        break;
    case 24:
        Widen24(in, out, w);
        break;
    case 32:
        if (!h.useMasks) { // BGRX, the same bytes as Format_RGB32 once the unused byte is set
            std::memcpy(out, in, std::size_t(w) * 4);
            for (int x = 0; x < w; ++x)
                out[x] |= 0xFF000000u;
        } else {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = U32(in + 4 * x);
                out[x] = 0xFF000000u | (std::uint32_t(ch[0].Get(p)) << 16) | (std::uint32_t(ch[1].Get(p)) << 8) |
                         ch[2].Get(p);
            }
        }
        break;
    }
}

QImage ReadBmp(ByteSource& src, const std::string& name) {
    const BmpHeader h = ParseHeader(src, name);
    const std::string what = "BMP file '" + name + "'";
    // Rows are padded to 4 bytes: 10 pixels at 24 bits take 240 bits, so stride is 32 bytes while
    // rowBytes is 30.
    const std::uint64_t stride = ((std::uint64_t(h.width) * std::uint64_t(h.bpp) + 31) / 32) * 4;
    const std::uint64_t rowBytes = (std::uint64_t(h.width) * std::uint64_t(h.bpp) + 7) / 8;
    // The last row may lack its padding; anything shorter than that is a file cut short or a lie.
    const std::uint64_t needed = h.pixelOffset + stride * std::uint64_t(h.height - 1) + rowBytes;
    if (needed > src.Size())
        throw ImageError(what + " declares " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                         " pixels, but holds only " + std::to_string(src.Size()) + " of the " + std::to_string(needed) +
                         " bytes they need");

    std::uint32_t palette[256];
    // Indices beyond the file's palette read as opaque black.
    std::fill(std::begin(palette), std::end(palette), 0xFF000000u);
    if (h.paletteEntries > 0) {
        std::vector<std::uint8_t> raw(std::size_t(h.paletteEntries) * std::size_t(h.paletteEntrySize));
        src.Read(h.paletteOffset, raw.data(), raw.size());
        for (std::uint32_t i = 0; i < h.paletteEntries; ++i) {
            const std::uint8_t* e = &raw[std::size_t(i) * std::size_t(h.paletteEntrySize)];
            palette[i] = 0xFF000000u | (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
        }
    }
    Channel ch[3];
    if (h.useMasks) {
        for (int i = 0; i < 3; ++i) {
            ch[i] = MakeChannel(h.masks[i]);
            if (ch[i].bits < 0)
                throw ImageError(what + " has an invalid colour mask");
        }
    }

    // Format_RGB32 holds each pixel as 0xFFRRGGBB, which is what ConvertRow writes.
    QImage image(int(h.width), int(h.height), QImage::Format_RGB32);
    if (image.isNull())
        throw ImageError("Not enough memory to read " + what);
    uchar* bits = image.bits();
    const qsizetype bpl = image.bytesPerLine();

    // For 1920 pixels at 24 bits, stride is 5760, so each read takes 1048576 / 5760 = 182 rows;
    // the buffer is never larger than the whole picture.
    const std::int64_t chunkRows = std::max<std::int64_t>(1, std::int64_t(kChunkBytes / stride));
    std::vector<std::uint8_t> chunk(
        std::size_t(std::min<std::uint64_t>(stride * std::uint64_t(chunkRows), stride * std::uint64_t(h.height))));
    for (std::int64_t first = 0; first < h.height; first += chunkRows) {
        const std::int64_t rows = std::min(chunkRows, h.height - first);
        const std::uint64_t offset = h.pixelOffset + stride * std::uint64_t(first);
        // The last chunk may end where the file does, since the final row's padding need not be
        // present; the size check above makes size - offset cover every row's rowBytes.
        const std::uint64_t bytes = std::min(stride * std::uint64_t(rows), src.Size() - offset);
        src.Read(offset, chunk.data(), std::size_t(bytes));
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t fileRow = first + r;
            // Bottom-up files store the lowest row first, so file row 0 lands in picture row
            // height - 1.
            const std::int64_t y = h.topDown ? fileRow : h.height - 1 - fileRow;
            ConvertRow(h, &chunk[std::size_t(stride * std::uint64_t(r))],
                       reinterpret_cast<std::uint32_t*>(bits + bpl * y), palette, ch);
        }
    }
    return image;
}

} // namespace

std::string CheckDimensions(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    // Sides are checked first, so the product is only formed when both are at most 32767 and
    // cannot overflow. 16384x16384 is exactly 2^28 and is accepted; 32767x32767 is refused.
    if (width > kMaxSide || height > kMaxSide || width * height > maxPixels)
        return std::to_string(width) + "x" + std::to_string(height);
    return {};
}

QImage ReadBmpFile(const std::string& path) {
    FileSource src(path);
    return ReadBmp(src, path);
}

QImage ReadBmpMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
    MemorySource src(data, size, name);
    return ReadBmp(src, name);
}

QSize ReadBmpSize(const std::string& path, int* bitsPerPixel) {
    try {
        FileSource src(path);
        const BmpHeader h = ParseHeader(src, path);
        if (bitsPerPixel)
            *bitsPerPixel = h.bpp == 16 && h.masks[1] == 0x03E0 ? 15 : h.bpp;
        return QSize(int(h.width), int(h.height));
    } catch (const ImageError&) {
        return QSize();
    }
}

void WriteBmp(AtomicFile& file, const QImage& picture) {
    // ARGB32 is used as it is; only the low three bytes of each pixel are written, so alpha is
    // dropped.
    const QImage image = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    // 3 bytes per pixel rounded up to 4: w = 10 gives 30, which becomes 32.
    const std::uint32_t stride = (std::uint32_t(w) * 3 + 3) & ~3u;
    const std::uint64_t imageBytes = std::uint64_t(stride) * std::uint64_t(h);
    // The file size field at offset 2 is 32-bit, and the 54 bytes are the 14-byte file header plus
    // the 40-byte info header.
    if (imageBytes + 54 > 0xFFFFFFFFull)
        throw ImageError("Cannot write '" + file.Path() + "': the picture is too large for a bitmap file");

    // Zero leaves compression at kBiRgb and both palette counts empty.
    std::uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, std::uint32_t(54 + imageBytes));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, std::uint32_t(w));
    Put32(header + 22, std::uint32_t(h)); // positive: rows bottom-up, as every reader expects
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, std::uint32_t(imageBytes));
    // 2835 pixels per metre in each direction.
    Put32(header + 38, 2835); // 72 dpi
    Put32(header + 42, 2835);
    file.Write(header, sizeof header);

    // max keeps a zero-width picture from dividing by zero.
    const int chunkRows = std::max(1, int(kChunkBytes / std::max<std::uint32_t>(stride, 1)));
    // Zero-filled once: the loop writes only 3 * w bytes per row, so the padding bytes stay zero
    // in every chunk; max(h, 1) keeps the buffer non-empty for a zero height.
    std::vector<std::uint8_t> chunk(std::size_t(stride) * std::size_t(std::min(chunkRows, std::max(h, 1))), 0);
    for (int done = 0; done < h;) {
        const int rows = std::min(chunkRows, h - done);
        for (int r = 0; r < rows; ++r) {
            // Rows go out bottom-up, so the first row written is the picture's last scan line.
            const auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(h - 1 - (done + r)));
            std::uint8_t* out = &chunk[std::size_t(stride) * std::size_t(r)];
            for (int x = 0; x < w; ++x, out += 3) {
                const std::uint32_t p = in[x];
                out[0] = std::uint8_t(p);
                out[1] = std::uint8_t(p >> 8);
                out[2] = std::uint8_t(p >> 16);
            }
        }
        file.Write(chunk.data(), std::size_t(stride) * std::size_t(rows));
        done += rows;
    }
}

} // namespace muralo::codec
