#pragma once

// Thumbnails in the freedesktop.org cache that file managers share: PNG files named by the MD5 of the
// file's URI, carrying the URI and modification time they were made from.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace muralo::imaging {

// Where the freedesktop thumbnail cache lives: $XDG_CACHE_HOME/thumbnails (default ~/.cache/thumbnails).
QString ThumbnailCacheRoot();
// The cache entry for a file: <root>/normal|large/<md5 of the file URI>.png (normal for size <= 128, large up to
// 256; larger sizes use large).
QString ThumbnailCachePath(const QString& root, const QString& filePath, int size);
// The escaped file URI the cache keys on (file:///path with reserved bytes percent-encoded). The path is made
// absolute and clean, but symbolic links are kept, as a file manager names the file.
QByteArray ThumbnailUri(const QString& filePath);
// Looks up a valid cached thumbnail (Thumb::URI and Thumb::MTime, and Thumb::Size when present, must match the
// file), scaled down to fit size x size. A null image when there is none. Any thread.
QImage LoadCachedThumbnail(const QString& root, const QString& filePath, int size);
// What one thumbnail decode may allocate (the picture and libjpeg's working memory, such as a progressive file's
// coefficients), and how many run at once: together they stay within what a single wallpaper decode may take.
inline constexpr std::int64_t kThumbnailDecodeBytes = std::int64_t(256) << 20;
inline constexpr int kMaxThumbnailWorkers = 4;

// Makes a thumbnail (JPEG with libjpeg-turbo DCT scaling; other formats through the codecs), writes it atomically
// into the cache with Thumb::URI, Thumb::MTime, Thumb::Size, Software; on failure writes the fail/ entry. The
// cache entry is made at its class size (128 or 256 on the longest side, never enlarged); the returned image fits
// size x size. Any thread.
QImage MakeThumbnail(const QString& root, const QString& filePath, int size, QString* error = nullptr);
// Whether an earlier attempt of ours failed on the file as it is now (a valid fail/ entry).
bool ThumbnailFailedBefore(const QString& root, const QString& filePath);
// The folders of the cache we write entries to, and whether a file name is one of our entries' (an MD5 in hex and
// ".png"); for the start-up clean-up of what a killed writer left.
QStringList ThumbnailCacheFolders(const QString& root);
bool IsThumbnailEntryName(std::string_view name);
// Removes the cached thumbnails and fail entry of a file whose content changed (a turned picture: two turns
// within one second keep the same whole-second MTime).
void ForgetThumbnails(const QString& root, const QString& filePath);

// Thumbnails made by background tasks (tasks/), at most WorkerCount() at once.
class ThumbnailJobs : public QObject {
    Q_OBJECT
public:
    // One job: the thumbnail of path at size from the cache at root, or a null image and the error. The
    // cache, a failure known from before or a new thumbnail unless given (tests hold a job at a gate).
    using Job = std::function<QImage(const QString& root, const QString& path, int size, QString* error)>;

    explicit ThumbnailJobs(QString cacheRoot = ThumbnailCacheRoot(), QObject* parent = nullptr, Job job = {});
    // Drops pending work and returns at once: a job under way ends on its own, its result not delivered.
    ~ThumbnailJobs() override;
    // How many tasks share the work (at most kMaxThumbnailWorkers).
    static int WorkerCount();
    // Replaces all pending work with these paths, served in the order given (the caller lists visible items
    // first). A path already being worked on is not queued again; its result is delivered.
    void Request(const QStringList& paths, int size);
    // Drops pending work (the folder was left); a job already running finishes but its result is not delivered.
    void Cancel();
    // Blocks until nothing is pending or running; the results are then posted (delivered by the event loop).
    // For tests and benchmarks; never on the GUI thread of a program that shows a window.
    void WaitUntilIdle();

Q_SIGNALS:
    void Ready(const QString& path, const QImage& thumbnail); // on the thread that owns this object
    void Failed(const QString& path, const QString& error);

private:
    struct State;
    static void Serve(State& state, ThumbnailJobs* self);
    std::shared_ptr<State> m_state;
};

} // namespace muralo::imaging
