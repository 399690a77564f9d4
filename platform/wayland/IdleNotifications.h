#pragma once

#include <cstdint>
#include <optional>

namespace muralo::platform {

// The idle time from a compositor that only says "idle for the threshold now" and "back again": from the
// first, the threshold plus the time since it came; before it, or after "back", less than the threshold,
// which reads as 0. Times are milliseconds of one monotonic clock, handed in by the caller.
class IdleNotifications {
public:
    explicit IdleNotifications(std::uint64_t thresholdMs) : m_thresholdMs(thresholdMs) {}

    // The notification was registered: the compositor counts from here.
    void Started() {
        m_started = true;
        m_idle = false;
    }
    void Idled(std::uint64_t now) {
        m_idle = true;
        m_idleSince = now >= m_thresholdMs ? now - m_thresholdMs : 0;
    }
    void Resumed() { m_idle = false; }
    // While the program holds idle off the compositor stops counting (and says "back" when the hold begins);
    // from the release it counts anew.
    void HeldOff(bool held) {
        m_held = held;
        if (!held)
            m_idle = false;
    }

    std::optional<std::uint64_t> At(std::uint64_t now) const {
        if (!m_started || m_held)
            return std::nullopt;
        if (!m_idle)
            return 0;
        return now > m_idleSince ? now - m_idleSince : 0;
    }
    std::uint64_t ThresholdMs() const { return m_thresholdMs; }

private:
    std::uint64_t m_thresholdMs;
    bool m_started = false;
    bool m_held = false;
    bool m_idle = false;           // the compositor said "idle" and not "back" since
    std::uint64_t m_idleSince = 0; // then: when the last input was, as far as it said
};

} // namespace muralo::platform
