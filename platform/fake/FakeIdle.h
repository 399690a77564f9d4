/*
 * Test doubles for the idle interfaces. FakeIdleTime answers with whatever the test put in idleMs,
 * counts the queries and keeps the callback and hold-off flags it was given. FakeInhibitor grants
 * or refuses according to accept and counts releases.
 */
#pragma once

#include "platform/Idle.h"

#include <functional>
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
    void WhenMissing(std::function<void(const std::string&)> missing) override { whenMissing = std::move(missing); }
    void HeldOff(bool held) override { heldOff.push_back(held); }

    // Set to nullopt to act as a source that cannot answer.
    std::optional<std::uint64_t> idleMs = 0;
    int calls = 0;
    std::function<void(const std::string&)> whenMissing; // the test calls it as a desktop would
    std::vector<bool> heldOff;
};

// Records what was asked of it.
class FakeInhibitor : public ScreenSaverInhibitor {
public:
    bool Inhibit(const std::string& reason, QWindow* shown = nullptr) override {
        reasons.push_back(reason);
        window = shown;
        // held follows accept, so a refused Inhibit leaves Inhibited() false; the reason and
        // window are recorded either way.
        held = accept;
        return accept;
    }
    void Release() override {
        // Only the release of a held inhibition is counted; repeated Release calls add nothing.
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
    QWindow* window = nullptr;
};

} // namespace muralo::platform
