#include "app/core/ImagePool.h"

#include "app/core/Settings.h"
#include "app/sources/WallpaperStorage.h"
#include "log/Trace.h"

#include <QFile>

namespace muralo {

ImagePool::ImagePool(Settings& settings, std::string installPath)
    : m_settings(settings), m_installPath(std::move(installPath)), m_wStorage(std::make_unique<TWallpaperStorage>()) {
    m_wStorage->IncludeSubfolders = true;
    m_wStorage->OnScanDone = [this](TWallpaperStorage*, bool completed) { OnScanComplete(completed); };
    m_wStorage->OnItemAdded = [this](TWallpaperStorage*, const QString&) { FileListItemAdded(); };
    m_wStorage->OnLoaded = [this](TWallpaperStorage*, std::uint8_t) { OnStorageLoaded(); };
}

ImagePool::~ImagePool() {
    StopScan();
}

void ImagePool::StopScan() {
    m_wStorage->StopScan();
    m_wStorage->WaitForScan();
}

void ImagePool::LoadCheckedList() {
    Trace("LoadCheckedList->");
    const std::string file = ListFile();
    Trace("WStorage load:" + file);
    try {
        m_wStorage->LoadFromFile(QFile::decodeName(QByteArray::fromStdString(file)), false);
    } catch (const std::exception& e) {
        Trace(std::string("picturelist.lst: ") + e.what());
    }
    Trace("WStorage loaded");
}

// Picture-list mode needs a plug-in that provides the picture-list page; until one is loaded
// the program stays in explorer mode and this has nothing to do.
void ImagePool::FillListsFromPictureList() {}

bool ImagePool::Save() {
    try {
        m_wStorage->SaveToFile(QFile::decodeName(QByteArray::fromStdString(ListFile())), false, false);
        return true;
    } catch (const std::exception& e) {
        Trace(std::string("picturelist.lst not saved: ") + e.what());
        return false;
    }
}

QByteArray ImagePool::Next(bool random) {
    QByteArray path;
    m_wStorage->GetNext(random, path);
    return path;
}

void ImagePool::OnScanComplete(bool completed) {
    Trace("OnScanComplete->");
    Trace("OnScanComplete");
    // A scan stopped before its end (at exit) leaves the flag false, so the next start rescans.
    if (completed)
        Save();
    try {
        m_settings.SetScanComplete(completed);
    } catch (const std::exception& e) {
        Trace(std::string("ScanComplete not saved: ") + e.what());
    }
    if (completed)
        Trace("Save complete");
    Q_EMIT scanFinished(completed);
}

void ImagePool::FileListItemAdded() {
    Trace("FileListItemAdded->", 4);
}

void ImagePool::OnStorageLoaded() {
    Trace("OnStorageLoaded->");
}

} // namespace muralo
