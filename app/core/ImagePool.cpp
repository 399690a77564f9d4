#include "app/core/ImagePool.h"

#include "app/core/Settings.h"
#include "app/sources/NativePath.h"
#include "app/sources/WallpaperStorage.h"
#include "log/Trace.h"

#include <QFile>
#include <dirent.h>
#include <sys/stat.h>

namespace muralo {

ImagePool::ImagePool(Settings& settings, std::string installPath)
    : m_settings(settings), m_installPath(std::move(installPath)), m_wStorage(std::make_unique<TWallpaperStorage>()) {
    m_wStorage->IncludeSubfolders = true;
    m_wStorage->OnScanDone = [this](TWallpaperStorage*, bool completed) { OnScanComplete(completed); };
    m_wStorage->OnItemAdded = [this](TWallpaperStorage*, const QString&) { FileListItemAdded(); };
    m_wStorage->OnLoaded = [this](TWallpaperStorage*, std::uint8_t) { OnStorageLoaded(); };
    m_filterSource = &FolderFilter::FromSystem;
    // Long enough for a few ticks in a row to make one scan, short enough that a change soon finds them.
    TickSettle.setSingleShot(true);
    TickSettle.setInterval(3000);
    connect(&TickSettle, &QTimer::timeout, this, &ImagePool::TickSettled);
}

ImagePool::~ImagePool() {
    StopScan();
}

void ImagePool::StopScan() {
    TickSettle.stop();
    // Not waited for: the walk ends on its own, and the flag it would have set stays false, so the next start
    // scans again.
    m_wStorage->StopScan();
}

void ImagePool::LoadCheckedList() {
    Trace("LoadCheckedList->");
    if (PictureListMode && PictureListMode()) {
        Trace("WStorage load from favorites");
        FillListsFromPictureList();
        return;
    }
    const std::string file = ListFile();
    Trace("WStorage load:" + file);
    try {
        m_wStorage->LoadFromFile(QFile::decodeName(QByteArray::fromStdString(file)), false);
    } catch (const std::exception& e) {
        Trace(std::string("picturelist.lst: ") + e.what());
    }
    Trace("WStorage loaded");
}

namespace {

// The browser's file list shows the folder chosen in the tree; the pool's entries get no nodes there.
class NoFileList final : public TFileListView {
public:
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Clear() override {}
    void* AddNode(const QString&) override { return nullptr; }
};

} // namespace

// Picture-list mode exists only while a plug-in provides the "Picture lists" page.
void ImagePool::FillListsFromPictureList() {
    if (!PictureListMode || !PictureListMode())
        return;
    Trace("FillListsFromPictureList->");
    Trace("WStorage.Clear->");
    m_wStorage->Clear();
    const TIniFile& ini = m_settings.Ini();
    const std::vector<std::string> names = ini.ReadSection("PictureLists");
    const std::vector<std::string> values = ini.ReadSectionValues("PictureLists");
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const std::string list = ini.ReadString("PictureLists", std::to_string(i), values[i]);
        try {
            m_wStorage->AddPictureList(DecodePath(QByteArrayView(list.data(), qsizetype(list.size()))));
        } catch (const std::exception& e) {
            Trace("Picture list " + list + ": " + e.what());
        }
    }
    NoFileList list;
    m_wStorage->FillFileList(list);
    Trace("FillListsFromPictureList-<");
}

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
    // Each draw marks what it drew as shown: a picture that cannot be decoded is passed over within a cycle by
    // itself, and in every later cycle by this. Bounded, as every draw may give a known damaged one.
    for (std::size_t tries = 0; tries <= m_undecodable.size(); ++tries) {
        m_wStorage->GetNext(random, path);
        if (!m_undecodable.count(path))
            return path;
    }
    return {};
}

void ImagePool::MarkUndecodable(const std::string& path) {
    m_undecodable.insert(QByteArray::fromStdString(path));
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
    TickSettle.start();
    return true;
}

void ImagePool::TickSettled() {
    Trace("Ticks settled, CkeckSetChanged=" + std::string(m_ticked.CkeckSetChanged ? "True" : "False"));
    if (m_ticked.CkeckSetChanged)
        ScanChecked();
}

QStringList ImagePool::TickedList(const FolderFilter& filter) const {
    // Names are taken as bytes, so that a folder whose name is not text is reached all the same; a link is
    // followed only to a place the tree offers, and nothing on the way to a refused place is touched.
    auto offeredFolder = [&filter](const QString& path) {
        const FolderFilter::Resolved r = filter.Resolve(EncodePath(path).toStdString());
        struct stat st {};
        return r.exists && ::stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    auto subfolders = [&offeredFolder](const QString& folder) {
        QStringList out;
        const QByteArray base = EncodePath(folder) + (folder.endsWith(QLatin1Char('/')) ? "" : "/");
        DIR* dir = ::opendir(base.constData());
        if (!dir)
            return out;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') // hidden, as in the tree
                continue;
            const QString path = DecodePath(base + entry->d_name);
            if (offeredFolder(path))
                out << path;
        }
        ::closedir(dir);
        return out;
    };
    return m_ticked.TickedList(subfolders, offeredFolder);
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
    // The mount table is read once per scan.
    auto filter = std::make_shared<const FolderFilter>(m_filterSource());
    const QStringList folders = TickedList(*filter);
    for (qsizetype i = 0; i < folders.size(); ++i)
        Trace("ScanerNewDir->");
    m_wStorage->ScanFilter = std::move(filter);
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
