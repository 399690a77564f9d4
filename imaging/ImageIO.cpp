#include "imaging/ImageIO.h"

#include "base/AtomicFile.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "log/Trace.h"
#include "tasks/Background.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace muralo {
namespace {

std::atomic<int> g_lastJpegQuality{0};

constexpr int kSaveQuality = 90;

// The decoder a file goes to: the JPEG and BMP names keep their own, chosen by the name and never by the
// content; any other picture name is decoded by what the file holds, and so is a name of no picture format
// (Unknown when its first bytes show none).
PictureFormat DecoderFormat(const std::string& path, PictureFormat named) {
    if (named == PictureFormat::Jpeg || named == PictureFormat::Bmp)
        return named;
    if (named == PictureFormat::Unknown)
        return SniffFile(path);
    return ContentFormat(SniffFile(path), path);
}

[[noreturn]] void JpegFailed(const std::string& name, const std::string& error) {
    throw ImageError("JPEG file '" + name + "' cannot be decoded: " + error);
}

// A picture of a known format, whole or (a JPEG) scaled down by the DCT to cover atLeast; failures throw.
QImage DecodeAs(PictureFormat format, const std::string& path, QSize atLeast, QSize* trueSize) {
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

// What LoadImage decodes, apart from its log lines: made on the thread that asks, or ahead of time by a prefetch.
struct Decoded {
    QImage image;
    int quality = 0;
    std::string jpegError; // a JPEG that failed; LoadImage reports it without an exception
    std::exception_ptr error;
};

Decoded DecodeForLoad(const std::string& path, PictureFormat named) {
    Decoded d;
    try {
        if (named == PictureFormat::Jpeg) {
            codec::JpegResult result;
            if (codec::DecodeJpegFile(path, QSize(), result)) {
                d.quality = result.quality;
                d.image = std::move(result.image);
            } else {
                d.jpegError = result.error;
            }
        } else if (const PictureFormat format = DecoderFormat(path, named); format != PictureFormat::Unknown) {
            d.image = DecodeAs(format, path, QSize(), nullptr);
        }
    } catch (...) {
        d.error = std::current_exception();
    }
    return d;
}

// The file as it was when its prefetch began: one changed since is decoded again.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static std::optional<FileStamp> Of(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// What a prefetch's task and its taker share: the task may outlive a prefetch let go of.
struct PrefetchSlot {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool dropped = false; // no one takes the result: the task frees it itself
    std::optional<Decoded> decoded;
};

struct Prefetch {
    std::string path;
    FileStamp stamp;
    std::shared_ptr<PrefetchSlot> slot;
};

std::mutex g_prefetchMutex;
std::optional<Prefetch> g_prefetch;

// Prefetch decodes still running, the ones let go of included: the program's end waits for them, since a
// decode that outlives main would use the libraries' statics as they are destroyed.
std::mutex g_runningMutex;
std::condition_variable g_runningDone;
int g_running = 0;

std::optional<Decoded> TakePrefetched(const std::string& path) {
    std::optional<Prefetch> taken;
    {
        std::lock_guard lock(g_prefetchMutex);
        if (!g_prefetch || g_prefetch->path != path)
            return std::nullopt;
        taken.swap(g_prefetch);
    }
    // The decode of this very file is under way or done: waiting for it is never longer than decoding anew.
    std::optional<Decoded> decoded;
    {
        PrefetchSlot& slot = *taken->slot;
        std::unique_lock lock(slot.mutex);
        slot.finishedChanged.wait(lock, [&] { return slot.finished; });
        decoded.swap(slot.decoded);
    }
    if (FileStamp::Of(path) != std::optional(taken->stamp))
        return std::nullopt;
    return decoded;
}

} // namespace

void PrefetchImage(const std::string& path) {
    const std::optional<FileStamp> stamp = FileStamp::Of(path);
    const PictureFormat named = FormatOfName(path);
    if (!stamp || named == PictureFormat::Unknown)
        return;
    std::lock_guard prefetchLock(g_prefetchMutex);
    if (g_prefetch)
        return;
    auto slot = std::make_shared<PrefetchSlot>();
    g_prefetch = Prefetch{path, *stamp, slot};
    {
        std::lock_guard running(g_runningMutex);
        ++g_running;
    }
    tasks::Run([slot, path, named] {
        {
            Decoded decoded = DecodeForLoad(path, named);
            std::lock_guard slotLock(slot->mutex);
            if (!slot->dropped)
                slot->decoded = std::move(decoded);
            slot->finished = true;
            slot->finishedChanged.notify_all();
        }
        std::lock_guard running(g_runningMutex);
        --g_running;
        g_runningDone.notify_all();
    });
}

void DropPrefetchedImage(bool wait) {
    std::optional<Prefetch> dropped;
    {
        std::lock_guard lock(g_prefetchMutex);
        dropped.swap(g_prefetch);
    }
    if (dropped) {
        std::lock_guard lock(dropped->slot->mutex);
        dropped->slot->dropped = true;
        dropped->slot->decoded.reset();
    }
    if (!wait)
        return;
    std::unique_lock lock(g_runningMutex);
    g_runningDone.wait(lock, [] { return g_running == 0; });
}

void LoadImage(const std::string& path, QImage& picture) {
    picture = QImage();
    const PictureFormat named = FormatOfName(path);
    if (named == PictureFormat::Jpeg)
        Trace("jpeg load");
    else if (named != PictureFormat::Bmp && named != PictureFormat::Unknown)
        Trace(std::string(InfoOf(named).name) + " load");
    std::optional<Decoded> prefetched = TakePrefetched(path);
    Decoded d = prefetched ? std::move(*prefetched) : DecodeForLoad(path, named);
    if (named == PictureFormat::Jpeg) {
        if (d.error)
            std::rethrow_exception(d.error);
        if (d.image.isNull()) {
            g_lastJpegQuality = 0;
            Trace("jpeg load error");
            Trace("jpeg: '" + path + "': " + d.jpegError);
            return;
        }
        g_lastJpegQuality = d.quality;
        Trace("bmp assign");
    } else if (d.error) {
        if (named == PictureFormat::Bmp)
            std::rethrow_exception(d.error);
        try {
            std::rethrow_exception(d.error);
        } catch (const std::exception& e) {
            Trace(std::string("picture load error: ") + e.what());
            throw;
        }
    }
    picture = std::move(d.image);
}

QImage DecodePicture(const std::uint8_t* data, std::size_t size, const std::string& name, std::int64_t maxBytes) {
    if (maxBytes <= 0)
        maxBytes = codec::kMaxDecodeBytes;
    const PictureFormat format = ContentFormat(SniffFormat(data, size), name);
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
    const PictureFormat format = DecoderFormat(path, FormatOfName(path));
    if (format != PictureFormat::Unknown)
        return DecodeAs(format, path, atLeast, trueSize);
    if (trueSize)
        *trueSize = QImage().size();
    return QImage();
}

QSize ReadImageSize(const std::string& path) {
    const PictureFormat format = DecoderFormat(path, FormatOfName(path));
    if (format == PictureFormat::Unknown)
        return QSize();
    if (format == PictureFormat::Jpeg)
        return codec::ReadJpegSize(path);
    if (format == PictureFormat::Bmp)
        return codec::ReadBmpSize(path);
    return codec::ReadOtherSize(format, path);
}

} // namespace muralo
