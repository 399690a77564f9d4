#pragma once

#include "platform/Idle.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace muralo::platform {

// Milliseconds of the steady clock, the one the Wayland idle source counts with unless told otherwise.
inline std::uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The compositor's idle notifications (ext-idle-notify-v1 where offered, else org_kde_kwin_idle) on a
// connection of its own: that works whatever platform Qt runs on (also through XWayland) and keeps these
// objects out of Qt's event queues. Events are read when the socket has data, on the GUI thread, never
// waited for. One notification is registered with a short threshold and the idle time read from it
// (IdleNotifications), so the reading stays right to that threshold whatever time the caller asks about.
class WaylandIdleTime : public IdleTime {
public:
    using Clock = std::function<std::uint64_t()>;
    static constexpr std::uint32_t kThresholdMs = 1000;

    // `display` as WAYLAND_DISPLAY names it (a name under XDG_RUNTIME_DIR, or a path). nullptr with the
    // reason when no compositor answers there; which protocols it offers is known later (WhenMissing).
    static std::unique_ptr<WaylandIdleTime> Connect(const std::string& display, std::string* why = nullptr,
                                                    Clock clock = SteadyMilliseconds,
                                                    std::uint32_t thresholdMs = kThresholdMs);
    ~WaylandIdleTime() override;

    // The protocol in use; "Wayland idle notifications" until the compositor has listed its protocols.
    std::string Name() const override;
    std::optional<std::uint64_t> IdleMilliseconds() override;
    void WhenMissing(std::function<void(const std::string& why)> missing) override;
    void HeldOff(bool held) override;

private:
    struct State;
    explicit WaylandIdleTime(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// zwp_idle_inhibit_manager_v1 on the connection of Qt's Wayland platform, where the window's surface lives:
// an inhibitor on the window's surface while held. nullptr where Qt does not run on Wayland. The compositor
// lists its protocols asynchronously; a hold asked for before that is set up when the list is in.
std::unique_ptr<ScreenSaverInhibitor> CreateSurfaceInhibitor();

} // namespace muralo::platform
