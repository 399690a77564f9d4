#include "imaging/Codecs.h"
#include "imaging/Decoders.h"
#include "imaging/ImageError.h"
#include "imaging/LargeImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace muralo::codec {

const char* QtFormatOf(PictureFormat format) {
    switch (format) {
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Gif:
        return "gif";
    case PictureFormat::WebP:
        return "webp";
    case PictureFormat::Tiff:
        return "tiff";
    default:
        return nullptr;
    }
}

namespace {

bool ThroughHeif(PictureFormat format) {
    return format == PictureFormat::Heic || format == PictureFormat::Avif;
}

std::string FileOf(PictureFormat format, const std::string& name) {
    return std::string(InfoOf(format).name) + " file '" + name + "'";
}

[[noreturn]] void Refuse(PictureFormat format, const std::string& name, const std::string& why) {
    throw ImageError(FileOf(format, name) + " cannot be decoded: " + why);
}

// The declared size against the limits of one decode: the side and area limits, and four bytes a pixel
// within maxBytes.
void CheckDeclared(PictureFormat format, const std::string& name, std::int64_t width, std::int64_t height,
                   std::int64_t maxBytes) {
    const std::string tooBig = CheckDimensions(width, height, std::min(kMaxPixels, maxBytes / 4));
    if (!tooBig.empty())
        throw ImageError(FileOf(format, name) + " declares " + tooBig + " pixels, more than this program accepts");
}

void RequireDecoder(PictureFormat format, const std::string& name) {
    if (!CanDecode(format))
        throw ImageError("'" + name + "' cannot be shown: " + WhyCannotDecode(format));
}

// The bits a pixel as Qt's reader gave it: what the file stores, near enough for the picture information.
int StoredDepth(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return 8;
    case QImage::Format_Grayscale16:
        return 16;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
        return 24;
    case QImage::Format_RGBX64:
        return 48;
    default:
        return image.depth();
    }
}

// ---- EXIF orientation of PNG and WebP, which Qt's readers leave as stored ----

// The orientation in a TIFF-structured EXIF block, with or without the "Exif\0\0" that JPEG puts before it.
int OrientationOfBlock(QByteArray block) {
    if (!block.startsWith(QByteArray("Exif\0\0", 6)))
        block.prepend(QByteArray("Exif\0\0", 6));
    return ExifOrientation(reinterpret_cast<const std::uint8_t*>(block.constData()), std::size_t(block.size()));
}

// An EXIF block is a few hundred bytes; one far larger is not read.
constexpr qint64 kMaxExifBlock = 1 << 20;

struct ChunkWalk {
    QByteArray found;   // the content of the first chunk of the type looked for
    bool whole = false; // PNG: every chunk up to the end chunk lies within the data
};

// Walks the chunks that follow offset: each has an 8-byte head naming its type and length. PNG's are walked to
// the end chunk, RIFF's to the end of the data.
ChunkWalk WalkChunks(QIODevice& device, qint64 offset, const char* type, bool png) {
    ChunkWalk walk;
    const qint64 end = device.size();
    while (offset + 8 <= end && device.seek(offset)) {
        char head[8];
        if (device.read(head, 8) != 8)
            break;
        const quint32 length = png ? qFromBigEndian<quint32>(head) : qFromLittleEndian<quint32>(head + 4);
        const char* name = png ? head + 4 : head;
        // PNG chunks end in a CRC; RIFF chunks are padded to an even length.
        const qint64 next = offset + 8 + qint64(length) + (png ? 4 : qint64(length & 1));
        if (next > end)
            return walk;
        if (walk.found.isNull() && std::memcmp(name, type, 4) == 0 && length <= kMaxExifBlock)
            walk.found = device.read(length);
        if (png && std::memcmp(name, "IEND", 4) == 0) {
            walk.whole = true;
            return walk;
        }
        offset = next;
    }
    return walk;
}

int OrientationOf(const ChunkWalk& walk) {
    return walk.found.isEmpty() ? 1 : OrientationOfBlock(walk.found);
}

// Skips GIF data sub-blocks up to their terminator; false when the data ends first.
bool SkipSubBlocks(QIODevice& device) {
    for (;;) {
        char length = 0;
        if (!device.getChar(&length))
            return false;
        if (length == 0)
            return true;
        if (device.pos() + quint8(length) > device.size() || !device.seek(device.pos() + quint8(length)))
            return false;
    }
}

// Whether the first frame's data is all there: Qt's reader shows a frame cut short without an error.
bool GifFirstFrameComplete(QIODevice& device, const QByteArray& head) {
    const auto flags = quint8(head[10]);
    qint64 at = 13 + ((flags & 0x80) ? 3 * (qint64(2) << (flags & 7)) : 0);
    if (!device.seek(at))
        return false;
    for (;;) {
        char intro = 0;
        if (!device.getChar(&intro))
            return false;
        if (intro == 0x21) { // an extension: its label, then its blocks
            char label = 0;
            if (!device.getChar(&label) || !SkipSubBlocks(device))
                return false;
        } else if (intro == 0x2C) { // the first frame: descriptor, colours, code size, data
            const QByteArray descriptor = device.read(9);
            if (descriptor.size() != 9)
                return false;
            const auto local = quint8(descriptor[8]);
            at = device.pos() + ((local & 0x80) ? 3 * (qint64(2) << (local & 7)) : 0) + 1;
            return at <= device.size() && device.seek(at) && SkipSubBlocks(device);
        } else {
            return false;
        }
    }
}

// GIF's logical screen size is in its first bytes; Qt's reader would scan every frame to report it. Invalid
// when the first frame is cut short.
QSize GifScreenSize(QIODevice& device) {
    if (!device.seek(0))
        return {};
    const QByteArray head = device.read(13);
    if (head.size() < 13 || !GifFirstFrameComplete(device, head))
        return {};
    return QSize(qFromLittleEndian<quint16>(head.constData() + 6), qFromLittleEndian<quint16>(head.constData() + 8));
}

struct QtSize {
    QSize stored;             // as the file stores the picture
    int orientation = 1;      // what turns it upright, as EXIF numbers it
    bool qtTransform = false; // Qt's reader turns it itself
    bool whole = true;        // no part of the file reaches past its end
};

// Read before the reader touches the device, which then starts at the beginning.
QtSize DeclaredSize(QImageReader& reader, QIODevice& device, PictureFormat format) {
    QtSize size;
    if (format == PictureFormat::Png) {
        // libpng allocates what a chunk's length says before it finds the data missing: a chunk reaching past the
        // end of the file (cut short, or a damaged length) is refused before libpng reads anything.
        const ChunkWalk walk = WalkChunks(device, 8, "eXIf", true);
        size.whole = walk.whole;
        size.orientation = OrientationOf(walk);
    } else if (format == PictureFormat::WebP) {
        size.orientation = OrientationOf(WalkChunks(device, 12, "EXIF", false));
    } else if (format == PictureFormat::Gif) {
        size.stored = GifScreenSize(device);
    }
    device.seek(0);
    if (!size.whole)
        return size;
    if (format != PictureFormat::Gif)
        size.stored = reader.size();
    size.qtTransform = reader.transformation() != QImageIOHandler::TransformationNone;
    // Should a later Qt apply these chunks itself, its transformation says so and ours is left out.
    if (size.qtTransform)
        size.orientation = 1;
    return size;
}

QSize Upright(const QtSize& size, const QImageReader& reader) {
    if (size.qtTransform)
        return (reader.transformation() & QImageIOHandler::TransformationRotate90) ? size.stored.transposed()
                                                                                   : size.stored;
    return OrientedSize(size.stored, size.orientation);
}

// The stored picture turned upright in the reader's own pixel format (16 bits, a palette and grey are kept).
QImage Oriented(const QImage& image, int orientation) {
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5: // transposed
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7: // transversed
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

// asStored: the reader's own pixel format, for writing the picture again without loss; else ToDecodedFormat's.
QImage DecodeWithQt(QIODevice& device, PictureFormat format, const std::string& name, std::int64_t maxBytes,
                    int* bitDepth, bool asStored = false) {
    QImageReader reader(&device, QtFormatOf(format));
    reader.setAutoTransform(true);
    // Qt's own guard, in whole megabytes, for what its readers allocate.
    reader.setAllocationLimit(int(std::clamp<std::int64_t>(maxBytes >> 20, 1, kMaxDecodeBytes >> 20)));
    const QtSize size = DeclaredSize(reader, device, format);
    if (!size.whole)
        Refuse(format, name, "a part of it reaches past the end of the file (cut short or damaged)");
    if (!size.stored.isValid() || size.stored.isEmpty())
        Refuse(format, name, "no usable header (" + reader.errorString().toStdString() + ")");
    CheckDeclared(format, name, size.stored.width(), size.stored.height(), maxBytes);
    // Qt's PNG reader fills an image of the right size and format it is given.
    QImage image;
    if (format == PictureFormat::Png && reader.imageFormat() != QImage::Format_Invalid)
        image = NewLargeImage(size.stored, reader.imageFormat());
    if (!reader.read(&image) || image.isNull())
        Refuse(format, name, reader.errorString().toStdString());
    // A reader that gives more than it declared (a GIF frame larger than its screen) is held to the same limit.
    CheckDeclared(format, name, image.width(), image.height(), maxBytes);
    // Qt's GIF reader gives 32 bits a pixel whatever the palette.
    if (bitDepth)
        *bitDepth = format == PictureFormat::Gif ? 8 : StoredDepth(image);
    if (size.orientation != 1) {
        const QColorSpace colours = image.colorSpace();
        image = Oriented(image, size.orientation);
        if (image.isNull())
            Refuse(format, name, "not enough memory to turn it upright");
        image.setColorSpace(colours); // a turned copy has none
    }
    return asStored ? image : ToDecodedFormat(std::move(image));
}

// ---- HEIC and AVIF through libheif ----

struct HeifFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
template <typename T> using HeifPtr = std::unique_ptr<T, HeifFree>;

void Check(heif_error error, PictureFormat format, const std::string& name) {
    if (error.code != heif_error_Ok)
        Refuse(format, name, error.message ? error.message : "libheif error");
}

// The primary picture of a HEIF file, its size upright as libheif gives it (irot and imir applied).
struct HeifPrimary {
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> handle;
};

HeifPrimary OpenHeif(const std::string& path, const std::uint8_t* data, std::size_t size, PictureFormat format,
                     const std::string& name) {
    RequireDecoder(format, name);
    HeifPrimary heif;
    heif.context.reset(heif_context_alloc());
    if (!heif.context)
        Refuse(format, name, "no memory for libheif");
    // libheif's own bound, before it reads any image size.
    heif_context_set_maximum_image_size_limit(heif.context.get(), int(kMaxSide));
    Check(data ? heif_context_read_from_memory_without_copy(heif.context.get(), data, size, nullptr)
               : heif_context_read_from_file(heif.context.get(), path.c_str(), nullptr),
          format, name);
    heif_image_handle* handle = nullptr;
    Check(heif_context_get_primary_image_handle(heif.context.get(), &handle), format, name);
    heif.handle.reset(handle);
    return heif;
}

QSize HeifSize(const HeifPrimary& heif) {
    return QSize(heif_image_handle_get_width(heif.handle.get()), heif_image_handle_get_height(heif.handle.get()));
}

QImage DecodeHeif(const std::string& path, const std::uint8_t* data, std::size_t size, PictureFormat format,
                  const std::string& name, std::int64_t maxBytes, int* bitDepth) {
    const HeifPrimary heif = OpenHeif(path, data, size, format, name);
    const QSize upright = HeifSize(heif);
    CheckDeclared(format, name, upright.width(), upright.height(), maxBytes);
    const bool alpha = heif_image_handle_has_alpha_channel(heif.handle.get()) != 0;
    HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    Check(heif_decode_image(heif.handle.get(), &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
          format, name);
    const HeifPtr<heif_image> image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || width > upright.width() || height > upright.height())
        Refuse(format, name, "libheif gave no usable picture");
    if (bitDepth)
        *bitDepth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(heif.handle.get())) * (alpha ? 4 : 3);
    // A view of libheif's pixels, copied by the conversion.
    const QImage view(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage result = view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (result.isNull())
        Refuse(format, name, "not enough memory");
    return result;
}

bool AllOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] >> 24) != 0xFF)
                return false;
    }
    return true;
}

QImage Decode(PictureFormat format, const std::string& path, const std::uint8_t* data, std::size_t size,
              const std::string& name, std::int64_t maxBytes, int* bitDepth) {
    if (ThroughHeif(format))
        return ToDecodedFormat(DecodeHeif(path, data, size, format, name, maxBytes, bitDepth));
    if (!QtFormatOf(format))
        throw ImageError("'" + name + "' cannot be shown: " + WhyCannotDecode(format));
    RequireDecoder(format, name);
    if (data) {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return DecodeWithQt(buffer, format, name, maxBytes, bitDepth);
    }
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        Refuse(format, name, file.errorString().toStdString());
    return DecodeWithQt(file, format, name, maxBytes, bitDepth);
}

} // namespace

QImage ToDecodedFormat(QImage image) {
    if (image.isNull() || image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // An alpha channel that every pixel fills completely says nothing: the picture is opaque.
    if (!image.isNull() && AllOpaque(image))
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

QImage DecodeOtherFile(PictureFormat format, const std::string& path, std::int64_t maxBytes, int* bitDepth) {
    return Decode(format, path, nullptr, 0, path, maxBytes, bitDepth);
}

QImage DecodeOtherMemory(PictureFormat format, const std::uint8_t* data, std::size_t size, const std::string& name,
                         std::int64_t maxBytes, int* bitDepth) {
    static const std::uint8_t kNothing = 0;
    return Decode(format, {}, data ? data : &kNothing, data ? size : 0, name, maxBytes, bitDepth);
}

QImage DecodeQtMemoryAsStored(PictureFormat format, const std::uint8_t* data, std::size_t size,
                              const std::string& name) {
    if (!QtFormatOf(format))
        throw ImageError("'" + name + "' cannot be shown: " + WhyCannotDecode(format));
    RequireDecoder(format, name);
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodeWithQt(buffer, format, name, kMaxDecodeBytes, nullptr, true);
}

QSize ReadOtherSize(PictureFormat format, const std::string& path) {
    try {
        if (ThroughHeif(format))
            return HeifSize(OpenHeif(path, nullptr, 0, format, path));
        if (!QtFormatOf(format) || !CanDecode(format))
            return {};
        QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QImageReader reader(&file, QtFormatOf(format));
        reader.setAutoTransform(true);
        const QtSize size = DeclaredSize(reader, file, format);
        return size.stored.isValid() ? Upright(size, reader) : QSize();
    } catch (const ImageError&) {
        return {};
    }
}

} // namespace muralo::codec
