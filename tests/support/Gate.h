#pragma once

// Background work held at a point the test chooses, so that "returns without waiting for the work" is a
// matter of the order of events, not of time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace muralo::test {

class Gate {
public:
    // The work's side: notes that it came here, then waits until the gate is open.
    void Pass() {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool IsOpen() {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    bool WaitReached(std::chrono::seconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_reached; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

// Calls release (a destructor, a cancel) on this thread while the gate is shut, and tells whether it returned
// before the gate opened. The gate opens afterwards in any case; a watchdog opens it when release has not
// returned within bound, so that a release that waits for the work still ends, and the check fails.
inline bool ReturnsBeforeTheGateOpens(Gate& gate, const std::function<void()>& release,
                                      std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::mutex mutex;
    std::condition_variable returnedChanged;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        returnedChanged.wait_for(lock, bound, [&] { return returned; });
        gate.Open();
    });
    release();
    const bool early = !gate.IsOpen();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    returnedChanged.notify_all();
    watchdog.join();
    return early;
}

} // namespace muralo::test
