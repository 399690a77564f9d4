#include "platform/file/FileWallpaper.h"

#include <QFileInfo>

namespace muralo::platform {

ApplyResult FileWallpaper::Apply(const std::string& pictureFile, const QImage*, std::uint32_t) {
    if (!QFileInfo(QString::fromStdString(pictureFile)).isFile())
        return {false, "The wallpaper picture " + pictureFile + " was not written"};
    return {true, "The wallpaper picture is " + pictureFile};
}

} // namespace muralo::platform
