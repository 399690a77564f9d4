#pragma once

// What the drivers that watch the GUI thread share: the stall probe and running the event loop until a
// condition holds.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace muralo::bench {

// A timer that turns with the event loop (every `intervalMs`); the longest gap between two turns is the longest
// the GUI thread could not react.
class StallProbe {
public:
    explicit StallProbe(int intervalMs = 0) {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void Start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // The gap still open counts too: a stall that has not ended yet is a stall.
    double LongestMs() const { return std::max(m_longest, m_clock.nsecsElapsed() - m_last) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
};

// Runs the event loop until done() holds, looked at every `checkEveryMs` from the loop itself, or the time is up.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs, int checkEveryMs = 0) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(checkEveryMs);
    QElapsedTimer t;
    t.start();
    bool ok = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((ok = done()) || t.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    return ok;
}

} // namespace muralo::bench
