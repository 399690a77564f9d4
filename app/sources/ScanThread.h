#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace muralo {

class FolderFilter;

namespace sources {

// Drops every folder that is an earlier folder of the list itself or lies inside it (letter case ignored,
// compared at a path separator). A parent listed after its child stays.
QStringList PruneFolders(const QStringList& folders);

} // namespace sources

// Walks a list of folders for picture files (by name: base/PictureFormats.h), on a thread of its own at idle
// priority.
// The worker only fills its own lists; the owner reads them after WaitFor().
class TScanThread {
public:
    TScanThread() = default; // created suspended
    ~TScanThread();
    TScanThread(const TScanThread&) = delete;
    TScanThread& operator=(const TScanThread&) = delete;

    void SetFolders(const QStringList& folders);
    const QStringList& Folders() const { return m_folders; }

    bool IncludeSubfolders = false;
    // The browser tree's rules: the walk enters no folder, and follows no link to a place, that the tree
    // refuses (kernel file systems, network mounts, removable media, the trash). The listed folders
    // themselves are walked as given. Without a filter every folder and link is followed.
    std::shared_ptr<const FolderFilter> Filter;
    // Benchmarks compare the walk itself with other tools, so the priority can be left alone.
    bool IdlePriority = true;
    // Runs on the worker thread as its last act. It must never wait for the owner's thread.
    std::function<void()> OnTerminate;

    void Start();
    // The thread body; also callable on the current thread.
    void Execute();
    // The stop request.
    void Terminate() { m_terminated.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return m_terminated.load(std::memory_order_relaxed); }
    // Joins the thread; returns at once if it was never started or is already joined.
    void WaitFor();
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }

    // Valid once the run has ended.
    bool Completed() const { return m_completed; }
    // Native (8-bit) full paths in the order found.
    const std::vector<QByteArray>& Found() const { return m_found; }
    std::vector<QByteArray> TakeFound();
    // Folders and links the filter kept the walk out of.
    std::size_t Refused() const { return m_refused; }

private:
    void Run();

    QStringList m_folders;
    std::vector<QByteArray> m_found;
    bool m_completed = false;
    std::size_t m_refused = 0;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace muralo
