#include "imaging/ImageIO.h"

#include "base/AtomicFile.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "log/Trace.h"

#include <QFile>
#include <algorithm>
#include <atomic>

namespace muralo {
namespace {

std::atomic<int> g_lastJpegQuality{0};

constexpr int kSaveQuality = 90;

PictureFormat SniffFile(const std::string& path) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        return PictureFormat::Unknown;
    const QByteArray head = file.read(qint64(kSniffBytes));
    return SniffFormat(reinterpret_cast<const std::uint8_t*>(head.constData()), std::size_t(head.size()));
}

// What the bytes hold, whatever the name says; the name's format when they show none (a damaged header is then
// reported as the format the user expects).
PictureFormat ContentFormat(PictureFormat sniffed, PictureFormat named) {
    return sniffed != PictureFormat::Unknown ? sniffed : named;
}

[[noreturn]] void JpegFailed(const std::string& name, const std::string& error) {
    throw ImageError("JPEG file '" + name + "' cannot be decoded: " + error);
}

// A picture whose name is of another format than JPEG and BMP: decoded by what its content is. The JPEG and BMP
// names keep their own paths, which never look at the content.
QImage DecodeByContent(const std::string& path, PictureFormat named, QSize atLeast, QSize* trueSize) {
    const PictureFormat format = ContentFormat(SniffFile(path), named);
    QImage image;
    if (format == PictureFormat::Jpeg) {
        codec::JpegResult result;
        if (!codec::DecodeJpegFile(path, atLeast, result))
            JpegFailed(path, result.error);
        if (trueSize)
            *trueSize = result.trueSize;
        return std::move(result.image);
    }
    image = format == PictureFormat::Bmp ? codec::ReadBmpFile(path) : codec::DecodeOtherFile(format, path);
    if (trueSize)
        *trueSize = image.size();
    return image;
}

} // namespace

void LoadImage(const std::string& path, QImage& picture) {
    picture = QImage();
    const PictureFormat named = FormatOfName(path);
    if (named == PictureFormat::Jpeg) {
        Trace("jpeg load");
        codec::JpegResult result;
        if (!codec::DecodeJpegFile(path, QSize(), result)) {
            g_lastJpegQuality = 0;
            Trace("jpeg load error");
            Trace("jpeg: '" + path + "': " + result.error);
            return;
        }
        g_lastJpegQuality = result.quality;
        Trace("bmp assign");
        picture = std::move(result.image);
    } else if (named == PictureFormat::Bmp) {
        picture = codec::ReadBmpFile(path);
    } else if (named != PictureFormat::Unknown) {
        Trace(std::string(InfoOf(named).name) + " load");
        try {
            picture = DecodeByContent(path, named, QSize(), nullptr);
        } catch (const std::exception& e) {
            Trace(std::string("picture load error: ") + e.what());
            throw;
        }
    }
}

QImage DecodePicture(const std::uint8_t* data, std::size_t size, const std::string& name, std::int64_t maxBytes) {
    if (maxBytes <= 0)
        maxBytes = codec::kMaxDecodeBytes;
    const PictureFormat format = ContentFormat(SniffFormat(data, size), FormatOfName(name));
    switch (format) {
    case PictureFormat::Jpeg: {
        codec::JpegResult result;
        if (!codec::DecodeJpegMemory(data, size, QSize(), result, std::min(codec::kMaxPixels, maxBytes / 4)))
            JpegFailed(name, result.error);
        return std::move(result.image);
    }
    case PictureFormat::Bmp:
        return codec::ReadBmpMemory(data, size, name);
    case PictureFormat::Unknown:
        throw ImageError("'" + name + "' is not a picture in a format this program knows");
    default:
        return codec::DecodeOtherMemory(format, data, size, name, maxBytes);
    }
}

int LastJpegQuality() {
    return g_lastJpegQuality;
}

void SaveImage(const std::string& path, const QImage& picture, bool flushToDisk) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        throw ImageError("Cannot write '" + path + "': the picture is empty");
    AtomicFile file(path);
    if (LowerExtension(path) == ".jpg") {
        Trace("jpg assign");
        Trace("jpg save");
        codec::WriteJpeg(file, picture, kSaveQuality);
    } else {
        codec::WriteBmp(file, picture);
    }
    file.Commit(flushToDisk);
}

QImage LoadImagePreview(const std::string& path, QSize atLeast, QSize* trueSize) {
    const PictureFormat named = FormatOfName(path);
    QImage image;
    if (named == PictureFormat::Jpeg) {
        codec::JpegResult result;
        if (!codec::DecodeJpegFile(path, atLeast, result))
            JpegFailed(path, result.error);
        image = std::move(result.image);
        if (trueSize)
            *trueSize = result.trueSize;
        return image;
    }
    if (named == PictureFormat::Bmp)
        image = codec::ReadBmpFile(path);
    else if (named != PictureFormat::Unknown)
        return DecodeByContent(path, named, atLeast, trueSize);
    if (trueSize)
        *trueSize = image.size();
    return image;
}

QSize ReadImageSize(const std::string& path) {
    const PictureFormat named = FormatOfName(path);
    if (named == PictureFormat::Unknown)
        return QSize();
    const PictureFormat format =
        named == PictureFormat::Jpeg || named == PictureFormat::Bmp ? named : ContentFormat(SniffFile(path), named);
    if (format == PictureFormat::Jpeg)
        return codec::ReadJpegSize(path);
    if (format == PictureFormat::Bmp)
        return codec::ReadBmpSize(path);
    return codec::ReadOtherSize(format, path);
}

} // namespace muralo
