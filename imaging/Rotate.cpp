#include "imaging/Rotate.h"

#include "base/AtomicFile.h"
#include "base/PictureFormats.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/Thumbnails.h"
#include "log/Trace.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTransform>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace muralo::imaging {
namespace {

constexpr int kReencodeQuality = 90;

// A turn or mirror of the plane as a matrix over (x, y), y pointing down: (x, y) -> (a x + b y, c x + d y).
struct Matrix {
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
};

Matrix operator*(const Matrix& l, const Matrix& r) {
    return {l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d, l.c * r.a + l.d * r.c, l.c * r.b + l.d * r.d};
}

struct Operation {
    int tjOp;
    Matrix m;
};

constexpr Operation kOperations[] = {
    {TJXOP_NONE, {1, 0, 0, 1}},      {TJXOP_HFLIP, {-1, 0, 0, 1}},       {TJXOP_VFLIP, {1, 0, 0, -1}},
    {TJXOP_TRANSPOSE, {0, 1, 1, 0}}, {TJXOP_TRANSVERSE, {0, -1, -1, 0}}, {TJXOP_ROT90, {0, -1, 1, 0}},
    {TJXOP_ROT180, {-1, 0, 0, -1}},  {TJXOP_ROT270, {0, 1, -1, 0}},
};

Matrix MatrixOf(int tjOp) {
    for (const Operation& op : kOperations)
        if (op.tjOp == tjOp)
            return op.m;
    return {1, 0, 0, 1};
}

// What EXIF orientation 1..8 does to the stored picture to show it upright.
int OperationOfOrientation(int orientation) {
    static constexpr int kByOrientation[] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                                             TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    return orientation >= 1 && orientation <= 8 ? kByOrientation[orientation] : TJXOP_NONE;
}

// The one transform of the stored picture that shows it upright and then turns it.
int CombinedOperation(int orientation, Rotation rotation) {
    const Matrix turn = MatrixOf(rotation == Rotation::Clockwise90 ? TJXOP_ROT90 : TJXOP_ROT270);
    const Matrix all = turn * MatrixOf(OperationOfOrientation(orientation));
    for (const Operation& op : kOperations)
        if (op.m == all)
            return op.tjOp;
    return TJXOP_NONE; // unreachable: the eight form a group
}

// Calls visit(code, payload, size) for each marker segment before the first scan; false when the segments are
// cut short.
bool ForEachSegment(std::uint8_t* data, std::size_t size,
                    const std::function<void(int, std::uint8_t*, std::size_t)>& visit) {
    std::size_t at = 2; // after the start marker
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        const int code = data[at + 1];
        if (code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (code == 0xD9 || code == 0xDA)
            return true;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) { // markers without a length
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return false;
        visit(code, data + at + 4, length - 2);
        at += 2 + length;
    }
    return false;
}

bool IsExif(const std::uint8_t* payload, std::size_t size) {
    return size >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0;
}

int OrientationIn(std::vector<std::uint8_t>& bytes) {
    int orientation = 0;
    ForEachSegment(bytes.data(), bytes.size(), [&](int code, std::uint8_t* payload, std::size_t size) {
        if (code == 0xE1 && orientation == 0 && IsExif(payload, size))
            orientation = codec::ExifOrientation(payload, size);
    });
    return orientation == 0 ? 1 : orientation;
}

// The first EXIF block's orientation, as the decoder reads it, set to "as stored".
void ResetOrientation(std::uint8_t* data, std::size_t size) {
    bool done = false;
    ForEachSegment(data, size, [&](int code, std::uint8_t* payload, std::size_t length) {
        if (code == 0xE1 && !done && IsExif(payload, length)) {
            codec::SetExifOrientation(payload, length, 1);
            done = true;
        }
    });
}

struct TjHandle {
    tjhandle h = tjInitTransform();
    ~TjHandle() {
        if (h)
            tjDestroy(h);
    }
};

struct TjBuffer {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~TjBuffer() { tjFree(data); }
};

// The coefficients turned as they are: nothing decoded, nothing lost. False when the size is not a whole number
// of blocks in the direction that moves (or the file is damaged).
bool TurnLosslessly(std::vector<std::uint8_t>& bytes, int operation, std::vector<std::uint8_t>& out, std::string& why) {
    TjHandle tj;
    if (!tj.h) {
        why = "no transformer";
        return false;
    }
    // The transformer holds every coefficient of the picture: refuse what the decoder would refuse.
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                            &colourspace) == 0) {
        if (const std::string tooBig = codec::CheckDimensions(width, height); !tooBig.empty())
            throw ImageError("JPEG file declares " + tooBig + " pixels, more than this program accepts");
    }
    tjtransform transform{};
    transform.op = operation;
    transform.options = TJXOPT_PERFECT;
    TjBuffer result;
    // A warning means damaged data that libjpeg would fill with grey: such a file is never rewritten.
    if (tjTransform(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), 1, &result.data, &result.size,
                    &transform, TJFLAG_STOPONWARNING) != 0) {
        why = tjGetErrorStr2(tj.h);
        if (tjGetErrorCode(tj.h) == TJERR_WARNING)
            throw ImageError("JPEG file is damaged (" + why + "); it is left as it is");
        return false;
    }
    out.assign(result.data, result.data + result.size);
    ResetOrientation(out.data(), out.size());
    return true;
}

// Decoded, turned and written again; the markers (EXIF, colour profile, comments) go along, apart from the JFIF
// and Adobe markers, which describe the old encoding.
void TurnByReencoding(const std::string& name, std::vector<std::uint8_t>& bytes, Rotation rotation) {
    codec::JpegResult decoded;
    if (!codec::DecodeJpegMemory(bytes.data(), bytes.size(), QSize(), decoded))
        throw ImageError("JPEG file '" + name + "' cannot be decoded: " + decoded.error);
    if (decoded.warnings > 0)
        throw ImageError("JPEG file '" + name + "' is damaged; it is left as it is");
    const QImage turned = codec::ApplyExifOrientation(decoded.image, rotation == Rotation::Clockwise90 ? 6 : 8);
    if (turned.isNull())
        throw ImageError("not enough memory to turn '" + name + "'");
    std::vector<codec::JpegMarker> markers;
    ForEachSegment(bytes.data(), bytes.size(), [&](int code, std::uint8_t* payload, std::size_t size) {
        if ((code > 0xE0 && code <= 0xEF && code != 0xEE) || code == 0xFE)
            markers.push_back({code, std::vector<std::uint8_t>(payload, payload + size)});
    });
    for (codec::JpegMarker& m : markers)
        if (m.code == 0xE1 && IsExif(m.data.data(), m.data.size())) {
            codec::SetExifOrientation(m.data.data(), m.data.size(), 1);
            break;
        }
    AtomicFile file(name);
    codec::WriteJpeg(file, turned, kReencodeQuality, markers);
    file.Commit(Durability::Durable);
}

// What a WebP file's picture is stored as: its first chunk after any extended header names the codec.
enum class WebPKind { Lossless, Lossy, Animated, Unknown };

WebPKind KindOfWebP(const std::string& bytes) {
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view type(bytes.data() + at, 4);
        if (type == "VP8L")
            return WebPKind::Lossless;
        if (type == "VP8 " || type == "ALPH") // a lossy picture, or the alpha plane of one
            return WebPKind::Lossy;
        if (type == "ANIM" || type == "ANMF")
            return WebPKind::Animated;
        const std::uint32_t length =
            std::uint32_t(std::uint8_t(bytes[at + 4])) | std::uint32_t(std::uint8_t(bytes[at + 5])) << 8 |
            std::uint32_t(std::uint8_t(bytes[at + 6])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 7])) << 24;
        at += 8 + std::size_t(length) + (length & 1);
    }
    return WebPKind::Unknown;
}

// Why a picture of format cannot be turned without loss; "" when it can (PNG, TIFF, lossless WebP).
std::string WhyNotTurned(PictureFormat format, const std::string& bytes) {
    switch (format) {
    case PictureFormat::Png:
    case PictureFormat::Tiff:
        return {};
    case PictureFormat::WebP:
        switch (KindOfWebP(bytes)) {
        case WebPKind::Lossless:
            return {};
        case WebPKind::Animated:
            return "an animated WebP picture cannot be turned here";
        default:
            return "a lossy WebP picture would lose quality if encoded again";
        }
    case PictureFormat::Gif:
        return "GIF pictures cannot be written here (Qt has no GIF writer)";
    case PictureFormat::Heic:
    case PictureFormat::Avif:
        return std::string("a ") + std::string(InfoOf(format).name) + " picture would lose quality if encoded again";
    default:
        return "it is not a picture in a format this program can turn";
    }
}

// Decoded as stored, turned, and written again by Qt's writer without loss: the same pixels, 16-bit channels and
// the palette kept; a lossless WebP stays lossless (Qt's writer encodes VP8L at quality 100). The file is written
// upright, with no orientation left to apply.
void TurnWithQt(PictureFormat format, const std::string& name, const std::string& bytes, Rotation rotation) {
    const QImage picture =
        codec::DecodeQtMemoryAsStored(format, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), name);
    const QImage turned = picture.transformed(QTransform().rotate(rotation == Rotation::Clockwise90 ? 90 : 270));
    if (turned.isNull())
        throw ImageError("not enough memory to turn '" + name + "'");
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, codec::QtFormatOf(format));
    if (format == PictureFormat::WebP)
        writer.setQuality(100);
    if (format == PictureFormat::Tiff)
        writer.setCompression(1); // LZW
    if (!writer.write(turned))
        throw ImageError("'" + name + "' cannot be written again: " + writer.errorString().toStdString());
    WriteFileAtomically(name, std::string_view(out.constData(), std::size_t(out.size())), Durability::Durable);
}

} // namespace

RotateResult RotateFile(const QString& path, Rotation rotation) {
    RotateResult result;
    const std::string name = QFile::encodeName(path).toStdString();
    try {
        // The new file keeps the old one's mode; one the user may not change is not turned at all.
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && (::access(name.c_str(), W_OK) != 0 || !(st.st_mode & S_IWUSR)))
            throw ImageError("'" + name + "' is read-only; it is left as it is");
        std::string contents;
        if (!ReadWholeFile(name, contents))
            throw ImageError("'" + name + "' does not exist");
        const PictureFormat format =
            SniffFormat(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
        if (format == PictureFormat::Jpeg) {
            std::vector<std::uint8_t> bytes(contents.begin(), contents.end());
            contents = std::string();
            const int operation = CombinedOperation(OrientationIn(bytes), rotation);
            std::vector<std::uint8_t> out;
            std::string why;
            if (TurnLosslessly(bytes, operation, out, why)) {
                WriteFileAtomically(name, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
                                    Durability::Durable);
                result.lossless = true;
            } else {
                Trace("rotate: '" + name + "' cannot be turned losslessly (" + why + "), encoding it again", 1);
                TurnByReencoding(name, bytes, rotation);
            }
        } else if (format == PictureFormat::Bmp) {
            const QImage picture =
                codec::ReadBmpMemory(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size(), name);
            contents = std::string();
            const QImage turned = codec::ApplyExifOrientation(picture, rotation == Rotation::Clockwise90 ? 6 : 8);
            if (turned.isNull())
                throw ImageError("not enough memory to turn '" + name + "'");
            AtomicFile file(name);
            codec::WriteBmp(file, turned);
            file.Commit(Durability::Durable);
        } else if (const std::string why = WhyNotTurned(format, contents); why.empty()) {
            TurnWithQt(format, name, contents, rotation);
            result.lossless = true;
        } else {
            throw ImageError("'" + name + "' is left as it is: " + why);
        }
    } catch (const std::exception& e) {
        result.error = QString::fromStdString(e.what());
        return result;
    }
    result.ok = true;
    ForgetThumbnails(ThumbnailCacheRoot(), path);
    return result;
}

} // namespace muralo::imaging
