#pragma once

#include "platform/Idle.h"

#include <memory>
#include <string>

namespace muralo::platform {

// XScreenSaverQueryInfo on a connection of its own: the server's time since the last input event.
class X11IdleTime : public IdleTime {
public:
    // nullptr when the display cannot be opened or lacks the MIT-SCREEN-SAVER extension.
    static std::unique_ptr<X11IdleTime> Open(const std::string& displayName, std::string* why = nullptr);
    ~X11IdleTime() override;

    std::string Name() const override { return "X screen saver extension"; }
    std::optional<std::uint64_t> IdleMilliseconds() override;

private:
    struct State;
    explicit X11IdleTime(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// XScreenSaverSuspend: the server neither blanks nor powers the screen down while the request stands. The
// request belongs to the connection, so the connection stays open while it is held and a crash releases it.
class X11ScreenSaverSuspend : public ScreenSaverInhibitor {
public:
    explicit X11ScreenSaverSuspend(std::string displayName);
    ~X11ScreenSaverSuspend() override;

    bool Inhibit(const std::string& reason, QWindow* window = nullptr) override;
    void Release() override;
    bool Inhibited() const override;
    std::string Name() const override { return "X screen saver suspend"; }

private:
    struct State;
    std::string m_displayName;
    std::unique_ptr<State> m_state;
};

} // namespace muralo::platform
