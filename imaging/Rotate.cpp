#include "imaging/Rotate.h"

#include "base/AtomicFile.h"
#include "base/PictureFormats.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/Thumbnails.h"
#include "log/Trace.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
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

std::string Mebibytes(std::int64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// A turn holds what a decode may hold at most, counted before anything is allocated.
void CheckTurnMemory(std::int64_t bytes) {
    if (bytes > codec::kMaxDecodeBytes)
        throw ImageError("turning it would take " + Mebibytes(bytes) + ", more than the " +
                         Mebibytes(codec::kMaxDecodeBytes) + " a decode may take; it is left as it is");
}

// What libjpeg-turbo's transformer holds: every coefficient of the picture (two bytes each, in whole blocks of
// whole MCUs), and the turned coefficients beside them.
std::int64_t LosslessTurnBytes(int width, int height, int subsampling, int colourspace) {
    const auto blocks = [](std::int64_t samples) { return (samples + 7) / 8; };
    const std::int64_t mcuWidth = tjMCUWidth[subsampling], mcuHeight = tjMCUHeight[subsampling];
    const std::int64_t paddedWidth = (width + mcuWidth - 1) / mcuWidth * mcuWidth;
    const std::int64_t paddedHeight = (height + mcuHeight - 1) / mcuHeight * mcuHeight;
    const std::int64_t luma = blocks(paddedWidth) * blocks(paddedHeight);
    const std::int64_t chroma = blocks(paddedWidth * 8 / mcuWidth) * blocks(paddedHeight * 8 / mcuHeight);
    const std::int64_t components = subsampling == TJSAMP_GRAY                             ? luma
                                    : colourspace == TJCS_CMYK || colourspace == TJCS_YCCK ? 2 * luma + 2 * chroma
                                                                                           : luma + 2 * chroma;
    return 2 * components * 64 * 2;
}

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
        CheckTurnMemory(LosslessTurnBytes(width, height, subsampling, colourspace) + 2 * std::int64_t(bytes.size()));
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
    // The picture and its turned copy, four bytes a pixel each.
    TjHandle tj;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tj.h && tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                                    &subsampling, &colourspace) == 0)
        CheckTurnMemory(std::int64_t(width) * height * 8 + std::int64_t(bytes.size()));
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

// ---- what a file carries besides its pixels ----

std::uint32_t Get32(const std::string& b, std::size_t at, bool little) {
    const auto u = [&](std::size_t i) { return std::uint32_t(std::uint8_t(b[at + i])); };
    return little ? u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24 : u(3) | u(2) << 8 | u(1) << 16 | u(0) << 24;
}

std::uint32_t Get16(const std::string& b, std::size_t at, bool little) {
    const auto u = [&](std::size_t i) { return std::uint32_t(std::uint8_t(b[at + i])); };
    return little ? u(0) | u(1) << 8 : u(1) | u(0) << 8;
}

std::string Listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// A PNG chunk that an editor may copy into a changed picture as it is (the fifth bit of its last letter, as PNG
// defines it), and that Qt's writer does not write itself: Qt keeps the texts, and EXIF is never kept. Chunks
// that are not safe to copy describe the old pixels, and PNG asks for them to be left out of a changed picture;
// the colour ones among them go along as the picture's colour space.
bool CopiedAsItIs(std::string_view type) {
    return (type[3] & 0x20) != 0 && (type[0] & 0x20) != 0 && type != "tEXt" && type != "zTXt" && type != "iTXt" &&
           type != "eXIf";
}

// The chunks of a PNG file in order: type and the whole chunk (length, type, data, CRC).
std::vector<std::pair<std::string, std::string_view>> PngChunks(std::string_view bytes) {
    std::vector<std::pair<std::string, std::string_view>> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length =
            std::size_t(std::uint8_t(bytes[at])) << 24 | std::size_t(std::uint8_t(bytes[at + 1])) << 16 |
            std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::size_t(std::uint8_t(bytes[at + 3]));
        if (length > bytes.size() - at - 12)
            break;
        chunks.emplace_back(std::string(bytes.substr(at + 4, 4)), bytes.substr(at, 12 + length));
        at += 12 + length;
    }
    return chunks;
}

std::string PngLoss(const std::string& bytes) {
    for (const auto& chunk : PngChunks(bytes))
        if (chunk.first == "acTL")
            return "it is an animated PNG picture, and only its first frame would be kept";
    return {};
}

// Qt's PNG with the original's chunks that are safe to copy, each on its side of the picture data as before.
std::string WithChunksOf(const std::string& original, std::string_view written) {
    std::string before, after;
    bool data = false;
    for (const auto& [type, chunk] : PngChunks(original)) {
        data = data || type == "IDAT";
        if (CopiedAsItIs(type))
            (data ? after : before).append(chunk);
    }
    std::string out(written.substr(0, 8));
    bool inserted = false;
    for (const auto& [type, chunk] : PngChunks(written)) {
        if (!inserted && type == "IDAT") {
            out += before;
            inserted = true;
        }
        if (type == "IEND")
            out += after;
        out.append(chunk);
    }
    return out;
}

std::string WebPLoss(const std::string& bytes) {
    std::vector<std::string> lost;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string type = bytes.substr(at, 4);
        if (type == "XMP ")
            return "its XMP metadata would be lost (Qt's WebP writer cannot write it)";
        // The colour profile goes along as the picture's colour space; EXIF is not kept, as for every format.
        if (type != "VP8X" && type != "VP8L" && type != "ICCP" && type != "EXIF")
            lost.push_back(type);
        const std::uint32_t length = Get32(bytes, at + 4, true);
        at += 8 + std::size_t(length) + (length & 1);
    }
    return lost.empty() ? std::string()
                        : "its WebP chunks " + Listed(lost) + " would be lost (Qt's WebP writer cannot write them)";
}

// TIFF tags that describe how the pixels are stored, which the writer makes anew, and those kept otherwise: the
// colour profile (as the colour space), the chromaticities (turned into one), EXIF and GPS (not kept, as for
// every format) and the page number of a one-page file.
bool TiffTagKept(std::uint32_t tag) {
    static constexpr std::uint32_t kKept[] = {254, 255, 256, 257, 258, 259, 262, 263, 266, 273, 274,   277,   278,  279,
                                              280, 281, 282, 283, 284, 296, 297, 317, 318, 319, 320,   322,   323,  324,
                                              325, 338, 339, 340, 341, 347, 529, 530, 531, 532, 34665, 34675, 34853};
    return std::find(std::begin(kKept), std::end(kKept), tag) != std::end(kKept);
}

std::string TiffTagName(std::uint32_t tag) {
    static const std::map<std::uint32_t, const char*> kNames = {
        {269, "DocumentName"}, {270, "ImageDescription"}, {271, "Make"},        {272, "Model"},
        {285, "PageName"},     {301, "TransferFunction"}, {305, "Software"},    {306, "DateTime"},
        {315, "Artist"},       {316, "HostComputer"},     {330, "SubIFDs"},     {700, "XMP"},
        {33432, "Copyright"},  {33723, "IPTC"},           {34377, "Photoshop"}, {37724, "ImageSourceData"}};
    const auto it = kNames.find(tag);
    return it != kNames.end() ? it->second : "tag " + std::to_string(tag);
}

struct TiffCheck {
    std::string loss;
    QColorSpace colours; // from the chromaticities, for a file without a colour profile
};

// What the first page's tags would lose, and how many pages there are. What lies outside the data ends the walk;
// the reader then refuses a file whose first page does.
TiffCheck CheckTiff(const std::string& b) {
    TiffCheck check;
    if (b.size() < 8 || (b.compare(0, 2, "II") != 0 && b.compare(0, 2, "MM") != 0))
        return check;
    const bool little = b[0] == 'I';
    if (Get16(b, 2, little) != 42) {
        check.loss = "a BigTIFF file is not checked for what a turn would lose";
        return check;
    }
    std::uint32_t ifd = Get32(b, 4, little);
    const auto entries = [&](std::uint32_t at) { return std::uint32_t(Get16(b, at, little)); };
    if (std::size_t(ifd) + 2 > b.size())
        return check;
    const std::uint32_t count = entries(ifd);
    std::vector<std::string> lost;
    bool profile = false, separated = false;
    std::map<std::uint32_t, std::vector<double>> chromaticities;
    for (std::uint32_t i = 0; i < count && std::size_t(ifd) + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const std::size_t entry = std::size_t(ifd) + 2 + 12 * std::size_t(i);
        const std::uint32_t tag = Get16(b, entry, little);
        const std::uint32_t type = Get16(b, entry + 2, little);
        const std::uint32_t n = Get32(b, entry + 4, little);
        if (!TiffTagKept(tag))
            lost.push_back(TiffTagName(tag));
        profile = profile || tag == 34675;
        if (tag == 262)
            separated = Get16(b, entry + 8, little) == 5;
        if ((tag == 318 || tag == 319) && type == 5 && n <= 6) { // RATIONAL pairs, stored at an offset
            const std::size_t at = Get32(b, entry + 8, little);
            for (std::uint32_t k = 0; k < n && at + 8 * (k + 1) <= b.size(); ++k) {
                const std::uint32_t denominator = Get32(b, at + 8 * k + 4, little);
                chromaticities[tag].push_back(denominator ? double(Get32(b, at + 8 * k, little)) / denominator : 0);
            }
        }
    }
    int pages = 1;
    std::vector<std::uint32_t> seen{ifd};
    for (std::size_t end = std::size_t(ifd) + 2 + 12 * std::size_t(count); end + 4 <= b.size();) {
        const std::uint32_t next = Get32(b, end, little);
        if (next == 0 || std::size_t(next) + 2 > b.size() || std::find(seen.begin(), seen.end(), next) != seen.end())
            break;
        seen.push_back(next);
        ++pages;
        end = std::size_t(next) + 2 + 12 * std::size_t(entries(next));
    }
    if (pages > 1)
        check.loss = "it holds " + std::to_string(pages) + " pages, and only the first would be kept";
    else if (separated)
        check.loss = "a CMYK TIFF picture would be written back as RGB";
    else if (!lost.empty())
        check.loss = "its TIFF tags " + Listed(lost) + " would be lost (Qt's TIFF writer cannot write them)";
    const std::vector<double>& white = chromaticities[318];
    const std::vector<double>& primaries = chromaticities[319];
    if (!profile && white.size() == 2 && primaries.size() == 6)
        check.colours = QColorSpace(QPointF(white[0], white[1]), QPointF(primaries[0], primaries[1]),
                                    QPointF(primaries[2], primaries[3]), QPointF(primaries[4], primaries[5]),
                                    QColorSpace::TransferFunction::SRgb);
    return check;
}

// Decoded as stored, turned, and written again by Qt's writer without loss: the same pixels, 16-bit channels and
// the palette kept; a lossless WebP stays lossless (Qt's writer encodes VP8L at quality 100). The file is written
// upright, with no orientation left to apply.
void TurnWithQt(PictureFormat format, const std::string& name, const std::string& bytes, Rotation rotation) {
    QColorSpace colours;
    std::string loss = format == PictureFormat::Png    ? PngLoss(bytes)
                       : format == PictureFormat::WebP ? WebPLoss(bytes)
                                                       : "";
    if (format == PictureFormat::Tiff) {
        TiffCheck check = CheckTiff(bytes);
        loss = std::move(check.loss);
        colours = check.colours;
    }
    if (!loss.empty())
        throw ImageError("'" + name + "' is left as it is: " + loss);
    // The turned copy is as large as the decoded picture: the decode may take half of what a turn may.
    const QImage picture = codec::DecodeQtMemoryAsStored(format, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size(), name, codec::kMaxDecodeBytes / 2);
    QImage turned = picture.transformed(QTransform().rotate(rotation == Rotation::Clockwise90 ? 90 : 270));
    if (turned.isNull())
        throw ImageError("not enough memory to turn '" + name + "'");
    // The turned copy has no colour space of its own: without it the writers would leave the profile out.
    turned.setColorSpace(picture.colorSpace().isValid() ? picture.colorSpace() : colours);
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
    const std::string_view written(out.constData(), std::size_t(out.size()));
    const std::string withChunks = format == PictureFormat::Png ? WithChunksOf(bytes, written) : std::string();
    WriteFileAtomically(name, withChunks.empty() ? written : withChunks, Durability::Durable);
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
        // The turned picture is a new file under this name: the file's other names would keep the old picture.
        // Writing into the file itself instead could leave it half written, with no copy, at a crash.
        if (st.st_nlink > 1)
            throw ImageError("'" + name + "' has " + std::to_string(st.st_nlink) +
                             " names (hard links), which a turn would part; it is left as it is");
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
            // The picture and its turned copy, four bytes a pixel each.
            const QSize size = codec::ReadBmpSize(name);
            CheckTurnMemory(std::int64_t(size.width()) * size.height() * 8 + std::int64_t(contents.size()));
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
