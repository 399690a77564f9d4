#pragma once

// For tests that need an outside tool (Xvfb, a D-Bus daemon, gsettings, xfconf...). On a developer's
// machine a missing tool skips the test; where MURALO_REQUIRE_TOOLS is set to anything but "" or "0"
// (the CI run) it fails it instead, so that a test that never ran cannot show green.
//
//     if (xvfb.isEmpty())
//         MURALO_SKIP_FOR_MISSING_TOOL() << "Xvfb is not installed";
//
// Like GTEST_SKIP it returns from the current function. Skips for other reasons (running as root
// or not) stay GTEST_SKIP.

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace muralo::test {

inline bool ToolsRequired() {
    const char* value = std::getenv("MURALO_REQUIRE_TOOLS");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace muralo::test

#define MURALO_SKIP_FOR_MISSING_TOOL()                                                                                 \
    return GTEST_MESSAGE_(                                                                                             \
        ::muralo::test::ToolsRequired() ? "a tool this test needs is missing (MURALO_REQUIRE_TOOLS is set)" : "",      \
        ::muralo::test::ToolsRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip)
