// The monitors changing under the running program: Xorg with the dummy driver switches modes and splits
// its screen into RandR monitors as a real one does; the root picture shows what the program drew.
#include "tests/e2e/ProgramFixture.h"
#include "tests/support/DummyXorg.h"

#include <QStandardPaths>
#include <fstream>
#include <unistd.h>

namespace muralo::testing {
namespace {

const QRgb kRed = qRgb(220, 20, 20), kBlue = qRgb(30, 40, 210);

class Screens : public ProgramFixture {
protected:
    void SetUp() override {
        if (test::DummyXorgPath().isEmpty())
            MURALO_SKIP_FOR_MISSING_TOOL() << "Xorg with the dummy driver is not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
            MURALO_SKIP_FOR_MISSING_TOOL() << "xrandr is not installed";
        if (::geteuid() != 0)
            GTEST_SKIP() << "Xorg starts only as root without a seat";
        ProgramFixture::SetUp();
        EndWithTest(server);
        display = test::StartDummyXorg(server, root.string());
        ASSERT_FALSE(display.empty()) << "Xorg did not report its display:\n" << ReadText(root / "Xorg.log");
    }

    void TearDown() override {
        for (QProcess* p : {program.get(), &server})
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
            }
        ProgramFixture::TearDown();
    }

    // The program's only picture, stretched to the screen: red on the left half, blue on the right.
    void StartWithPicture() {
        QImage picture(1024, 768, QImage::Format_RGB32);
        picture.fill(kRed);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = picture.width() / 2; x < picture.width(); ++x)
                picture.setPixel(x, y, kBlue);
        std::ofstream(home / "picturelist.lst", std::ios::binary) << Pic("halves.png", picture) << "|0\r\n";
        std::ofstream(home / "muralo.ini", std::ios::binary)
            << "[main]\r\nfirstLaunch=0\r\nWallpaperStyle=pStretch\r\n";
        QProcessEnvironment env = ProgramEnvironment(display);
        env.insert(QStringLiteral("MURALO_TRAY_WAIT_MS"), QStringLiteral("0"));
        env.insert(QStringLiteral("MURALO_SCREEN_SETTLE_MS"), QStringLiteral("50"));
        program = Start({}, env);
        ASSERT_TRUE(WaitUntil([&] { return Fills(QSize(1024, 768)); })) << "start-up set no picture";
    }

    // The root picture has the screen's size and shows the picture stretched to it.
    bool Fills(QSize size) const {
        const QImage shown = RootPixmapOf(display);
        return shown.size() == size && Near(shown.pixel(8, size.height() / 2), kRed) &&
               Near(shown.pixel(size.width() - 8, size.height() / 2), kBlue);
    }

    void Xrandr(const QString& args) const {
        ASSERT_TRUE(RunTool(QStringLiteral("xrandr"), args.split(QLatin1Char(' ')), display)) << args.toStdString();
    }

    QProcess server;
    std::string display;
    std::unique_ptr<QProcess> program;
};

TEST_F(Screens, AModeSwitchLaysTheWallpaperOutAgain) {
    StartWithPicture();
    if (HasFatalFailure())
        return;
    for (const char* mode : {"800x600", "1024x768"}) {
        SCOPED_TRACE(mode);
        const std::size_t mark = Log().size();
        Xrandr(QStringLiteral("-s ") + QString::fromLatin1(mode));
        int w = 0, h = 0;
        std::sscanf(mode, "%dx%d", &w, &h);
        EXPECT_TRUE(WaitUntil([&] { return Fills(QSize(w, h)); })) << "the wallpaper was not laid out again";
        EXPECT_TRUE(WaitForLog("Monitors changed; laying out", mark));
        // A new layout of the same picture: nothing drawn from the pool.
        EXPECT_EQ(Log().find("pChangeClick->", mark), std::string::npos);
    }
}

// Two monitors made of one screen, as `xrandr --setmonitor` splits it, and joined again.
TEST_F(Screens, AMonitorAddedOrRemovedLaysTheWallpaperOutAgain) {
    StartWithPicture();
    if (HasFatalFailure())
        return;
    for (const char* args :
         {"--setmonitor left 512/135x768/203+0+0 DUMMY0", "--setmonitor right 512/135x768/203+512+0 none",
          "--delmonitor right", "--delmonitor left"}) {
        SCOPED_TRACE(args);
        const std::size_t mark = Log().size();
        Xrandr(QString::fromLatin1(args));
        EXPECT_TRUE(WaitForLog("Monitors changed; laying out", mark));
    }
}

} // namespace
} // namespace muralo::testing
