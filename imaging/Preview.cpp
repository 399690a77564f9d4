#include "imaging/Preview.h"

namespace muralo::imaging {

struct PreviewLoader::State {};

QImage LoadPreview(const QString&, QSize, PictureFacts*) {
    return {};
}
PreviewLoader::PreviewLoader(QObject* parent) : QObject(parent) {}
PreviewLoader::~PreviewLoader() = default;
void PreviewLoader::Request(const QString&, QSize) {}

} // namespace muralo::imaging
