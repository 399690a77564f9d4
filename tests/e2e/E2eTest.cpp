// The whole program, run as a user would: real processes, a private X server, a private
// program folder and runtime folder.
#include "tests/e2e/ProgramFixture.h"
#include "tests/e2e/XvfbServer.h"
#include "tests/support/RequireTool.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace muralo::testing {
namespace {

// Each test gets a 320x240 X server; Run and RunCaptured start the real program with the fixture's
// environment and wait for it to end.
class EndToEnd : public XServerFixture<320, 240> {
protected:
    // Runs the program until it ends by itself right after start-up.
    int Run(const QStringList& args, bool display = true, const fs::path& cwd = {}) {
        QProcessEnvironment env = Environment(display);
        // MURALO_QUIT_AFTER_START makes the program end after start-up; without it a first start
        // would keep running and waitForFinished would time out.
        env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
        auto p = Start(args, env, cwd);
        // EXPECT and not ASSERT: a timeout is reported, and the status is still read below.
        EXPECT_TRUE(p->waitForFinished(60000));
        // A crash or kill maps to -1, so it cannot pass for exit code 0 or 1.
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    // code stays -1 unless a normal exit sets it.
    struct Outcome {
        int code = -1;
        std::string out, err;
    };
    // Like Run, with what the program printed.
    Outcome RunCaptured(const QStringList& args, QProcessEnvironment env) {
        // The caller's environment is used as given, so it must add MURALO_QUIT_AFTER_START itself
        // when the program should end by itself, as the headless test does.
        auto p = Start(args, std::move(env), {}, true);
        EXPECT_TRUE(p->waitForFinished(60000));
        // Both streams are read after the end, so they hold everything the program printed.
        return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, p->readAllStandardOutput().toStdString(),
                p->readAllStandardError().toStdString()};
    }
};

const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210),
           kYellow = qRgb(230, 220, 30);

TEST_F(EndToEnd, CommandLineImagePaintsTheRootWindow) {
    // The picture is exactly the screen's size, so each quadrant's centre lands on its own colour:
    // 320x240 splits into 160x120 quadrants with centres at (80,60), (240,60), (80,180) and
    // (240,180).
    std::string pic = Pic("pic.jpg", Quadrants(320, 240, kRed, kGreen, kBlue, kYellow));
    ASSERT_EQ(Run({QString::fromStdString(pic)}), 0);

    QImage rootImage = s_x->RootPixmap();
    ASSERT_EQ(rootImage.size(), QSize(320, 240));
    EXPECT_TRUE(Near(rootImage.pixel(80, 60), kRed));
    EXPECT_TRUE(Near(rootImage.pixel(240, 60), kGreen));
    EXPECT_TRUE(Near(rootImage.pixel(80, 180), kBlue));
    EXPECT_TRUE(Near(rootImage.pixel(240, 180), kYellow));

    // The program also writes the painted picture as Wallpaper.bmp in its home folder; it must
    // match the root window pixel for pixel.
    QImage written(QString::fromStdString((home / "Wallpaper.bmp").string()));
    ASSERT_EQ(written.size(), QSize(320, 240));
    EXPECT_EQ(written.pixel(80, 60), rootImage.pixel(80, 60));

    const std::string ini = ReadText(home / "muralo.ini");
    EXPECT_NE(ini.find("CurrentWallpaper=" + pic + "\r\n"), std::string::npos);
    // firstLaunch first, then what the exit saves, in its order.
    std::regex order("\\[main\\]\r\nfirstLaunch=0\r\n(.*\r\n)*ChangeInterval=pEveryStartup\r\nWallpaperStyle=pAuto\r\n"
                     "Active=1\r\nLoadAtStartup=1\r\nCloseAfterChange=0\r\nScanComplete=1\r\nRandom=1\r\n");
    EXPECT_TRUE(std::regex_search(ini, order)) << ini;

    const std::string log = ReadText(home / "log.txt");
    // The banner starts the log and ends with the install path plus a slash.
    std::regex banner(
        "^Muralo log\r\n\r\n\r\n-{27}\r\nNew session [^\r\n]+ \r\nProgram version \\[3\\.0\\.0\\.873\\]\r\n"
        "Log detail = 0\r\n-{27}\r\n[^\r\n ]+ Installpath:" +
        home.string() + "/\r\n");
    EXPECT_TRUE(std::regex_search(log, banner)) << log.substr(0, 400);
    // "[^\r]\n" matches a line feed not preceded by a carriage return, so no match means the lines
    // end in CR LF.
    EXPECT_EQ(std::regex_search(log, std::regex("[^\r]\n")), false) << "every line ends in CR LF";
    EXPECT_NE(log.find(" setwallpaper cmdline:" + pic + "\r\n"), std::string::npos);
}

TEST_F(EndToEnd, SecondStartHandsItsCommandLineOver) {
    Pic("first.jpg", Quadrants(320, 240, kRed, kRed, kRed, kRed));
    Pic("other.jpg", Quadrants(320, 240, kBlue, kBlue, kGreen, kGreen));
    // The first instance is started without the quit switch and keeps running; the log line shows
    // it is ready to take a hand-over.
    auto first = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));

    // Relative to the second start's own folder.
    QProcessEnvironment env = Environment();
    // Started in the pictures folder, so the relative other.jpg resolves there.
    auto second = Start({QStringLiteral("other.jpg"), QStringLiteral("style=center")}, env, pics);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0);
    // By the time the second start has returned, the first has set the picture.
    EXPECT_NE(ReadText(home / "muralo.ini").find("CurrentWallpaper=" + (pics / "other.jpg").string()),
              std::string::npos);
    QImage rootImage = s_x->RootPixmap();
    ASSERT_FALSE(rootImage.isNull());
    // other.jpg is blue above and green below, so the probes at x=160 test the halves, not the
    // left-right seam.
    EXPECT_TRUE(Near(rootImage.pixel(160, 60), kBlue));
    EXPECT_TRUE(Near(rootImage.pixel(160, 180), kGreen));

    const std::string log = ReadText(home / "log.txt");
    // rfind finds the last banner, the second start's, so the checks below see what was logged
    // from that start on.
    size_t secondBanner = log.rfind("New session ");
    std::string tail = log.substr(secondBanner);
    EXPECT_NE(tail.find("Installpath:"), std::string::npos);
    EXPECT_NE(tail.find(" Terminating\r\n"), std::string::npos);
    EXPECT_NE(tail.find(" WMCOPYDATA->\r\n"), std::string::npos);
    EXPECT_EQ(tail.find("FormCreate->"), std::string::npos) << "the second start made no window";

    // The desktop session's end (SIGTERM) runs the normal shutdown: settings are saved.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitCode(), 0);
    // Maximized=0 is written only by the shutdown, so finding it shows SIGTERM ran the normal end.
    EXPECT_NE(ReadText(home / "muralo.ini").find("Maximized=0"), std::string::npos);
    EXPECT_NE(ReadText(home / "log.txt").find("Ini free"), std::string::npos);
}

TEST_F(EndToEnd, BadInputChangesNothing) {
    // A missing file ends with status 1 and a log line, and no picture file is written.
    ASSERT_EQ(Run({QString::fromStdString((pics / "missing.jpg").string())}), 1);
    EXPECT_NE(ReadText(home / "log.txt").find("File not found " + (pics / "missing.jpg").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "Wallpaper.bmp"));

    // The file starts with the bitmap signature BM but is cut short, so it is taken as a bitmap
    // and fails in decoding, giving the "could not be decoded" line rather than an unknown format.
    std::ofstream(pics / "broken.bmp") << "BM\x10\x00\x00\x00 broken";
    ASSERT_EQ(Run({QString::fromStdString((pics / "broken.bmp").string())}), 1);
    EXPECT_NE(
        ReadText(home / "log.txt").find("The picture " + (pics / "broken.bmp").string() + " could not be decoded"),
        std::string::npos);
    EXPECT_FALSE(fs::exists(home / "Wallpaper.bmp"));
    // Neither failure records a current wallpaper.
    EXPECT_EQ(ReadText(home / "muralo.ini").find("CurrentWallpaper="), std::string::npos);
}

TEST_F(EndToEnd, HeadlessRunWritesThePictureFile) {
    std::string pic = Pic("small.bmp", Quadrants(40, 30, kRed, kGreen, kBlue, kYellow));
    // Without a display, the program still writes the picture file.
    ASSERT_EQ(Run({QString::fromStdString(pic)}, false), 0);
    // A documented screen size, not the offscreen platform's 800x800.
    EXPECT_EQ(QImage(QString::fromStdString((home / "Wallpaper.bmp").string())).size(), QSize(1920, 1080));
    EXPECT_NE(ReadText(home / "log.txt").find("Desktop: file"), std::string::npos);
    QProcessEnvironment env = Environment(false);
    // MURALO_SCREEN_SIZE sets the size of the written file; RunCaptured is used because this
    // environment is built here.
    env.insert(QStringLiteral("MURALO_SCREEN_SIZE"), QStringLiteral("640x360"));
    env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
    ASSERT_EQ(RunCaptured({QString::fromStdString(pic)}, env).code, 0);
    EXPECT_EQ(QImage(QString::fromStdString((home / "Wallpaper.bmp").string())).size(), QSize(640, 360));
}

TEST_F(EndToEnd, HelpAndVersionAnswerAtOnce) {
    Outcome version = RunCaptured({QStringLiteral("--version")}, Environment());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "muralo 3.0.0.873\n");
    for (const char* option : {"--help", "-h"}) {
        Outcome help = RunCaptured({QString::fromLatin1(option)}, Environment());
        EXPECT_EQ(help.code, 0);
        // rfind from position 0 tests that the output starts with the usage line.
        EXPECT_EQ(help.out.rfind("Usage: muralo ", 0), 0u) << help.out;
    }
    EXPECT_FALSE(fs::exists(home / "log.txt")) << "no instance was started";

    // A file of that name in the current folder is a path, as every existing file is.
    std::ofstream(pics / "-h") << "not a picture";
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
    // With a file named -h in the working folder, -h is a path, not the help switch: status 1,
    // nothing on stdout, one line on stderr.
    auto p = Start({QStringLiteral("-h")}, env, pics, true);
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(p->readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(p->readAllStandardError().toStdString(),
              "muralo: -h: not a picture Muralo can show (an unknown format)\n");
}

TEST_F(EndToEnd, SecondStartReportsAPictureThatFailed) {
    std::ofstream(pics / "text.jpg") << "not a picture";
    auto first = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    for (const char* name : {"missing.jpg", "text.jpg"}) {
        Outcome second = RunCaptured({QString::fromStdString((pics / name).string())}, Environment());
        EXPECT_EQ(second.code, 1) << name;
        EXPECT_NE(second.err.find(name), std::string::npos) << second.err;
        EXPECT_EQ(second.err.find('\n'), second.err.size() - 1) << "one line: " << second.err;
    }
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
}

// A file that is no picture the program can show is refused with one line and status 1, by a first start
// before it does anything, and by a second start before it hands anything over.
TEST_F(EndToEnd, FileThatIsNoPictureIsRefusedAtFirstStartAndHandOver) {
    Pic("a.jpg", Quadrants(32, 24, kRed, kRed, kRed, kRed));
    std::ofstream(pics / "notes.txt") << "not a picture";
    // An empty file is also refused as an unknown format.
    std::ofstream(pics / "empty").close();
    const std::string notes = (pics / "notes.txt").string();
    const auto refused = [](const std::string& path, const char* why) {
        return "muralo: " + path + ": not a picture Muralo can show (" + why + ")\n";
    };
    const struct {
        QStringList args;
        std::string err; // exactly, or for "File ... not found" the part it holds
    } cases[] = {
        {{QStringLiteral("notes.txt")}, refused("notes.txt", "an unknown format")},
        {{QString::fromStdString(notes)}, refused(notes, "an unknown format")},
        {{QStringLiteral("empty"), QStringLiteral("style=tile")}, refused("empty", "an unknown format")},
        {{QStringLiteral("a.jpg"), QStringLiteral("notes.txt")}, refused("notes.txt", "an unknown format")},
        {{QStringLiteral("close=5"), QStringLiteral("notes.txt")}, refused("notes.txt", "an unknown format")},
        {{QStringLiteral("missing.png")}, "File " + (pics / "missing.png").string() + " not found"},
    };
    const auto check = [&](const char* start) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(start) + ": " + c.args.join(QLatin1Char(' ')).toStdString());
            QProcessEnvironment env = Environment();
            env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
            auto p = Start(c.args, env, pics, true);
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 1);
            const std::string err = p->readAllStandardError().toStdString();
            // A case text starting with "muralo: " must match stderr exactly; the missing-file
            // case only needs to appear in it.
            if (c.err.rfind("muralo: ", 0) == 0)
                EXPECT_EQ(err, c.err);
            else
                EXPECT_NE(err.find(c.err), std::string::npos) << err;
            // No refused case may write the picture file.
            EXPECT_FALSE(fs::exists(home / "Wallpaper.bmp"));
        }
    };
    // Counts the occurrences of line in text, stepping one character past each match.
    const auto count = [](const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    check("first start");
    // Only the start with the missing picture went on to make its window.
    EXPECT_EQ(count(Log(), "FormCreate->"), 1u);

    auto first = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    // The log's length now marks where the hand-over lines start.
    const std::size_t before = Log().size();
    check("hand-over");
    // Only the missing picture reached the running instance; the refused lines were kept back.
    EXPECT_EQ(count(Log().substr(before), "WMCOPYDATA->"), 1u) << Log().substr(before);
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
}

TEST_F(EndToEnd, ExitTimerWaitsUntilTheFailureIsRead) {
    auto p = Start({QString::fromStdString((pics / "missing.jpg").string()), QStringLiteral("close=1")}, Environment(),
                   {}, true);
    // close=1 arms the exit timer, but the open message about the missing file keeps the program
    // running.
    ASSERT_TRUE(WaitForLog("Exit waits for the open messages"));
    EXPECT_EQ(p->state(), QProcess::Running) << "the message box outlives the exit timer";
    p->terminate(); // the user logs out with the box still open
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 1);
    const std::string err = p->readAllStandardError().toStdString();
    const size_t at = err.find("missing.jpg not found");
    ASSERT_NE(at, std::string::npos);
    // Searching again from just past the first match shows the failure was printed once.
    EXPECT_EQ(err.find("missing.jpg not found", at + 1), std::string::npos) << "said once: " << err;
}

TEST_F(EndToEnd, EndWhileHandOversWaitRefusesThemCleanly) {
    Pic("a.jpg", Quadrants(320, 240, kRed, kRed, kRed, kRed));
    auto first = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    std::vector<std::unique_ptr<QProcess>> seconds;
    // Six second starts hand over at once, without waiting for one another, so some are still
    // waiting when the first instance ends.
    for (int i = 0; i < 6; ++i)
        seconds.push_back(Start({QString::fromStdString((pics / "a.jpg").string()), QStringLiteral("close=1")},
                                Environment(), {}, true));
    // The first instance is ended once at least one hand-over has reached it.
    ASSERT_TRUE(WaitForLog("WMCOPYDATA->"));
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    for (auto& p : seconds) {
        ASSERT_TRUE(p->waitForFinished(60000));
        // Each was either done before the end or told that the program was ending.
        const std::string err = p->readAllStandardError().toStdString();
        // A start that failed must say why on stderr; one that succeeded may be silent.
        if (p->exitCode() != 0) {
            EXPECT_NE(err, "");
        }
    }
}

TEST_F(EndToEnd, FolderOptionSetsAnImageOfThatFolder) {
    fs::create_directories(pics / "sub");
    Pic("a.jpg", Quadrants(64, 48, kRed, kRed, kRed, kRed));
    Pic("b.bmp", Quadrants(64, 48, kRed, kRed, kRed, kRed));
    Pic("sub/deep.jpg", Quadrants(64, 48, kBlue, kBlue, kBlue, kBlue));
    // The option is accepted with and without a leading slash.
    for (const QString& option : {QStringLiteral("folder="), QStringLiteral("/folder=")}) {
        ASSERT_EQ(Run({option + QString::fromStdString(pics.string())}), 0);
        std::string ini = ReadText(home / "muralo.ini");
        // Either picture of the folder is accepted; sub/deep.jpg must not be chosen.
        bool one = ini.find("CurrentWallpaper=" + (pics / "a.jpg").string()) != std::string::npos ||
                   ini.find("CurrentWallpaper=" + (pics / "b.bmp").string()) != std::string::npos;
        EXPECT_TRUE(one) << ini; // subfolders only with the "subfolders" switch
    }
    // A folder that does not exist still ends with status 0 after the parameters are parsed.
    ASSERT_EQ(Run({QStringLiteral("folder=") + QString::fromStdString((root / "nowhere").string())}), 0);
    EXPECT_NE(ReadText(home / "log.txt").find("Param parsed"), std::string::npos);
}

TEST_F(EndToEnd, PictureListIsUsedOneByOneAndKeepsItsMarks) {
    std::string a = Pic("a.jpg", Quadrants(64, 48, kRed, kRed, kRed, kRed));
    std::string b = Pic("b.jpg", Quadrants(64, 48, kGreen, kGreen, kGreen, kGreen));
    std::string c = Pic("c.jpg", Quadrants(64, 48, kBlue, kBlue, kBlue, kBlue));
    // A list file with CR LF lines, each path followed by |0.
    std::ofstream(pics / "my.lst", std::ios::binary) << a << "|0\r\n" << b << "|0\r\n" << c << "|0\r\n";
    // Run in the pictures folder, so the relative my.lst resolves there.
    ASSERT_EQ(Run({QStringLiteral("my.lst")}, true, pics), 0);
    EXPECT_NE(ReadText(home / "muralo.ini").find("CurrentWallpaper=" + a), std::string::npos);
    ASSERT_EQ(Run({QStringLiteral("my.lst")}, true, pics), 0);
    EXPECT_NE(ReadText(home / "muralo.ini").find("CurrentWallpaper=" + b), std::string::npos);
    // After two runs, the first two entries carry the mark 1 and the third still 0, in their
    // original order.
    EXPECT_EQ(ReadText(pics / "my.lst"), a + "|1\r\n" + b + "|1\r\n" + c + "|0\r\n");
}

// A run that ends after start-up without a picture of its own still ends with the start-up change done.
TEST_F(EndToEnd, OneShotWithoutAPictureEndsAfterTheStartupChange) {
    std::string a = Pic("a.bmp", Quadrants(320, 240, kGreen, kGreen, kGreen, kGreen));
    // The saved list holds the one picture, and pEveryStartup makes start-up change to it before
    // the quit switch ends the run.
    std::ofstream(home / "picturelist.lst", std::ios::binary) << a << "|0\r\n";
    std::ofstream(home / "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryStartup\r\nWallpaperStyle=pStretch\r\n";
    ASSERT_EQ(Run({}), 0);
    EXPECT_NE(ReadText(home / "muralo.ini").find("CurrentWallpaper=" + a + "\r\n"), std::string::npos);
    const QImage rootImage = s_x->RootPixmap();
    ASSERT_EQ(rootImage.size(), QSize(320, 240));
    EXPECT_TRUE(Near(rootImage.pixel(160, 120), kGreen));
}

TEST_F(EndToEnd, IntervalChangesTheWallpaperByItself) {
    std::string a = Pic("a.bmp", Quadrants(64, 48, kRed, kRed, kRed, kRed));
    std::string b = Pic("b.bmp", Quadrants(64, 48, kGreen, kGreen, kGreen, kGreen));
    std::ofstream(home / "picturelist.lst", std::ios::binary) << a << "|0\r\n" << b << "|0\r\n";
    // Random=0 makes a, the first entry, the first picture chosen.
    std::ofstream(home / "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEvery5Sec\r\nRandom=0\r\nBColorMode=1\r\n";
    auto running = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));
    // One real interval: the timer's first change comes five seconds after start-up.
    ASSERT_TRUE(WaitForLog("setwallpapeer proc, file:" + a));
    // The pool is saved before the change ends, so the ini is polled for the current wallpaper
    // instead of read once.
    ASSERT_TRUE(WaitForLog("WStorage saved"));
    // The change goes on in the background after the pool is saved: it ends with the picture remembered.
    EXPECT_TRUE(
        WaitUntil([&] { return ReadText(home / "muralo.ini").find("CurrentWallpaper=" + a) != std::string::npos; }));
    EXPECT_NE(ReadText(home / "picturelist.lst").find(a + "|1\r\n"), std::string::npos);
    running->terminate();
    ASSERT_TRUE(running->waitForFinished(30000));
}

// Work area 320x200 on a 320x240 screen (a 40-pixel panel at the bottom).
TEST_F(EndToEnd, StylesAndBackgroundColoursOnAWorkArea) {
    // The work area is restored to the full screen at the end of the test.
    s_x->SetWorkArea(0, 0, 320, 200);
    QImage halves(100, 50, QImage::Format_RGB32);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 50; ++y)
            halves.setPixel(x, y, x < 50 ? kRed : kGreen);
    std::string small = Pic("halves.bmp", halves);
    std::string big = Pic("big.bmp", Quadrants(200, 150, kRed, kGreen, kBlue, kYellow));
    const QRgb user = qRgb(0x12, 0x34, 0x56); // BColorUser 0x00563412

    struct Probe {
        int x, y;
        QRgb expected; // 0: the background colour
    };
    // For center, the 100x50 picture sits in the 320x200 work area from x 110 to 210 and y 75 to
    // 125, so (115,80) is in the red half and (205,120) in the green one, while (10,10) and the
    // panel strip at y 230 show the background.
    struct Case {
        const char* style;
        std::string image;
        std::vector<Probe> probes;
    } cases[] = {
        {"center", small, {{115, 80, kRed}, {205, 120, kGreen}, {10, 10, 0}, {10, 230, 0}}},
        {"tile", small, {{10, 10, kRed}, {60, 10, kGreen}, {110, 60, kRed}, {310, 190, kRed}, {10, 230, 0}}},
        {"stretch", small, {{10, 10, kRed}, {310, 190, kGreen}, {150, 100, kRed}, {170, 100, kGreen}, {10, 230, 0}}},
        // 200x150 passes both size tests: fitted to the full width, 240 high, 20 above the top.
        {"auto", big, {{10, 5, kRed}, {310, 5, kGreen}, {10, 215, kBlue}, {310, 215, kYellow}, {10, 230, 0}}},
        {"auto", small, {{115, 80, kRed}, {205, 120, kGreen}, {10, 10, 0}}}, // too small in height: centred
    };
    // For tile, copies start at the origin every 100x50: (110,60) and (310,190) fall 10 pixels
    // into a copy's red half. For stretch, the 320x200 area splits at x 160: (150,100) red,
    // (170,100) green.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        std::ofstream(home / "muralo.ini", std::ios::binary)
            << "[main]\r\nfirstLaunch=0\r\nBColorMode=1\r\nBColorUser=5649426\r\n";
        ASSERT_EQ(Run({QString::fromStdString(c.image), QStringLiteral("style=") + QLatin1String(c.style)}), 0);
        QImage rootImage = s_x->RootPixmap();
        QImage written(QString::fromStdString((home / "Wallpaper.bmp").string()));
        ASSERT_EQ(rootImage.size(), QSize(320, 240));
        ASSERT_EQ(written.size(), QSize(320, 240));
        for (const Probe& p : c.probes) {
            // A probe of 0 stands for the background, the user colour in these cases.
            QRgb expected = p.expected ? p.expected : user;
            // A tolerance of 24 instead of the default, since scaling can blend colours.
            EXPECT_TRUE(Near(rootImage.pixel(p.x, p.y), expected, 24)) << p.x << "," << p.y;
            // The written file must equal the root window exactly, background and panel strip
            // included.
            EXPECT_EQ(written.pixel(p.x, p.y), rootImage.pixel(p.x, p.y)) << p.x << "," << p.y;
        }
    }

    // Background modes: dominant colour, the user's, the desktop's (black on a bare X server), random.
    QImage mostlyOrange(64, 64, QImage::Format_RGB32);
    // Orange with a white 8x8 block in the top-left corner.
    mostlyOrange.fill(qRgb(240, 128, 0));
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            mostlyOrange.setPixel(x, y, qRgb(255, 255, 255));
    std::string orange = Pic("orange.bmp", mostlyOrange);
    struct {
        int mode;
        bool known;
        QRgb expected;
    } modes[] = {// The dominant colour is the top-left block's mean (a quarter white), which the run rule keeps.
                 {0, true, qRgb(243, 159, 63)},
                 {1, true, user},
                 {2, true, qRgb(0, 0, 0)},
                 {3, false, 0}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        std::ofstream(home / "muralo.ini", std::ios::binary)
            << "[main]\r\nfirstLaunch=0\r\nBColorUser=5649426\r\nBColorMode=" << m.mode << "\r\n";
        // Centred, the 64x64 picture spans x 128 to 192 and y 68 to 132 of the work area, so (5,5)
        // shows only the background.
        ASSERT_EQ(Run({QString::fromStdString(orange), QStringLiteral("style=center")}), 0);
        QImage rootImage = s_x->RootPixmap();
        QImage written(QString::fromStdString((home / "Wallpaper.bmp").string()));
        ASSERT_FALSE(rootImage.isNull());
        if (m.known) {
            // Masking with 0xFFFFFF compares red, green and blue and ignores alpha.
            EXPECT_EQ(rootImage.pixel(5, 5) & 0xFFFFFF, m.expected & 0xFFFFFF);
        }
        EXPECT_EQ(written.pixel(5, 5), rootImage.pixel(5, 5));
        // (315,235) lies in the panel strip below the work area, which gets the same background
        // colour.
        EXPECT_EQ(rootImage.pixel(5, 5), rootImage.pixel(315, 235)); // the panel strip too
    }
    s_x->SetWorkArea(0, 0, 320, 240);
}

} // namespace
} // namespace muralo::testing
