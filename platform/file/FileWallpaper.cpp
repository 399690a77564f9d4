/*
 * Reports on an already written picture without telling any desktop. A missing file fails first; a
 * named unsupported desktop then fails too, but still gives the path. ApplyAsync runs the same
 * check on a worker.
 */
#include "platform/file/FileWallpaper.h"

#include "platform/Deliver.h"

#include <QFileInfo>

namespace muralo::platform {

ApplyResult FileWallpaper::Apply(const std::string& pictureFile, const QImage*, std::uint32_t) {
    if (!QFileInfo(QString::fromStdString(pictureFile)).isFile())
        return {false, "The wallpaper picture " + pictureFile + " was not written"};
    if (!unsupportedDesktop_.empty())
        return {false, "This desktop (" + unsupportedDesktop_ +
                           ") offers no way to set the wallpaper; the picture was written to " + pictureFile};
    return {true, "The wallpaper picture is " + pictureFile};
}

void FileWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    ApplyOnWorker(
        [unsupported = unsupportedDesktop_, file = std::move(request.pictureFile)] {
            // Built from copies of the desktop name and path, so the worker uses no member of this
            // object.
            return FileWallpaper(unsupported).Apply(file, nullptr, 0);
        },
        context, std::move(done));
}

} // namespace muralo::platform
