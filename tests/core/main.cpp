#include <QCoreApplication>
#include <gtest/gtest.h>

// The core's timers need an event loop of the thread they live on.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
