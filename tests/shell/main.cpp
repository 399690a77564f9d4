#include <QApplication>
#include <gtest/gtest.h>

// Menus, windows and the tray need a widget application; the tests run it offscreen.
int main(int argc, char** argv) {
    // Also when the test list is read, which happens without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
