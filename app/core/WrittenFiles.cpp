#include "app/core/WrittenFiles.h"

#include "base/AtomicFile.h"
#include "imaging/Thumbnails.h"

#include <QFile>

namespace muralo {

std::vector<WrittenFolder> WrittenFiles(const std::string& installPath, const std::string& installRecordFile,
                                        const std::string& thumbnailRoot) {
    std::vector<WrittenFolder> folders;
    // The program folder: the settings, the log, the lists and ticks, the Placer's rules (with the damaged files
    // kept aside), the finished wallpaper, and the module host's call marker, crash record and list of modules
    // left out (ModuleLoader's kMarkerName, kCrashName and kListName).
    folders.push_back({installPath,
                       AnyOfNames({"muralo.ini", "log.txt", "picturelist.lst", "favorites.lst", "checked.dat",
                                   "checked.dat.damaged", "rules.dat", "rules.dat.damaged", "Wallpaper.bmp",
                                   "module-call.txt", "module-crash.txt", "modules-left-out.txt"}),
                       false});
    if (const auto slash = installRecordFile.rfind('/'); slash != std::string::npos)
        folders.push_back(
            {installRecordFile.substr(0, slash), AnyOfNames({installRecordFile.substr(slash + 1)}), false});
    if (!thumbnailRoot.empty())
        for (const QString& folder : imaging::ThumbnailCacheFolders(QString::fromStdString(thumbnailRoot)))
            folders.push_back({QFile::encodeName(folder).toStdString(), &imaging::IsThumbnailEntryName, true});
    return folders;
}

std::size_t RemoveStaleTemporaries(const std::vector<WrittenFolder>& folders,
                                   std::chrono::system_clock::time_point now) {
    std::size_t removed = 0;
    for (const WrittenFolder& f : folders)
        removed += RemoveStaleTemporaries(f.folder, f.isOurs, now);
    return removed;
}

} // namespace muralo
