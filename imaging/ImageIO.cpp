#include "imaging/ImageIO.h"

#include "base/AtomicFile.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "log/Trace.h"

#include <atomic>

namespace muralo {
namespace {

std::atomic<int> g_lastJpegQuality{0};

constexpr int kSaveQuality = 90;

} // namespace

void LoadImage(const std::string& path, QImage& picture) {
    picture = QImage();
    const std::string ext = LowerExtension(path);
    if (ext == ".jpg") {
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
    } else if (ext == ".bmp") {
        picture = codec::ReadBmpFile(path);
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
    const std::string ext = LowerExtension(path);
    QImage image;
    if (ext == ".jpg") {
        codec::JpegResult result;
        if (!codec::DecodeJpegFile(path, atLeast, result))
            throw ImageError("JPEG file '" + path + "' cannot be decoded: " + result.error);
        image = std::move(result.image);
        if (trueSize)
            *trueSize = result.trueSize;
        return image;
    }
    if (ext == ".bmp")
        image = codec::ReadBmpFile(path);
    if (trueSize)
        *trueSize = image.size();
    return image;
}

QSize ReadImageSize(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".jpg")
        return codec::ReadJpegSize(path);
    if (ext == ".bmp")
        return codec::ReadBmpSize(path);
    return QSize();
}

} // namespace muralo
