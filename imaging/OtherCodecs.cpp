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

} // namespace

// The first chunk that names the codec, after any extended header, ICC profile or animation header.
WebPKind WebPKindOf(QIODevice& device) {
    const qint64 start = device.pos();
    WebPKind kind = WebPKind::Unknown;
    bool alpha = false;
    for (qint64 at = 12; kind == WebPKind::Unknown && at + 8 <= device.size() && device.seek(at);) {
        char head[8];
        if (device.read(head, 8) != 8)
            break;
        const std::string_view type(head, 4);
        if (type == "VP8L")
            kind = WebPKind::Lossless;
        else if (type == "VP8 ")
            kind = alpha ? WebPKind::LossyWithAlpha : WebPKind::Lossy;
        else if (type == "ANIM" || type == "ANMF")
            kind = WebPKind::Animated;
        alpha = alpha || type == "ALPH"; // the alpha plane of a lossy picture comes before it
        const quint32 length = qFromLittleEndian<quint32>(head + 4);
        at += 8 + qint64(length) + (length & 1);
    }
    device.seek(start);
    return kind;
}

namespace {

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

// What a decode through Qt is asked for.
struct QtRequest {
    std::int64_t maxBytes = kMaxDecodeBytes;
    int* bitDepth = nullptr;
    bool asStored = false; // the reader's own pixel format, for writing the picture again without loss
    QSize fit;             // upright; where the reader can decode smaller, at most this size (covering it)
    QSize* trueSize = nullptr;
};

std::int64_t BytesOf(QSize size, QImage::Format format) {
    const std::int64_t bits = QImage::toPixelFormat(format).bitsPerPixel();
    return ((std::int64_t(size.width()) * bits + 31) >> 5 << 2) * size.height();
}

std::string Mebibytes(std::int64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// Refused before anything is allocated when what the decode holds at its peak exceeds maxBytes.
void CheckPeak(PictureFormat format, const std::string& name, std::int64_t peak, std::int64_t maxBytes) {
    if (peak > maxBytes)
        throw ImageError(FileOf(format, name) + " would take " + Mebibytes(peak) + " to decode, more than the " +
                         Mebibytes(maxBytes) + " a decode may take");
}

// Whether Qt's PNG reader decodes the picture row by row into a smaller one when asked to: not an interlaced one,
// nor one of 16 bits a sample, which it decodes whole before scaling it.
bool PngScalesRowByRow(QIODevice& device) {
    const QByteArray head = device.peek(29);
    return head.size() == 29 && head[24] <= 8 && head[28] == 0;
}

// Bytes a pixel Qt's reader holds besides the picture it gives, as far as the file's first bytes tell: libwebp
// decodes a lossless picture (and a lossless alpha plane) whole into a buffer of its own, an animation is drawn on
// a canvas of its own, libtiff may read a strip as large as the picture, and the GIF reader keeps a copy of the
// screen for its frames' disposal.
std::int64_t ReaderOverheadPerPixel(PictureFormat format, QIODevice& device, QImage::Format stored) {
    switch (format) {
    case PictureFormat::WebP:
        switch (WebPKindOf(device)) {
        case WebPKind::Animated:
            return 8;
        case WebPKind::Lossless:
        case WebPKind::LossyWithAlpha:
            return 4;
        default:
            return 0;
        }
    case PictureFormat::Tiff:
        return QImage::toPixelFormat(stored).bitsPerPixel() / 8;
    case PictureFormat::Gif:
        return 4;
    default:
        return 0;
    }
}

QImage DecodeWithQt(QIODevice& device, PictureFormat format, const std::string& name, const QtRequest& request) {
    const std::int64_t maxBytes = request.maxBytes;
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
    if (request.trueSize)
        *request.trueSize = Upright(size, reader);
    // A picture shown smaller is decoded smaller where the reader can.
    QSize wanted = size.stored;
    const bool turned = size.orientation != 1 || size.qtTransform;
    if (format == PictureFormat::Png && !request.asStored && request.fit.isValid() && !request.fit.isEmpty() &&
        PngScalesRowByRow(device)) {
        const QSize fit = OrientedSize(request.fit, size.orientation); // as stored
        const QSize smaller = size.stored.scaled(fit, Qt::KeepAspectRatioByExpanding).expandedTo(QSize(1, 1));
        if (smaller.width() < size.stored.width() && smaller.height() < size.stored.height()) {
            reader.setScaledSize(smaller);
            wanted = smaller;
        }
    }
    // Every buffer the decode holds at once, counted before the reader allocates any: the reader's picture and its
    // own working memory, the upright copy, and the picture in the format the program works with.
    const QImage::Format declared = reader.imageFormat();
    const QImage::Format stored =
        wanted != size.stored || declared == QImage::Format_Invalid ? QImage::Format_ARGB32 : declared;
    const std::int64_t storedBytes = BytesOf(wanted, stored);
    const std::int64_t pixels = std::int64_t(wanted.width()) * wanted.height();
    const bool converted = !request.asStored && stored != QImage::Format_RGB32 && stored != QImage::Format_ARGB32;
    const std::int64_t readerOverhead =
        wanted == size.stored ? ReaderOverheadPerPixel(format, device, stored) * pixels : 0;
    CheckPeak(format, name,
              std::max({storedBytes + readerOverhead, storedBytes * (turned ? 2 : 1),
                        storedBytes + (converted ? 4 * pixels : 0)}),
              maxBytes);
    // Qt's PNG reader fills an image of the right size and format it is given.
    QImage image;
    if (format == PictureFormat::Png && wanted == size.stored && declared != QImage::Format_Invalid)
        image = NewLargeImage(size.stored, declared);
    if (!reader.read(&image) || image.isNull())
        Refuse(format, name, reader.errorString().toStdString());
    // A reader that gives more than it declared (a GIF frame larger than its screen) is held to the same limit.
    CheckDeclared(format, name, image.width(), image.height(), maxBytes);
    // Qt's GIF reader gives 32 bits a pixel whatever the palette.
    if (request.bitDepth)
        *request.bitDepth = format == PictureFormat::Gif ? 8 : StoredDepth(image);
    if (size.orientation != 1) {
        const QColorSpace colours = image.colorSpace();
        image = Oriented(image, size.orientation);
        if (image.isNull())
            Refuse(format, name, "not enough memory to turn it upright");
        image.setColorSpace(colours); // a turned copy has none
    }
    return request.asStored ? image : ToDecodedFormat(std::move(image));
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
    // libheif's decoded planes (three and the alpha plane at most, two bytes a sample above 8 bits), its
    // interleaved RGB copy, and ours.
    const std::int64_t sample = heif_image_handle_get_luma_bits_per_pixel(heif.handle.get()) > 8 ? 2 : 1;
    CheckPeak(format, name,
              std::int64_t(upright.width()) * upright.height() * (sample * (alpha ? 4 : 3) + (alpha ? 4 : 3) + 4),
              maxBytes);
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
              const std::string& name, const QtRequest& request) {
    if (ThroughHeif(format)) {
        QImage image = ToDecodedFormat(DecodeHeif(path, data, size, format, name, request.maxBytes, request.bitDepth));
        if (request.trueSize)
            *request.trueSize = image.size();
        return image;
    }
    if (!QtFormatOf(format))
        throw ImageError("'" + name + "' cannot be shown: " + WhyCannotDecode(format));
    RequireDecoder(format, name);
    if (data) {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return DecodeWithQt(buffer, format, name, request);
    }
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        Refuse(format, name, file.errorString().toStdString());
    return DecodeWithQt(file, format, name, request);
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
    QtRequest request;
    request.maxBytes = maxBytes;
    request.bitDepth = bitDepth;
    return Decode(format, path, nullptr, 0, path, request);
}

QImage DecodeOtherFileToFit(PictureFormat format, const std::string& path, QSize fit, std::int64_t maxBytes,
                            int* bitDepth, QSize* trueSize) {
    QtRequest request;
    request.maxBytes = maxBytes;
    request.bitDepth = bitDepth;
    request.fit = fit;
    request.trueSize = trueSize;
    return Decode(format, path, nullptr, 0, path, request);
}

QImage DecodeOtherMemory(PictureFormat format, const std::uint8_t* data, std::size_t size, const std::string& name,
                         std::int64_t maxBytes, int* bitDepth) {
    static const std::uint8_t kNothing = 0;
    QtRequest request;
    request.maxBytes = maxBytes;
    request.bitDepth = bitDepth;
    return Decode(format, {}, data ? data : &kNothing, data ? size : 0, name, request);
}

QImage DecodeQtMemoryAsStored(PictureFormat format, const std::uint8_t* data, std::size_t size, const std::string& name,
                              std::int64_t maxBytes) {
    if (!QtFormatOf(format))
        throw ImageError("'" + name + "' cannot be shown: " + WhyCannotDecode(format));
    RequireDecoder(format, name);
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QtRequest request;
    request.maxBytes = maxBytes;
    request.asStored = true;
    return DecodeWithQt(buffer, format, name, request);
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
