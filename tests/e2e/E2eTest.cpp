// The whole program, run as a user would: real processes, a private X server, a private
// program folder and runtime folder.
#include "imaging/ImageIO.h"
#include "tests/e2e/XvfbServer.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace muralo::testing {
namespace {

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

QImage Quadrants(int w, int h, QRgb a, QRgb b, QRgb c, QRgb d) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? a : b) : (x < w / 2 ? c : d));
    return img;
}

bool Near(QRgb p, QRgb q, int tolerance = 16) {
    return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= tolerance;
}

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_x = new XvfbServer(320, 240); }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
    }

    void SetUp() override {
        if (!s_x->Running())
            GTEST_SKIP() << "Xvfb is not installed";
        root = fs::temp_directory_path() /
               ("muralo-e2e-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const char* d : {"home", "run", "config", "data", "pics/some dir"})
            fs::create_directories(root / d);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        home = root / "home";
        pics = root / "pics/some dir";
    }
    void TearDown() override {
        if (!root.empty())
            fs::remove_all(root);
    }

    QProcessEnvironment Environment(bool display = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION",
                              "KDE_FULL_SESSION", "SWAYSOCK", "QT_QPA_PLATFORM", "MURALO_QUIT_AFTER_START"})
            env.remove(QString::fromLatin1(v));
        auto set = [&](const char* k, const fs::path& v) { env.insert(QString::fromLatin1(k), QString::fromStdString(v.string())); };
        set("MURALO_HOME", home);
        set("XDG_RUNTIME_DIR", root / "run");
        set("XDG_CONFIG_HOME", root / "config");
        set("XDG_DATA_HOME", root / "data");
        set("HOME", root);
        if (display) {
            env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(s_x->Display()));
            env.insert(QStringLiteral("MURALO_DESKTOP"), QStringLiteral("x11"));
        } else {
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("MURALO_DESKTOP"), QStringLiteral("file"));
        }
        return env;
    }

    std::unique_ptr<QProcess> Start(const QStringList& args, QProcessEnvironment env, const fs::path& cwd = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString((cwd.empty() ? root : cwd).string()));
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(MURALO_EXE), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Runs the program until it ends by itself right after start-up.
    int Run(const QStringList& args, bool display = true, const fs::path& cwd = {}) {
        QProcessEnvironment env = Environment(display);
        env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
        auto p = Start(args, env, cwd);
        EXPECT_TRUE(p->waitForFinished(60000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    // Waits (bounded) until the log holds the line; no fixed sleeps.
    bool WaitForLog(const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (ReadText(home / "log.txt").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string Pic(const std::string& name, const QImage& img) const {
        std::string path = (pics / name).string();
        SaveImage(path, img);
        return path;
    }

    static XvfbServer* s_x;
    fs::path root, home, pics;
};

XvfbServer* EndToEnd::s_x = nullptr;

const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210), kYellow = qRgb(230, 220, 30);

TEST_F(EndToEnd, CommandLineImagePaintsTheRootWindow) {
    std::string pic = Pic("pic.jpg", Quadrants(320, 240, kRed, kGreen, kBlue, kYellow));
    ASSERT_EQ(Run({QString::fromStdString(pic)}), 0);

    QImage rootImage = s_x->RootPixmap();
    ASSERT_EQ(rootImage.size(), QSize(320, 240));
    EXPECT_TRUE(Near(rootImage.pixel(80, 60), kRed));
    EXPECT_TRUE(Near(rootImage.pixel(240, 60), kGreen));
    EXPECT_TRUE(Near(rootImage.pixel(80, 180), kBlue));
    EXPECT_TRUE(Near(rootImage.pixel(240, 180), kYellow));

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
    std::regex banner("^Muralo log\r\n\r\n\r\n-{27}\r\nNew session [^\r\n]+ \r\nProgram version \\[3\\.0\\.0\\.873\\]\r\n"
                      "Log detail = 0\r\n-{27}\r\n[^\r\n ]+ Installpath:" + home.string() + "/\r\n");
    EXPECT_TRUE(std::regex_search(log, banner)) << log.substr(0, 400);
    EXPECT_EQ(std::regex_search(log, std::regex("[^\r]\n")), false) << "every line ends in CR LF";
    EXPECT_NE(log.find(" setwallpaper cmdline:" + pic + "\r\n"), std::string::npos);
}

TEST_F(EndToEnd, SecondStartHandsItsCommandLineOver) {
    Pic("first.jpg", Quadrants(320, 240, kRed, kRed, kRed, kRed));
    Pic("other.jpg", Quadrants(320, 240, kBlue, kBlue, kGreen, kGreen));
    auto first = Start({}, Environment());
    ASSERT_TRUE(WaitForLog("FolderTree loaded"));

    // Relative to the second start's own folder.
    QProcessEnvironment env = Environment();
    auto second = Start({QStringLiteral("other.jpg"), QStringLiteral("style=center")}, env, pics);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0);
    // By the time the second start has returned, the first has set the picture.
    EXPECT_NE(ReadText(home / "muralo.ini").find("CurrentWallpaper=" + (pics / "other.jpg").string()), std::string::npos);
    QImage rootImage = s_x->RootPixmap();
    ASSERT_FALSE(rootImage.isNull());
    EXPECT_TRUE(Near(rootImage.pixel(160, 60), kBlue));
    EXPECT_TRUE(Near(rootImage.pixel(160, 180), kGreen));

    const std::string log = ReadText(home / "log.txt");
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
    EXPECT_NE(ReadText(home / "muralo.ini").find("Maximized=0"), std::string::npos);
    EXPECT_NE(ReadText(home / "log.txt").find("Ini free"), std::string::npos);
}

TEST_F(EndToEnd, BadInputChangesNothing) {
    ASSERT_EQ(Run({QString::fromStdString((pics / "missing.jpg").string())}), 0);
    EXPECT_NE(ReadText(home / "log.txt").find("File not found " + (pics / "missing.jpg").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "Wallpaper.bmp"));

    std::ofstream(pics / "broken.bmp") << "BM\x10\x00\x00\x00 broken";
    ASSERT_EQ(Run({QString::fromStdString((pics / "broken.bmp").string())}), 0);
    EXPECT_NE(ReadText(home / "log.txt").find("Error exception, message:"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "Wallpaper.bmp"));
    EXPECT_EQ(ReadText(home / "muralo.ini").find("CurrentWallpaper="), std::string::npos);
}

TEST_F(EndToEnd, HeadlessRunWritesThePictureFile) {
    std::string pic = Pic("small.bmp", Quadrants(40, 30, kRed, kGreen, kBlue, kYellow));
    ASSERT_EQ(Run({QString::fromStdString(pic)}, false), 0);
    EXPECT_TRUE(fs::exists(home / "Wallpaper.bmp"));
    EXPECT_NE(ReadText(home / "log.txt").find("Desktop: file"), std::string::npos);
}

} // namespace
} // namespace muralo::testing
