#include "imaging/Thumbnails.h"

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/Folders.h"
#include "imaging/Preview.h"
#include "imaging/Scale.h"
#include "log/Trace.h"
#include "tasks/Background.h"
#include "tasks/Mailbox.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace muralo::imaging {
namespace {

constexpr int kNormal = 128;
constexpr int kLarge = 256;
const char* const kSoftware = "Muralo " MURALO_VERSION;
// Failures are recorded per program and version, so that a newer version tries again.
const char* const kFailFolder = "fail/muralo-" MURALO_VERSION;

// Bytes a file URI may hold as they are in its path (RFC 2396 pchar, and '/'); GLib escapes the same set, so the
// cache names match those of the file managers.
bool KeptInUri(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("-_.!~*'()/:@&=+$,", c) != nullptr && c != '\0';
}

QString AbsolutePath(const QString& filePath) {
    return QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

QString CacheFile(const QString& root, const char* folder, const QByteArray& uri) {
    const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    return root + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + QString::fromLatin1(md5) +
           QStringLiteral(".png");
}

// A cache entry is a small PNG; anything larger is not ours to read.
constexpr qint64 kMaxEntryBytes = 4 << 20;

// What a cache entry has to say about the file to be valid for it.
struct Identity {
    QByteArray uri;
    qint64 mtime = 0; // whole seconds
    qint64 size = 0;
    bool exists = false;
};

Identity IdentityOf(const QString& filePath) {
    Identity id;
    id.uri = ThumbnailUri(filePath);
    struct stat st {};
    if (::stat(QFile::encodeName(filePath).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        id.exists = true;
        id.mtime = qint64(st.st_mtime);
        id.size = qint64(st.st_size);
    }
    return id;
}

// The bytes of a cache entry that is a regular file. The cache is a folder other programs write to: a named pipe
// or a device there must not hold a worker, so nothing waits in open() and only regular files are read.
bool ReadEntryBytes(const QString& cachePath, QByteArray& bytes) {
    Fd fd(::open(QFile::encodeName(cachePath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes)
        return false;
    bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return true;
}

// The entry at cachePath when it was made from the file as it is now.
QImage ReadValidEntry(const QString& cachePath, const Identity& id) {
    QByteArray bytes;
    if (!ReadEntryBytes(cachePath, bytes))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage entry = reader.read();
    if (entry.isNull())
        return {};
    if (entry.text(QStringLiteral("Thumb::URI")).toUtf8() != id.uri)
        return {};
    bool ok = false;
    // Some writers store a fraction; only the whole seconds are compared.
    const qint64 mtime = entry.text(QStringLiteral("Thumb::MTime")).section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
    if (!ok || mtime != id.mtime)
        return {};
    const QString size = entry.text(QStringLiteral("Thumb::Size"));
    if (!size.isEmpty() && size.toLongLong(&ok) != id.size)
        return {};
    return entry;
}

QImage FitInto(const QImage& image, int size) {
    if (image.width() <= size && image.height() <= size)
        return image;
    const QSize fit = image.size().scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return ScaleSmooth(image, fit);
}

// The cache folders are private to the user, as the thumbnails show what the user's files hold; so is a
// missing cache home (~/.cache) made on the way, as the XDG rules ask.
bool MakeFolder(const QString& path) {
    return QFileInfo(path).isDir() || MakeUserFolders(QFile::encodeName(path).toStdString()).empty();
}

quint32 Crc32(const QByteArray& data) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint32(uchar(ch))) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void AppendBigEndian(QByteArray& out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// The keys as plain tEXt chunks, right after the header. Qt would store a long value (the URI) compressed as
// zTXt, which GLib's check of an entry does not read, so GNOME would make every one of our thumbnails again.
QByteArray WithTextChunks(const QByteArray& png, const std::vector<std::pair<QByteArray, QByteArray>>& keys) {
    constexpr qsizetype kHeaderEnd = 8 + 4 + 4 + 13 + 4; // signature and IHDR
    if (png.size() < kHeaderEnd || png.mid(12, 4) != "IHDR")
        return {};
    QByteArray out = png.left(kHeaderEnd);
    for (const auto& [key, value] : keys) {
        QByteArray chunk = "tEXt" + key;
        chunk.append('\0');
        chunk.append(value);
        AppendBigEndian(out, quint32(chunk.size() - 4));
        out.append(chunk);
        AppendBigEndian(out, Crc32(chunk));
    }
    out.append(png.mid(kHeaderEnd));
    return out;
}

// Writes a PNG with the keys that make it an entry for id; false with error set when it cannot.
bool WriteEntry(const QString& cachePath, const QImage& image, const Identity& id, QSize pictureSize, QString* error) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The pixels alone: a text the decoded picture carried would go out as zTXt.
    const QImage plain(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    QImageWriter writer(&buffer, "png");
    if (!writer.write(plain)) {
        *error = QStringLiteral("cannot encode the thumbnail: ") + writer.errorString();
        return false;
    }
    std::vector<std::pair<QByteArray, QByteArray>> keys = {
        {"Thumb::URI", id.uri},
        {"Thumb::MTime", QByteArray::number(id.mtime)},
        {"Thumb::Size", QByteArray::number(id.size)},
    };
    if (pictureSize.isValid()) {
        keys.emplace_back("Thumb::Image::Width", QByteArray::number(pictureSize.width()));
        keys.emplace_back("Thumb::Image::Height", QByteArray::number(pictureSize.height()));
    }
    keys.emplace_back("Software", QByteArray(kSoftware));
    png = WithTextChunks(png, keys);
    if (png.isEmpty()) {
        *error = QStringLiteral("cannot encode the thumbnail: no PNG header");
        return false;
    }
    if (!MakeFolder(QFileInfo(cachePath).path())) {
        *error = QStringLiteral("cannot make the folder of ") + cachePath;
        return false;
    }
    try {
        // The cache can always be made again: no wait for the disk. Another program may have put a link or a pipe
        // under the entry's name: the entry itself is replaced, never what a link points at.
        WriteFileAtomically(QFile::encodeName(cachePath).toStdString(), std::string_view(png.constData(), png.size()),
                            Durability::Fast, LinkRule::Entry);
    } catch (const std::exception& e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

} // namespace

QString ThumbnailCacheRoot() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // XDG base directories: a relative value is invalid and ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails");
}

QString ThumbnailCachePath(const QString& root, const QString& filePath, int size) {
    return CacheFile(root, size <= kNormal ? "normal" : "large", ThumbnailUri(filePath));
}

QByteArray ThumbnailUri(const QString& filePath) {
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray path = QFile::encodeName(AbsolutePath(filePath));
    QByteArray uri("file://");
    uri.reserve(uri.size() + path.size() * 3);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (KeptInUri(c)) {
            uri.append(ch);
        } else {
            uri.append('%');
            uri.append(kHex[c >> 4]);
            uri.append(kHex[c & 15]);
        }
    }
    return uri;
}

QImage LoadCachedThumbnail(const QString& root, const QString& filePath, int size) {
    if (size <= 0)
        return {};
    const Identity id = IdentityOf(filePath);
    if (!id.exists)
        return {};
    // The large entry serves a small size too.
    for (const char* folder : {"normal", "large"}) {
        if (size > kNormal && folder == std::string_view("normal"))
            continue;
        const QImage entry = ReadValidEntry(CacheFile(root, folder, id.uri), id);
        if (!entry.isNull())
            return FitInto(entry.convertToFormat(QImage::Format_RGB32), size);
    }
    return {};
}

bool ThumbnailFailedBefore(const QString& root, const QString& filePath) {
    const Identity id = IdentityOf(filePath);
    return id.exists && !ReadValidEntry(CacheFile(root, kFailFolder, id.uri), id).isNull();
}

QStringList ThumbnailCacheFolders(const QString& root) {
    QStringList folders;
    for (const char* folder : {"normal", "large", kFailFolder})
        folders << root + QLatin1Char('/') + QLatin1String(folder);
    return folders;
}

bool IsThumbnailEntryName(std::string_view name) {
    constexpr std::string_view kPng = ".png";
    if (name.size() != 32 + kPng.size() || name.substr(32) != kPng)
        return false;
    for (const char c : name.substr(0, 32))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

void ForgetThumbnails(const QString& root, const QString& filePath) {
    const QByteArray uri = ThumbnailUri(filePath);
    for (const char* folder : {"normal", "large", kFailFolder})
        QFile::remove(CacheFile(root, folder, uri));
}

QImage MakeThumbnail(const QString& root, const QString& filePath, int size, QString* error) {
    QString local;
    QString& err = error ? *error : local;
    err.clear();
    if (size <= 0) {
        err = QStringLiteral("no thumbnail size given");
        return {};
    }
    const int classSize = size <= kNormal ? kNormal : kLarge;
    const Identity id = IdentityOf(filePath);
    PictureFacts facts;
    const QImage picture = LoadPreview(filePath, QSize(classSize, classSize), &facts, kThumbnailDecodeBytes);
    if (picture.isNull()) {
        err = facts.error;
        // Only a file that is there and cannot be read is a failure worth remembering.
        if (id.exists) {
            QImage mark(1, 1, QImage::Format_ARGB32);
            mark.fill(Qt::transparent);
            QString ignored;
            WriteEntry(CacheFile(root, kFailFolder, id.uri), mark, id, QSize(), &ignored);
        }
        return {};
    }
    QString writeError;
    if (!WriteEntry(CacheFile(root, classSize == kNormal ? "normal" : "large", id.uri), picture, id, facts.size,
                    &writeError))
        Trace("thumbnail of '" + filePath.toStdString() + "' not cached: " + writeError.toStdString(), 1);
    return FitInto(picture, size);
}

// ---- jobs ----

namespace {

// A thumbnail as the jobs serve it: from the cache, or a failure known from before, or made now.
QImage ServeThumbnail(const QString& root, const QString& path, int size, QString* error) {
    QImage thumbnail = LoadCachedThumbnail(root, path, size);
    if (!thumbnail.isNull())
        return thumbnail;
    if (ThumbnailFailedBefore(root, path)) {
        *error = QStringLiteral("the picture could not be read before and has not changed since");
        return {};
    }
    return MakeThumbnail(root, path, size, error);
}

} // namespace

struct ThumbnailJobs::State {
    QString root;
    Job job;
    std::mutex mutex;
    std::condition_variable idle; // signalled whenever a job ends
    std::deque<QString> pending;
    int size = kNormal;
    // Cancel and a change of size start a new generation; results of older ones are not delivered.
    quint64 generation = 0;
    std::map<QString, quint64> running; // path -> generation it was taken in
    int serving = 0;                    // tasks taking jobs from the queue
    tasks::CancelToken stop;
    std::shared_ptr<tasks::Mailbox> mailbox;

    quint64 Generation() {
        std::lock_guard lock(mutex);
        return generation;
    }
};

ThumbnailJobs::ThumbnailJobs(QString cacheRoot, QObject* parent, Job job)
    : QObject(parent), m_state(std::make_shared<State>()) {
    m_state->root = std::move(cacheRoot);
    m_state->job = job ? std::move(job) : Job(&ServeThumbnail);
    m_state->mailbox = tasks::Mailbox::For(this);
}

ThumbnailJobs::~ThumbnailJobs() {
    // Nothing is delivered any more; a task busy with a picture (a large one, or one on a dead network folder)
    // finishes it on its own, holding its share of the state.
    m_state->mailbox->Close();
    m_state->stop.Cancel();
    std::lock_guard lock(m_state->mutex);
    m_state->pending.clear();
}

void ThumbnailJobs::Cancel() {
    std::lock_guard lock(m_state->mutex);
    m_state->pending.clear();
    ++m_state->generation;
}

void ThumbnailJobs::WaitUntilIdle() {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->pending.empty() && m_state->running.empty(); });
}

int ThumbnailJobs::WorkerCount() {
    return std::clamp(QThread::idealThreadCount(), 1, kMaxThumbnailWorkers);
}

void ThumbnailJobs::Request(const QStringList& paths, int size) {
    State& st = *m_state;
    int start = 0;
    {
        std::lock_guard lock(st.mutex);
        if (size != st.size) {
            st.size = size;
            ++st.generation;
        }
        st.pending.clear();
        std::set<QString> seen;
        for (const QString& path : paths) {
            const auto run = st.running.find(path);
            if ((run != st.running.end() && run->second == st.generation) || !seen.insert(path).second)
                continue;
            st.pending.push_back(path);
        }
        start = std::max(0, std::min(WorkerCount(), int(st.pending.size())) - st.serving);
        st.serving += start;
    }
    // self is only used by what the mailbox delivers, which happens only while these jobs live.
    for (int i = 0; i < start; ++i)
        tasks::Run([state = m_state, self = this] { Serve(*state, self); });
}

void ThumbnailJobs::Serve(State& state, ThumbnailJobs* self) {
    for (;;) {
        QString path;
        int size;
        quint64 generation;
        {
            std::lock_guard lock(state.mutex);
            if (state.stop.Cancelled() || state.pending.empty()) {
                --state.serving;
                return;
            }
            path = state.pending.front();
            state.pending.pop_front();
            size = state.size;
            generation = state.generation;
            state.running[path] = generation;
        }
        QString error;
        QImage thumbnail = state.job(state.root, path, size, &error);
        {
            std::lock_guard lock(state.mutex);
            // Posted before the job counts as done, so that WaitUntilIdle finds every result posted.
            state.mailbox->Post([self, generation, path, thumbnail = std::move(thumbnail), error] {
                if (generation != self->m_state->Generation())
                    return;
                if (thumbnail.isNull())
                    Q_EMIT self->Failed(path, error);
                else
                    Q_EMIT self->Ready(path, thumbnail);
            });
            state.running.erase(path);
        }
        state.idle.notify_all();
    }
}

} // namespace muralo::imaging
