#pragma once

#include "tasks/Background.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace muralo {

class FolderFilter;

namespace sources {

// Drops every folder that is an earlier folder of the list itself or lies inside it (letter case ignored,
// compared at a path separator). A parent listed after its child stays.
QStringList PruneFolders(const QStringList& folders);

} // namespace sources

// Walks a list of folders for picture files (by name: base/PictureFormats.h) as a background task (tasks/),
// at idle priority unless told otherwise. The walk fills its own lists, which the owner reads once Finished()
// (or after OnTerminate). Releasing the owner stops the walk and returns at once; the walk ends on its own.
class TScanThread {
public:
    TScanThread();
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
    // Runs on the worker thread as its last act. It must never wait for the owner's thread, and it may run
    // after the owner is gone.
    std::function<void()> OnTerminate;

    void Start();
    // The walk itself, on the current thread.
    void Execute();
    // The stop request.
    void Terminate() { m_state->stop.Cancel(); }
    bool Terminated() const { return m_state->stop.Cancelled(); }
    // Blocks until the walk has ended; at once when it was never started. Not for the GUI thread: its end
    // is OnTerminate.
    void WaitFor();
    bool Finished() const { return m_state->finished.load(std::memory_order_acquire); }

    // Valid once the run has ended.
    bool Completed() const { return m_state->completed; }
    // Native (8-bit) full paths in the order found.
    const std::vector<QByteArray>& Found() const { return m_state->found; }
    std::vector<QByteArray> TakeFound();
    // Folders and links the filter kept the walk out of.
    std::size_t Refused() const { return m_state->refused; }

private:
    // What the walk uses and makes: shared with the task, which may outlive this object.
    struct State {
        tasks::CancelToken stop;
        std::atomic<bool> finished{false};
        // Set after OnTerminate; WaitFor waits for it rather than for the future, which would run a walk not
        // yet begun on the waiting thread, at its priority.
        std::mutex mutex;
        std::condition_variable endedChanged;
        bool ended = false;
        bool completed = false;
        std::size_t refused = 0;
        std::vector<QByteArray> found;
    };
    static void Walk(State& state, const QStringList& folders, bool subfolders, const FolderFilter* filter);

    QStringList m_folders;
    std::shared_ptr<State> m_state;
    bool m_started = false;
};

} // namespace muralo
