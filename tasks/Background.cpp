#include "tasks/Background.h"

#include <QThread>

namespace muralo::tasks {

QThreadPool& ThreadPool(Pool pool) {
    // Not Qt's global pool: that one goes with the application object (globalInstance() is null between the
    // end of one QCoreApplication and the next), and work started then would silently never run.
    static QThreadPool* work = new QThreadPool;
    if (pool == Pool::Work)
        return *work;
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
