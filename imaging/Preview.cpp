#include "imaging/Preview.h"

#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/Scale.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace muralo::imaging {
namespace {

enum class Kind { Jpeg, Bmp, Other };

// By content, not by name: a ".jpg" that is really a bitmap still shows.
Kind Sniff(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Other;
    const QByteArray head = file.read(3);
    if (head.size() == 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF)
        return Kind::Jpeg;
    if (head.startsWith("BM"))
        return Kind::Bmp;
    return Kind::Other;
}

// The largest size with the picture's proportions inside bound, never above the picture's own.
QSize Fitted(QSize picture, QSize bound) {
    if (picture.isEmpty() || bound.isEmpty())
        return picture;
    if (picture.width() <= bound.width() && picture.height() <= bound.height())
        return picture;
    QSize fit = picture.scaled(bound, Qt::KeepAspectRatio);
    return fit.expandedTo(QSize(1, 1));
}

QImage ShrinkTo(QImage image, QSize size) {
    if (image.isNull() || image.size() == size)
        return image;
    return ScaleSmooth(image, size);
}

// A picture decoded whole costs four bytes a pixel.
bool FitsInto(QSize stored, std::int64_t maxBytes) {
    return !stored.isValid() || std::int64_t(stored.width()) * stored.height() * 4 <= maxBytes;
}

const char* const kTooLarge = "the picture is larger than this program accepts";

QImage LoadJpeg(const std::string& name, QSize bound, PictureFacts& facts, std::int64_t maxBytes) {
    const QSize trueSize = codec::ReadJpegSize(name);
    codec::JpegResult result;
    if (!trueSize.isValid() || !codec::DecodeJpegFile(name, Fitted(trueSize, bound), result, maxBytes)) {
        facts.error = QStringLiteral("JPEG file cannot be decoded: ") +
                      QString::fromStdString(result.error.empty() ? "no usable header" : result.error);
        return {};
    }
    facts.size = result.trueSize;
    facts.bitDepth = result.components == 1 ? 8 : 24;
    return ShrinkTo(std::move(result.image), Fitted(result.trueSize, bound));
}

QImage LoadBmp(const std::string& name, QSize bound, PictureFacts& facts, std::int64_t maxBytes) {
    if (!FitsInto(codec::ReadBmpSize(name), maxBytes)) {
        facts.error = QString::fromLatin1(kTooLarge);
        return {};
    }
    try {
        QImage image = codec::ReadBmpFile(name);
        int depth = 0;
        codec::ReadBmpSize(name, &depth);
        facts.size = image.size();
        facts.bitDepth = depth;
        const QSize fit = Fitted(image.size(), bound);
        return ShrinkTo(std::move(image), fit);
    } catch (const ImageError& e) {
        facts.error = QString::fromStdString(e.what());
        return {};
    }
}

// Everything else goes through Qt's readers, with the same size limits as our own codecs.
QImage LoadOther(const QString& path, QSize bound, PictureFacts& facts, std::int64_t maxBytes) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() &&
        (!codec::CheckDimensions(stored.width(), stored.height()).empty() || !FitsInto(stored, maxBytes))) {
        facts.error = QString::fromLatin1(kTooLarge);
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        facts.error = QStringLiteral("unknown or unreadable picture: ") + reader.errorString();
        return {};
    }
    facts.size = image.size();
    facts.bitDepth = image.depth();
    return ShrinkTo(image.convertToFormat(QImage::Format_RGB32), Fitted(image.size(), bound));
}

} // namespace

QImage LoadPreview(const QString& path, QSize bound, PictureFacts* facts, std::int64_t maxBytes) {
    if (maxBytes <= 0)
        maxBytes = codec::kMaxDecodeBytes;
    PictureFacts local;
    PictureFacts& f = facts ? *facts : local;
    f = PictureFacts();
    const QFileInfo info(path);
    if (info.exists()) {
        f.fileSize = info.size();
        f.modified = info.lastModified();
    }
    if (!info.isFile()) {
        f.error = info.exists() ? QStringLiteral("not a file") : QStringLiteral("the file does not exist");
        return {};
    }
    const std::string name = QFile::encodeName(path).toStdString();
    QImage image;
    switch (Sniff(path)) {
    case Kind::Jpeg:
        image = LoadJpeg(name, bound, f, maxBytes);
        break;
    case Kind::Bmp:
        image = LoadBmp(name, bound, f, maxBytes);
        break;
    case Kind::Other:
        image = LoadOther(path, bound, f, maxBytes);
        break;
    }
    if (image.isNull()) {
        f.size = QSize();
        f.bitDepth = 0;
        if (f.error.isEmpty())
            f.error = QStringLiteral("the picture cannot be read");
    }
    return image;
}

struct PreviewLoader::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool stop = false;
    QString path;
    QSize bound;
    quint64 latest = 0; // the number of the newest request; only its result is delivered
    std::thread worker;

    quint64 Latest() {
        std::lock_guard lock(mutex);
        return latest;
    }
};

PreviewLoader::PreviewLoader(QObject* parent) : QObject(parent), m_state(std::make_shared<State>()) {}

PreviewLoader::~PreviewLoader() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_state->worker.joinable())
        m_state->worker.join();
}

void PreviewLoader::Request(const QString& path, QSize bound) {
    State& st = *m_state;
    {
        std::lock_guard lock(st.mutex);
        st.path = path;
        st.bound = bound;
        st.pending = true;
        ++st.latest;
    }
    st.wake.notify_one();
    if (st.worker.joinable())
        return;
    // Started on first use; it lives until the loader goes.
    st.worker = std::thread([this, state = m_state] {
        for (;;) {
            QString jobPath;
            QSize jobBound;
            quint64 number;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->stop || state->pending; });
                if (state->stop)
                    return;
                jobPath = state->path;
                jobBound = state->bound;
                number = state->latest;
                state->pending = false;
            }
            PictureFacts facts;
            QImage image = LoadPreview(jobPath, jobBound, &facts);
            QMetaObject::invokeMethod(
                this,
                [this, state, number, jobPath, image = std::move(image), facts] {
                    if (number == state->Latest())
                        Q_EMIT Loaded(jobPath, image, facts);
                },
                Qt::QueuedConnection);
        }
    });
}

} // namespace muralo::imaging
