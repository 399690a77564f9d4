#pragma once

#include <QByteArray>
#include <QObject>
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

    TWallpaperStorage* WStorage() { return m_wStorage.get(); }
    std::string ListFile() const { return m_installPath + "picturelist.lst"; }

Q_SIGNALS:
    void scanFinished(bool completed);

private:
    Settings& m_settings;
    std::string m_installPath;
    std::unique_ptr<TWallpaperStorage> m_wStorage;
};

} // namespace muralo
