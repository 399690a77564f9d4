#include "app/shell/ScreenWatcher.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace muralo {
namespace {

// A burst of changes, as one mode switch reports them, redraws once.
TEST(ScreenWatcher, ABurstOfChangesCallsOnce) {
    int calls = 0;
    ScreenWatcher watcher(0, [&] { ++calls; });
    for (int i = 0; i < 3; ++i)
        watcher.Changed();
    EXPECT_EQ(calls, 0); // nothing before the burst has settled
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    watcher.Changed(); // a later change is a new burst
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 1; }, 10000));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace muralo
