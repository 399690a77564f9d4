#pragma once

#include "app/sources/FolderFilter.h"
#include "app/sources/TickedFolders.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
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
    // The next image, as the file system spells it; empty when the pool is empty (or holds only pictures marked
    // as undecodable).
    QByteArray Next(bool random);
    // A picture of the pool that could not be decoded: Next passes it over for the rest of the run.
    void MarkUndecodable(const std::string& path);
    // Stops a running scan and waits for its worker; ticks that wait to settle are not scanned any more.
    void StopScan();

    // The ticked folders of the browser's tree and "checked.dat".
    TickedFolders& Ticked() { return m_ticked; }
    void RestoreChecked();
    void SaveChecked();
    // tv_Checked: a user's tick on a folder; false when it changed nothing. A change also (re)starts
    // TickSettle: ticks left alone that long are scanned even while the window stays in front.
    bool tv_Checked(const QString& folder, Tick tick);
    // Rescans the ticked folders when their set changed or the last scan did not complete. A request
    // while a scan runs stops that scan and runs once it has ended, so the newest ticks always win.
    void ScanChecked();
    // What the timer TickSettle does when the ticks have been still for its interval.
    void TickSettled();
    QTimer TickSettle;
    // The folders ScanChecked hands to the scan: offered by `filter`, and their subfolders those the tree
    // offers.
    QStringList TickedList(const FolderFilter& filter) const;
    // Where each scan gets the tree's rules from, once per scan (the running system's mount table unless set).
    void SetFilterSource(std::function<FolderFilter()> source) { m_filterSource = std::move(source); }
    // Whether the browser shows its "Picture lists" page: the pool then holds the lists of [PictureLists].
    std::function<bool()> PictureListMode;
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
    std::function<FolderFilter()> m_filterSource;
    bool m_rescanPending = false;
    bool m_checkedRestored = false; // until then a save would write an empty set over the user's ticks
    std::set<QByteArray> m_undecodable;
};

} // namespace muralo
