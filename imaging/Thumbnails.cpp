#include "imaging/Thumbnails.h"

namespace muralo::imaging {

struct ThumbnailJobs::State {};

QString ThumbnailCacheRoot() {
    return {};
}
QString ThumbnailCachePath(const QString&, const QString&, int) {
    return {};
}
QByteArray ThumbnailUri(const QString&) {
    return {};
}
QImage LoadCachedThumbnail(const QString&, const QString&, int) {
    return {};
}
QImage MakeThumbnail(const QString&, const QString&, int, QString*) {
    return {};
}
bool ThumbnailFailedBefore(const QString&, const QString&) {
    return false;
}
void ForgetThumbnails(const QString&, const QString&) {}

ThumbnailJobs::ThumbnailJobs(QString, QObject* parent) : QObject(parent) {}
ThumbnailJobs::~ThumbnailJobs() = default;
void ThumbnailJobs::Request(const QStringList&, int) {}
void ThumbnailJobs::Cancel() {}

} // namespace muralo::imaging
