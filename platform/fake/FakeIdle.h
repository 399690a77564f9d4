#pragma once

#include "platform/Idle.h"

#include <optional>
#include <string>
#include <vector>

namespace muralo::platform {

// An idle source the test sets by hand.
class FakeIdleTime : public IdleTime {
public:
    std::string Name() const override { return "fake"; }
    std::optional<std::uint64_t> IdleMilliseconds() override {
        ++calls;
        return idleMs;
    }

    std::optional<std::uint64_t> idleMs = 0;
    int calls = 0;
};

// Records what was asked of it.
class FakeInhibitor : public ScreenSaverInhibitor {
public:
    bool Inhibit(const std::string& reason) override {
        reasons.push_back(reason);
        held = accept;
        return accept;
    }
    void Release() override {
        if (held)
            ++releases;
        held = false;
    }
    bool Inhibited() const override { return held; }
    std::string Name() const override { return "fake"; }

    bool accept = true;
    bool held = false;
    int releases = 0;
    std::vector<std::string> reasons;
};

} // namespace muralo::platform
