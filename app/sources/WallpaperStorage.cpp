#include "app/sources/WallpaperStorage.h"

#include "log/Trace.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>

namespace muralo {

using sources::TConvertError;

TClockRandom::TClockRandom(std::function<std::uint64_t()> clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] {
            return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        };
    }
}

void TClockRandom::Reseed() {
    m_engine.seed(m_clock());
}

std::size_t TClockRandom::Draw(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_engine);
}

TWallpaperStorage::TWallpaperStorage()
    : m_random(std::make_unique<TClockRandom>()), m_context(std::make_unique<QObject>()),
      m_mailbox(tasks::Mailbox::For(m_context.get())) {}

TWallpaperStorage::~TWallpaperStorage() {
    // A running walk is told to stop and ends on its own; its end is no longer posted, and one already posted
    // goes with the context.
    m_mailbox->Close();
    if (m_scanThread)
        m_scanThread->Terminate();
    m_context.reset();
}

void TWallpaperStorage::AddEntry(const QString& Path, bool Used) {
    AddEntry(QFile::encodeName(Path), Used);
}

void TWallpaperStorage::AddEntry(QByteArray Path, bool Used) {
    if (Path.contains('\n') || Path.contains('\r')) {
        // A line break would split the entry in two when the list is saved and read back.
        QByteArray shown = Path;
        shown.replace('\n', '?').replace('\r', '?');
        Trace("Picture \"" + shown.toStdString() + "\" left out: its name holds a line break");
        return;
    }
    m_items.push_back(TWallpaper{std::move(Path), nullptr, Used});
}

void TWallpaperStorage::AddFound(const QString& Path) {
    AddEntry(Path, false);
}

void TWallpaperStorage::AddFound(QByteArray Path) {
    AddEntry(std::move(Path), false);
}

void TWallpaperStorage::Clear() {
    std::vector<TWallpaper>().swap(m_items);
    std::vector<QByteArray>().swap(m_listContents);
    std::vector<QByteArray>().swap(m_keptLines);
    m_loadedLists.clear();
}

void TWallpaperStorage::ResetUsed() {
    for (TWallpaper& item : m_items)
        item.Used = false;
}

void TWallpaperStorage::GetNext(bool Random, QString& Path) {
    if (m_items.empty())
        return;
    const TWallpaper* item = PickNext(Random, true);
    Path = item ? item->PathText() : QString();
}

void TWallpaperStorage::GetNext(bool Random, QByteArray& Path) {
    if (m_items.empty())
        return;
    const TWallpaper* item = PickNext(Random, true);
    // A copy of its own: the entry may name bytes of a loaded list that a reload releases.
    Path = item ? QByteArray(item->Path.constData(), item->Path.size()) : QByteArray();
}

// A new cycle is started at most once per call: a store whose entries all have empty paths would
// otherwise reset and retry for ever.
const TWallpaper* TWallpaperStorage::PickNext(bool Random, bool mayReset) {
    TWallpaper* chosen = nullptr;
    if (!Random) {
        for (TWallpaper& item : m_items) {
            if (!item.Used) {
                chosen = &item;
                break;
            }
        }
    } else {
        m_random->Reseed();
        const std::size_t count = m_items.size();
        const std::uint64_t limit = 10 * static_cast<std::uint64_t>(count);
        for (std::uint64_t draws = 1; !chosen; ++draws) {
            TWallpaper& item = m_items[m_random->Draw(count) % count];
            if (draws > limit)
                return PickNext(false, mayReset);
            if (!item.Used)
                chosen = &item;
        }
    }
    if (chosen)
        chosen->Used = true;
    if ((!chosen || chosen->Path.isEmpty()) && mayReset) {
        ResetUsed();
        return PickNext(Random, false);
    }
    return chosen;
}

void TWallpaperStorage::LoadFromFile(const QString& FileName, bool Append) {
    QByteArray contents;
    if (!sources::ReadWholeFile(FileName, contents))
        return;
    if (!Append)
        Clear();
    m_items.reserve(m_items.size() + CountLines(std::string_view(contents.constData(), std::size_t(contents.size()))));
    const std::size_t first = m_items.size();
    char* const base = contents.data(); // detached now, so the entries' bytes stay where they are
    std::size_t lineNumber = 0;
    sources::ForEachLine(contents, [&](QByteArrayView line) {
        ++lineNumber;
        // Empty lines would become entries without a path; they name no image, so they are skipped.
        if (line.isEmpty())
            return;
        QByteArrayView path;
        bool used = false;
        try {
            sources::ParsePictureListLine(line, path, used);
        } catch (const TConvertError& error) {
            Trace("Picture list \"" + FileName.toStdString() + "\", line " + std::to_string(lineNumber) +
                  " skipped and kept as it is: " + error.what());
            m_keptLines.push_back(line.toByteArray());
            return;
        }
        // A line holds no line break, so the name needs none of AddEntry's checks.
        if (!path.isEmpty())
            m_items.push_back(TWallpaper{QByteArray::fromRawData(path.data(), path.size()), nullptr, used});
    });
    // Each name ends where its "|" or its line ending stood, so its bytes are also a C string.
    for (std::size_t i = first; i < m_items.size(); ++i) {
        const QByteArray& path = m_items[i].Path;
        base[path.constData() - base + path.size()] = '\0';
    }
    if (m_items.size() > first)
        m_listContents.push_back(std::move(contents));
    if (OnLoaded)
        OnLoaded(this, 0);
}

void TWallpaperStorage::SaveToFile(const QString& FileName, bool Append, bool Dedupe) {
    qsizetype size = 0;
    for (const TWallpaper& item : m_items)
        size += item.Path.size() + 4;
    for (const QByteArray& line : m_keptLines)
        size += line.size() + 2;
    QByteArray out;
    if (!Append) {
        out.reserve(size);
        for (const TWallpaper& item : m_items) {
            out.append(item.Path);
            out.append(item.Used ? "|1\r\n" : "|0\r\n", 4);
        }
        for (const QByteArray& line : m_keptLines) {
            out.append(line);
            out.append("\r\n", 2);
        }
    } else {
        QByteArray existing;
        sources::ReadWholeFile(FileName, existing);
        std::vector<QByteArray> lines;
        lines.reserve(CountLines(std::string_view(existing.constData(), std::size_t(existing.size()))) +
                      m_items.size() + m_keptLines.size());
        sources::ForEachLine(existing, [&lines](QByteArrayView line) { lines.push_back(line.toByteArray()); });
        for (const TWallpaper& item : m_items)
            lines.push_back(item.Path + (item.Used ? "|1" : "|0"));
        lines.insert(lines.end(), m_keptLines.begin(), m_keptLines.end());
        std::unordered_set<QByteArray> seen;
        out.reserve(existing.size() + size);
        for (const QByteArray& line : lines) {
            if (Dedupe && !seen.insert(line).second)
                continue;
            out.append(line);
            out.append("\r\n", 2);
        }
    }
    sources::WriteFileAtomically(FileName, out);
}

void TWallpaperStorage::AddPictureList(const QString& FileName) {
    if (!m_loadedLists.insert(FileName).second)
        return;
    LoadFromFile(FileName, true);
}

void TWallpaperStorage::FillFileList(TFileListView& list) {
    list.BeginUpdate();
    list.Clear();
    list.EndUpdate();
    // By position: a handler of OnItemAdded may change the store.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const QString path = m_items[i].PathText();
        void* node = list.AddNode(path);
        if (i < m_items.size())
            m_items[i].Node = node;
        if (OnItemAdded)
            OnItemAdded(this, path);
    }
    if (OnLoaded)
        OnLoaded(this, 1);
}

void TWallpaperStorage::StartScan(const QStringList& Folders) {
    if (!Idle())
        return;
    // The last walk has been delivered: its task has no more to do than return.
    m_scanThread.reset();
    m_scan = ScanState::running;
    const std::uint64_t generation = ++m_scanGeneration;
    auto worker = std::make_unique<TScanThread>();
    worker->IncludeSubfolders = IncludeSubfolders;
    worker->Filter = ScanFilter;
    worker->IdlePriority = m_scanIdlePriority;
    worker->SetFolders(Folders);
    // Posting never waits for this thread, which is what makes WaitForScan a plain join. A closed mailbox (the
    // store is gone) drops the end.
    worker->OnTerminate = [this, mailbox = m_mailbox, generation] {
        mailbox->Post([this, generation] { ScanEnded(generation); });
    };
    m_scanThread = std::move(worker);
    Trace("StartScan: " + std::to_string(m_scanThread->Folders().size()) + " folders", 3);
    try {
        m_scanThread->Start();
    } catch (const std::system_error& error) {
        m_scanThread.reset();
        m_scan = ScanState::idle;
        throw std::runtime_error(std::string("Cannot start the folder scan: ") + error.what());
    }
}

void TWallpaperStorage::StopScan() {
    if (!Idle() && m_scanThread)
        m_scanThread->Terminate();
}

void TWallpaperStorage::WaitForScan() {
    if (m_scan == ScanState::running)
        DeliverScan();
}

void TWallpaperStorage::ScanEnded(std::uint64_t generation) {
    // The end may already have been delivered by WaitForScan, possibly with a newer scan running now.
    if (generation == m_scanGeneration && m_scan == ScanState::running)
        DeliverScan();
}

void TWallpaperStorage::DeliverScan() {
    m_scan = ScanState::delivering;
    struct BackToIdle {
        ScanState& state;
        ~BackToIdle() { state = ScanState::idle; }
    } backToIdle{m_scan};

    if (!m_scanThread->Finished())
        m_scanThread->WaitFor();
    const bool completed = m_scanThread->Completed();
    {
        std::vector<QByteArray> found = m_scanThread->TakeFound();
        Trace("ScanDone: " + std::to_string(found.size()) + " found, completed " + (completed ? "true" : "false"), 3);
        if (const std::size_t refused = m_scanThread->Refused(); refused > 0)
            Trace("Scan left out " + std::to_string(refused) +
                  " folders or links: kernel file systems, network mounts, removable media or the trash");
        if (completed) {
            m_items.reserve(m_items.size() + found.size());
            for (QByteArray& path : found)
                AddFound(std::move(path));
        }
    }
    if (OnScanDone)
        OnScanDone(this, completed);
}

void TWallpaperStorage::SetRandomSource(std::unique_ptr<TRandomSource> source) {
    if (source)
        m_random = std::move(source);
}

} // namespace muralo
