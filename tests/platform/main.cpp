#include <QGuiApplication>
#include <gtest/gtest.h>

// The instance channel and the D-Bus tests need an event loop; the Qt screen needs a GUI
// application (offscreen, never the real display).
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
