#pragma once

#include "app/sources/TickedFolders.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace muralo {

class Settings;
class TWallpaperStorage;

// The pool of candidate images (`WStorage`): loaded from and saved to "picturelist.lst",
// filled by the scan of the ticked folders.
class ImagePool : public QObject {
    Q_OBJECT
public:
    ImagePool(Settings& settings, std::string installPath);
    ~ImagePool() override;

    void LoadCheckedList();
    void FillListsFromPictureList();
    void OnScanComplete(bool completed);
    void FileListItemAdded();
    void OnStorageLoaded();
    // Writes the pool with its shown marks; false (logged) when it could not be written.
    bool Save();
    // The next image, as the file system spells it; empty when the pool is empty.
    QByteArray Next(bool random);
    // Stops a running scan and waits for its worker.
    void StopScan();

    // The ticked folders of the browser's tree and "checked.dat".
    TickedFolders& Ticked() { return m_ticked; }
    void RestoreChecked();
    void SaveChecked();
    // tv_Checked: a user's tick on a folder; false when it changed nothing.
    bool tv_Checked(const QString& folder, Tick tick);
    // Rescans the ticked folders when their set changed or the last scan did not complete. A request
    // while a scan runs stops that scan and runs once it has ended, so the newest ticks always win.
    void ScanChecked();
    // The folders ScanChecked hands to the scan; subfolders are those the tree offers.
    QStringList TickedList() const;
    std::string CheckedFileName() const { return m_installPath + "checked.dat"; }

    TWallpaperStorage* WStorage() { return m_wStorage.get(); }
    std::string ListFile() const { return m_installPath + "picturelist.lst"; }

Q_SIGNALS:
    void scanFinished(bool completed);
    // A rescan of the ticked folders started: the pool is empty until it ends.
    void scanStarted();

private:
    Settings& m_settings;
    std::string m_installPath;
    std::unique_ptr<TWallpaperStorage> m_wStorage;
    TickedFolders m_ticked;
    bool m_rescanPending = false;
    bool m_checkedRestored = false; // until then a save would write an empty set over the user's ticks
};

} // namespace muralo
