#include "imaging/Preview.h"

#include "base/PictureFormats.h"
#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "imaging/Scale.h"
#include "tasks/Background.h"
#include "tasks/Mailbox.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace muralo::imaging {
namespace {

// The largest size with the picture's proportions inside bound, never above the picture's own.
QSize Fitted(QSize picture, QSize bound) {
    if (picture.isEmpty() || bound.isEmpty())
        return picture;
    if (picture.width() <= bound.width() && picture.height() <= bound.height())
        return picture;
    QSize fit = picture.scaled(bound, Qt::KeepAspectRatio);
    return fit.expandedTo(QSize(1, 1));
}

// A picture with transparent parts keeps them (the thumbnail cache stores them): scaled premultiplied, so that the
// colour of transparent pixels does not bleed into their neighbours.
QImage ShrinkTo(QImage image, QSize size) {
    if (image.isNull() || image.size() == size)
        return image;
    if (image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied); // in place where the picture is its own
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    }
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

// A picture that decode gives with its depth as stored and its own size (whole, or already smaller), scaled down
// to fit bound; a failure goes to the facts.
template <typename Decode> QImage LoadWhole(QSize bound, PictureFacts& facts, Decode decode) {
    try {
        int depth = 0;
        QSize trueSize;
        QImage image = decode(depth, trueSize);
        facts.size = trueSize.isValid() ? trueSize : image.size();
        facts.bitDepth = depth;
        const QSize fit = Fitted(image.size(), bound);
        return ShrinkTo(std::move(image), fit);
    } catch (const ImageError& e) {
        facts.error = QString::fromStdString(e.what());
        return {};
    }
}

QImage LoadBmp(const std::string& name, QSize bound, PictureFacts& facts, std::int64_t maxBytes) {
    if (!FitsInto(codec::ReadBmpSize(name), maxBytes)) {
        facts.error = QString::fromLatin1(kTooLarge);
        return {};
    }
    return LoadWhole(bound, facts, [&](int& depth, QSize&) {
        QImage image = codec::ReadBmpFile(name);
        codec::ReadBmpSize(name, &depth);
        return image;
    });
}

// The formats of Qt's readers and libheif, with the same limits as for a wallpaper, within maxBytes.
QImage LoadOther(PictureFormat format, const std::string& name, QSize bound, PictureFacts& facts,
                 std::int64_t maxBytes) {
    return LoadWhole(bound, facts, [&](int& depth, QSize& trueSize) {
        return codec::DecodeOtherFileToFit(format, name, bound, maxBytes, &depth, &trueSize);
    });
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
    // By content, not by name: a ".jpg" that is really a bitmap still shows.
    switch (const PictureFormat format = ContentFormat(SniffFile(name), name)) {
    case PictureFormat::Jpeg:
        image = LoadJpeg(name, bound, f, maxBytes);
        break;
    case PictureFormat::Bmp:
        image = LoadBmp(name, bound, f, maxBytes);
        break;
    case PictureFormat::Unknown:
        f.error = QStringLiteral("not a picture in a format this program knows");
        break;
    default:
        image = LoadOther(format, name, bound, f, maxBytes);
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
    bool pending = false;
    bool running = false; // a task is serving requests
    QString path;
    QSize bound;
    quint64 latest = 0; // the number of the newest request; only its result is delivered
    Decode decode;
    tasks::CancelToken stop;
    std::shared_ptr<tasks::Mailbox> mailbox;

    quint64 Latest() {
        std::lock_guard lock(mutex);
        return latest;
    }
};

PreviewLoader::PreviewLoader(QObject* parent, Decode decode) : QObject(parent), m_state(std::make_shared<State>()) {
    if (!decode)
        decode = [](const QString& path, QSize bound, PictureFacts* facts) { return LoadPreview(path, bound, facts); };
    m_state->decode = std::move(decode);
    m_state->mailbox = tasks::Mailbox::For(this);
}

PreviewLoader::~PreviewLoader() {
    m_state->mailbox->Close();
    m_state->stop.Cancel();
}

void PreviewLoader::Request(const QString& path, QSize bound) {
    State& st = *m_state;
    {
        std::lock_guard lock(st.mutex);
        st.path = path;
        st.bound = bound;
        st.pending = true;
        ++st.latest;
        if (st.running)
            return; // the running task takes it next
        st.running = true;
    }
    // One task serves the requests one after the other until none is left.
    // self is only used by what the mailbox delivers, which happens only while this loader lives.
    tasks::Run([state = m_state, self = this] {
        for (;;) {
            QString jobPath;
            QSize jobBound;
            quint64 number;
            {
                std::lock_guard lock(state->mutex);
                if (!state->pending || state->stop.Cancelled()) {
                    state->running = false;
                    return;
                }
                jobPath = state->path;
                jobBound = state->bound;
                number = state->latest;
                state->pending = false;
            }
            PictureFacts facts;
            QImage image = state->decode(jobPath, jobBound, &facts);
            state->mailbox->Post([self, state, number, jobPath, image = std::move(image), facts] {
                if (number == state->Latest())
                    Q_EMIT self->Loaded(jobPath, image, facts);
            });
        }
    });
}

} // namespace muralo::imaging
