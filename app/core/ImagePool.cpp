#include "app/core/ImagePool.h"

#include "app/core/Settings.h"
#include "app/sources/FolderFilter.h"
#include "app/sources/WallpaperStorage.h"
#include "log/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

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
    if (m_rescanPending) {
        m_rescanPending = false;
        // The store counts as busy until this event has returned.
        QTimer::singleShot(0, this, [this] { ScanChecked(); });
    }
}

void ImagePool::RestoreChecked() {
    Trace("RestoreChecked->");
    CheckedFile(CheckedFileName()).Load(m_ticked);
    m_checkedRestored = true;
}

void ImagePool::SaveChecked() {
    Trace("SaveChecked->");
    if (!m_checkedRestored) {
        Trace("SaveChecked: the ticks were never read; checked.dat is left as it is");
        return;
    }
    try {
        CheckedFile(CheckedFileName()).Save(m_ticked);
    } catch (const std::exception& e) {
        Trace(std::string("checked.dat not saved: ") + e.what());
    }
    Trace("SaveChecked-<");
}

bool ImagePool::tv_Checked(const QString& folder, Tick tick) {
    Trace("tv_Checked->");
    if (folder.isEmpty() || tick == Tick::Partly || !m_ticked.SetTick(folder, tick))
        return false;
    SaveChecked();
    m_ticked.CkeckSetChanged = true;
    return true;
}

QStringList ImagePool::TickedList() const {
    const FolderFilter filter = FolderFilter::FromSystem();
    auto subfolders = [&filter](const QString& folder) {
        QStringList out;
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(name);
            if (filter.Check(path) == FolderFilter::Verdict::Offered)
                out << path;
        }
        return out;
    };
    return m_ticked.TickedList(subfolders, [](const QString& p) { return QFileInfo(p).isDir(); });
}

void ImagePool::ScanChecked() {
    Trace(std::string("ScanChecked, CkeckSetChanged=") + (m_ticked.CkeckSetChanged ? "True" : "False"));
    if (!m_ticked.CkeckSetChanged && m_settings.ScanComplete())
        return;
    if (!m_wStorage->Idle()) {
        Trace("ScanChecked: a scan is running; it stops and the new one follows");
        m_rescanPending = true;
        m_wStorage->StopScan();
        return;
    }
    const QStringList folders = TickedList();
    m_wStorage->Clear();
    try {
        m_settings.SetScanComplete(false);
    } catch (const std::exception& e) {
        Trace(std::string("ScanComplete not saved: ") + e.what());
    }
    m_wStorage->StartScan(folders);
    m_ticked.CkeckSetChanged = false;
    Q_EMIT scanStarted();
}

void ImagePool::FileListItemAdded() {
    Trace("FileListItemAdded->", 4);
}

void ImagePool::OnStorageLoaded() {
    Trace("OnStorageLoaded->");
}

} // namespace muralo
