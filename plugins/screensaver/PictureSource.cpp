/*
 * Gathers the paths the screensaver shows, in one of two ways: it reads the program's picture list
 * file, or it walks a folder with TScaner and keeps names with a known picture format. Damaged
 * list lines and read exceptions are logged rather than passed on.
 */
#include "plugins/screensaver/PictureSource.h"

#include "app/sources/PictureList.h"
#include "base/PictureFormats.h"
#include "imaging/ImageIO.h"
#include "plugins/screensaver/Scaner.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSaverSource, "muralo.screensaver")

namespace muralo::screensaver {

bool IsShowPicture(const std::string& name) {
    return FormatOfName(name) != PictureFormat::Unknown;
}

bool LoadPictureList(const std::string& path, std::vector<std::string>& FileList) {
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(path));
    QByteArray contents;
    // A read that throws is logged and answers false. FileList is not touched until the whole file
    // has been read, so a failure leaves the old pictures showing.
    try {
        if (!sources::ReadWholeFile(fileName, contents))
            return false;
    } catch (const std::exception& e) {
        qCWarning(lcSaverSource, "Picture list %s cannot be read, the show keeps its pictures: %s", path.c_str(),
                  e.what());
        return false;
    }
    FileList.clear();
    int bad = 0;
    sources::ForEachLine(contents, [&](QByteArrayView line) {
        // Blank lines are skipped and not counted as damaged.
        if (line.isEmpty())
            return;
        QByteArrayView picture;
        bool used = false;
        try {
            // The used mark is parsed but thrown away; every good line is shown.
            sources::ParsePictureListLine(line, picture, used);
        } catch (const std::exception&) {
            ++bad;
            return;
        }
        // picture points into contents, so it is copied into its own string here.
        FileList.emplace_back(picture.data(), std::size_t(picture.size()));
    });
    if (bad)
        qCWarning(lcSaverSource, "Picture list %s: %d damaged line(s) left out of the show", path.c_str(), bad);
    return true;
}

bool ScanFolderPictures(const std::string& folder, bool subFolders, std::vector<std::string>& FileList,
                        const tasks::CancelToken* cancelled) {
    // Cancellation is checked at each file and each folder. Stop() ends the walk at the next
    // entry, and Scan() still answers true, with the files found so far left in FileList.
    TScaner scan;
    scan.AllowHidden = false;
    // Devices and pipes named like pictures would block the show when opened.
    scan.AllowSystem = false;
    scan.SubFolders = subFolders;
    scan.StartDir = folder;
    scan.OnNewFile = [&FileList, cancelled](TScaner& sender, const std::string& name) {
        if (cancelled && cancelled->Cancelled())
            sender.Stop();
        else if (IsShowPicture(name))
            FileList.push_back(sender.CurrentDir() + '/' + name);
    };
    scan.OnNewDir = [cancelled](TScaner& sender, const std::string&) {
        if (cancelled && cancelled->Cancelled())
            sender.Stop();
    };
    return scan.Scan();
}

} // namespace muralo::screensaver
