#pragma once

#include "app/sources/PictureList.h"
#include "app/sources/ScanThread.h"
#include "tasks/Mailbox.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

class QObject;

namespace muralo {

// One candidate image. The path is kept in the file system's own 8-bit form, exactly as read or found,
// so names that are not valid text survive a load and a save unchanged.
struct TWallpaper {
    QByteArray Path;
    void* Node = nullptr; // the browser's file-list node made by FillFileList
    bool Used = false;

    QString PathText() const { return QFile::decodeName(Path); }
};

// Where random picks come from. Reseed is called at every random pick, Draw for every draw.
class TRandomSource {
public:
    virtual ~TRandomSource() = default;
    virtual void Reseed() = 0;
    // A position in [0, count), count > 0.
    virtual std::size_t Draw(std::size_t count) = 0;
};

// The usual source: a generator reseeded from a clock (nanoseconds of the system clock unless given).
class TClockRandom final : public TRandomSource {
public:
    explicit TClockRandom(std::function<std::uint64_t()> clock = {});
    void Reseed() override;
    std::size_t Draw(std::size_t count) override;

private:
    std::function<std::uint64_t()> m_clock;
    std::mt19937_64 m_engine;
};

// The browser's file list as FillFileList sees it.
class TFileListView {
public:
    virtual ~TFileListView() = default;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Clear() = 0;
    // The node made for the path, or nullptr when the path names nothing the list can show.
    virtual void* AddNode(const QString& path) = 0;
};

// The pool of candidate images with its shown marks, its picture-list files and its folder scan.
// Used from one thread (the one that created it); the scan's end (OnScanDone) arrives on that thread's event
// loop, or at once in WaitForScan(). StopScan and the destructor never wait for the walk.
class TWallpaperStorage {
public:
    using TItemAddedEvent = std::function<void(TWallpaperStorage* Sender, const QString& Path)>;
    using TLoadedEvent = std::function<void(TWallpaperStorage* Sender, std::uint8_t Source)>;
    using TScanDoneEvent = std::function<void(TWallpaperStorage* Sender, bool Completed)>;

    TWallpaperStorage();
    ~TWallpaperStorage();
    TWallpaperStorage(const TWallpaperStorage&) = delete;
    TWallpaperStorage& operator=(const TWallpaperStorage&) = delete;

    // A name holding CR or LF cannot be written to a picture list: it is left out, with a log entry.
    void AddEntry(const QString& Path, bool Used);
    void AddEntry(QByteArray Path, bool Used);
    void AddFound(const QString& Path);
    void AddFound(QByteArray Path);
    void Clear();
    void ResetUsed();
    // Both leave Path untouched when the store is empty. The bytes are the file system's name exactly,
    // also when it is not valid text; the QString form is for showing it. Either is the caller's own copy.
    void GetNext(bool Random, QString& Path);
    void GetNext(bool Random, QByteArray& Path);
    // A missing file does nothing; a file that exists but cannot be read throws sources::TFileError. A line
    // that names no picture (a bad flag, a line longer than any file name) is skipped with a log entry and
    // kept as it is (KeptLines), so that a save writes it back: a damaged line never costs the others.
    void LoadFromFile(const QString& FileName, bool Append);
    // Replaces the file atomically with the entries, then the kept lines; throws sources::TFileError.
    void SaveToFile(const QString& FileName, bool Append, bool Dedupe);
    // Loads a list once; names are compared exactly, as the file system does.
    void AddPictureList(const QString& FileName);
    void FillFileList(TFileListView& list);
    void StartScan(const QStringList& Folders);
    // Asks a running walk to stop and returns at once; its end, not completed, still comes as OnScanDone.
    void StopScan();
    // Waits for a running scan and delivers its end at once (found images, OnScanDone). The worker never
    // waits for this thread, so this cannot deadlock; still a wait, so not for the GUI thread of a program
    // that shows a window: there the end comes through the event loop.
    void WaitForScan();

    std::size_t Count() const { return m_items.size(); }
    const std::vector<TWallpaper>& Items() const { return m_items; }
    // Lines of loaded lists that name no picture, as they were read.
    const std::vector<QByteArray>& KeptLines() const { return m_keptLines; }
    TWallpaper& Item(std::size_t index) { return m_items.at(index); }
    const std::set<QString>& LoadedLists() const { return m_loadedLists; }
    bool Idle() const { return m_scan == ScanState::idle; }
    // The running or last scan worker, or nullptr.
    const TScanThread* ScanThread() const { return m_scanThread.get(); }

    void SetRandomSource(std::unique_ptr<TRandomSource> source);
    // Benchmarks compare the walk with other tools at the same priority.
    void SetScanIdlePriority(bool idle) { m_scanIdlePriority = idle; }

    bool IncludeSubfolders = false;
    // Handed to every scan this store starts (see TScanThread::Filter).
    std::shared_ptr<const FolderFilter> ScanFilter;
    TItemAddedEvent OnItemAdded;
    TLoadedEvent OnLoaded;
    TScanDoneEvent OnScanDone;

private:
    enum class ScanState { idle, running, delivering };

    // The item marked as shown now, or nullptr.
    const TWallpaper* PickNext(bool Random, bool mayReset);
    void ScanEnded(std::uint64_t generation);
    void DeliverScan();

    std::vector<TWallpaper> m_items;
    // The contents of loaded lists: their entries' paths point into these (a pool of a hundred thousand
    // pictures would otherwise cost a heap block per name). Released with the entries by Clear.
    std::vector<QByteArray> m_listContents;
    std::vector<QByteArray> m_keptLines;
    std::set<QString> m_loadedLists;
    std::unique_ptr<TRandomSource> m_random;
    std::unique_ptr<TScanThread> m_scanThread;
    std::unique_ptr<QObject> m_context; // receives the worker's end on this store's thread
    std::shared_ptr<tasks::Mailbox> m_mailbox;
    ScanState m_scan = ScanState::idle;
    std::uint64_t m_scanGeneration = 0;
    bool m_scanIdlePriority = true;
};

} // namespace muralo
