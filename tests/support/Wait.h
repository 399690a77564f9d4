#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace muralo::test {

// Lets the event loop run until `done` holds; false when it did not within `limitMs`. The limit is generous
// on purpose: it only ends a test that hangs, and returns as soon as the condition holds.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done())
            QThread::msleep(1);
    }
    return true;
}

} // namespace muralo::test
