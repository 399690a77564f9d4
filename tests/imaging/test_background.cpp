#include "tasks/Background.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace muralo::tasks {
namespace {

// Tests, and the program's last steps, run work when no application object exists any more.
TEST(BackgroundTest, WorkStartedAfterAnApplicationEndedRuns) {
    static int argc = 1;
    static char name[] = "test_imaging";
    static char* argv[] = {name, nullptr};
    { QCoreApplication app(argc, argv); }
    for (Pool pool : {Pool::Work, Pool::Idle}) {
        QFuture<int> done = tasks::Run([] { return 7; }, pool);
        done.waitForFinished();
        ASSERT_FALSE(done.isCanceled());
        EXPECT_EQ(done.result(), 7);
    }
}

} // namespace
} // namespace muralo::tasks
