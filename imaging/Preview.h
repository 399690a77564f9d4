#pragma once

#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace muralo::imaging {

// What the picture information shows. size is the picture's own size, upright (as EXIF orientation shows it),
// whatever size the preview was decoded at. bitDepth is that of the picture as loaded: 24 for a colour JPEG,
// 8 for a grey one, a bitmap's own 1, 4, 8, 15 (5-5-5), 16 (5-6-5), 24 or 32; 0 when unknown. modified is
// invalid when the file does not exist (fileSize is then 0).
struct PictureFacts {
    QSize size;
    int bitDepth = 0;
    qint64 fileSize = 0;
    QDateTime modified;
    QString error;
};

// Decodes the picture scaled down to fit bound (DCT scaling for JPEG; never upscaled) and reports the TRUE size,
// bit depth etc. Any thread. An unreadable/unknown picture gives a null image and error set. maxBytes bounds
// what the decode allocates (codec::kMaxDecodeBytes when 0).
QImage LoadPreview(const QString& path, QSize bound, PictureFacts* facts, std::int64_t maxBytes = 0);

// One picture at a time, as a background task (tasks/); a newer request supersedes an older one, whose result
// is then not delivered.
class PreviewLoader : public QObject {
    Q_OBJECT
public:
    // What a request runs; LoadPreview unless given (tests hold the decode at a point of their choosing).
    using Decode = std::function<QImage(const QString& path, QSize bound, PictureFacts* facts)>;

    explicit PreviewLoader(QObject* parent = nullptr, Decode decode = {});
    // Returns at once: a decode under way ends on its own, and its result is dropped.
    ~PreviewLoader() override;
    void Request(const QString& path, QSize bound);

Q_SIGNALS:
    void Loaded(const QString& path, const QImage& image, const muralo::imaging::PictureFacts& facts);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace muralo::imaging

Q_DECLARE_METATYPE(muralo::imaging::PictureFacts)
