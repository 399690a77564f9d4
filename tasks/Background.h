#pragma once

// Background work, one idiom for the whole program: a task runs on one of two Qt thread pools and
// gives a QFuture; its result comes back to the GUI thread (or any thread with an event loop) through
// `tasks::Then(owner, future, continuation)`, which always runs it from the owner's event loop and never
// once the owner is gone. (Not Qt 6.4's `future.then(context, ...)`: it runs the continuation at once,
// inside the call, when the task has already ended, and asserts when the context goes first.) Nothing
// waits on a future on the GUI thread: a window or the program that closes cancels its tasks (a
// CancelToken) and lets them end on their own.
//
//   pool    threads                      for
//   Work    one per core                 decodes, the wallpaper's preparation, previews, thumbnails,
//                                        rotation, file listing, the output file
//   Idle    one, at idle priority        the folder scan and other work no one waits for

#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace muralo::tasks {

enum class Pool { Work, Idle };

QThreadPool& ThreadPool(Pool pool);

// Runs `work` on a pool; the future gives its result (or its exception, rethrown by result()).
template <class Work> auto Run(Work&& work, Pool pool = Pool::Work) {
    return QtConcurrent::run(&ThreadPool(pool), std::forward<Work>(work));
}

// Runs `done(result)` (or `done()` for a task without one) on `owner`'s thread once the task has ended, from
// the event loop; nothing runs when `owner` is destroyed first. A task's exception is rethrown to `done`'s
// caller, the event loop: tasks report failures in their result instead.
template <class T, class Done> void Then(QObject* owner, QFuture<T> future, Done done) {
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        if constexpr (std::is_void_v<T>)
            done();
        else
            done(watcher->result());
    });
    watcher->setFuture(std::move(future));
}

// Shared between whoever starts a task and the task: the owner cancels, the task looks now and then
// and ends early. Cheap to copy.
class CancelToken {
public:
    CancelToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}
    void Cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return m_flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// At the program's very end, after the event loop: waits for the tasks still running, so none outlives
// the libraries' statics. Never called while the user can still see the program.
void WaitForAllAtExit();

} // namespace muralo::tasks
