#include "tasks/Background.h"

#include <QThread>

namespace muralo::tasks {

QThreadPool& ThreadPool(Pool pool) {
    if (pool == Pool::Work)
        return *QThreadPool::globalInstance();
    static QThreadPool* idle = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        // The scan must never take a core from what the user waits for.
        p->setThreadPriority(QThread::IdlePriority);
        return p;
    }();
    return *idle;
}

void WaitForAllAtExit() {
    ThreadPool(Pool::Idle).waitForDone();
    ThreadPool(Pool::Work).waitForDone();
}

} // namespace muralo::tasks
