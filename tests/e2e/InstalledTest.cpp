// The program as a package installs it: a real `cmake --install` of the runtime component into a private
// prefix, started by a user whose desktop folders do not exist yet.
#include "tests/e2e/ProgramFixture.h"
#include "tests/e2e/XvfbServer.h"

#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace muralo::testing {
namespace {

std::set<std::string> TreeOf(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(entry.path(), root).string());
    return paths;
}

int ModeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class Installed : public XServerFixture<320, 240> {
protected:
    static void SetUpTestSuite() {
        XServerFixture::SetUpTestSuite();
        s_prefix = new fs::path(fs::temp_directory_path() / ("muralo-prefix-" + std::to_string(::getpid())));
        fs::remove_all(*s_prefix);
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        EndWithTest(install);
        install.start(QStringLiteral(CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"),
                       QString::fromStdString(s_prefix->string()), QStringLiteral("--component"),
                       QStringLiteral("runtime")});
        s_installed =
            install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*s_prefix);
        delete s_prefix;
        s_prefix = nullptr;
        XServerFixture::TearDownTestSuite();
    }

    void SetUp() override {
        XServerFixture::SetUp();
        ASSERT_TRUE(s_installed) << "cmake --install failed";
    }

    // Runs `program` once to the end of its start-up, a first start: the browser window, the desktop files.
    int RunOnce(const fs::path& program, QProcessEnvironment env) {
        env.insert(QStringLiteral("MURALO_DESKTOP"), QStringLiteral("file"));
        env.insert(QStringLiteral("MURALO_QUIT_AFTER_START"), QStringLiteral("1"));
        env.insert(QStringLiteral("MURALO_TRAY_WAIT_MS"), QStringLiteral("0"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(root.string()));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        EndWithTest(p);
        p.start(QString::fromStdString(program.string()), {});
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    inline static fs::path* s_prefix = nullptr;
    inline static bool s_installed = false;
};

TEST_F(Installed, TheTreeHoldsTheProgramAndItsDesktopFiles) {
    for (const char* file :
         {"bin/muralo", "share/applications/org.muralo.Muralo.desktop", "share/mime/packages/org.muralo.Muralo.xml",
          "share/metainfo/org.muralo.Muralo.metainfo.xml", "share/icons/hicolor/scalable/apps/org.muralo.Muralo.svg",
          "share/icons/hicolor/16x16/apps/org.muralo.Muralo.png",
          "share/icons/hicolor/256x256/apps/org.muralo.Muralo.png", "share/man/man1/muralo.1.gz",
          "share/muralo/help.html", "share/muralo/after rain.jpg"})
        EXPECT_TRUE(fs::is_regular_file(*s_prefix / file)) << file;
}

// The first start of an installed program writes nothing into its tree and no per-user copy of what the
// package brought: only the program folder in the user's data folder and the autostart entry. The user's
// folders that did not exist yet are made for the user alone.
TEST_F(Installed, TheFirstStartWritesOnlyTheUsersOwnFiles) {
    struct Case {
        const char* name;
        bool xdgVariables; // XDG_CONFIG_HOME and XDG_DATA_HOME set, else their defaults under HOME
    };
    const Case cases[] = {{"XDG variables", true}, {"defaults", false}};
    const std::set<std::string> tree = TreeOf(*s_prefix);
    for (const auto& c : cases) {
        const fs::path user = root / (std::string("user ") + (c.xdgVariables ? "a" : "b"));
        fs::create_directories(user);
        const fs::path config = c.xdgVariables ? user / "new" / "config" : user / ".config";
        const fs::path data = c.xdgVariables ? user / "new" / "data" : user / ".local" / "share";
        QProcessEnvironment env = Environment();
        env.remove(QStringLiteral("MURALO_HOME"));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(user.string()));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((root / "cache").string()));
        if (c.xdgVariables) {
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.string()));
            env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.string()));
        } else {
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        }
        ASSERT_EQ(RunOnce(*s_prefix / "bin" / "muralo", env), 0) << c.name;

        EXPECT_EQ(TreeOf(*s_prefix), tree) << c.name << ": nothing is written into the installed tree";
        const std::string autostart = ReadText(config / "autostart" / "org.muralo.Muralo.desktop");
        EXPECT_NE(autostart.find("\nExec=" + (*s_prefix / "bin" / "muralo").string() + "\n"), std::string::npos)
            << c.name << ": " << autostart;
        // The program folder and nothing else: no copy of the desktop files, the sample or the manual.
        for (const std::string& path : TreeOf(data))
            EXPECT_TRUE(path.rfind("muralo", 0) == 0 && path.find("after rain") == std::string::npos &&
                        path.find("help.html") == std::string::npos && path.find("wallpapers") == std::string::npos)
                << c.name << ": " << path;
        EXPECT_TRUE(fs::exists(data / "muralo" / "muralo.ini")) << c.name;
        for (const auto& entry : fs::recursive_directory_iterator(user)) {
            if (entry.is_directory()) {
                EXPECT_EQ(ModeOf(entry.path()), 0700) << c.name << ": " << entry.path();
            }
        }
    }
}

// A program outside a package (here the build tree's) registers the desktop files for its user, as before.
TEST_F(Installed, TheBuildTreesFirstStartRegistersForTheUser) {
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((root / "cache").string()));
    ASSERT_EQ(RunOnce(MURALO_EXE, env), 0);
    for (const char* file : {"applications/org.muralo.Muralo.desktop", "mime/packages/org.muralo.Muralo.xml",
                             "icons/hicolor/48x48/apps/org.muralo.Muralo.png"})
        EXPECT_TRUE(fs::exists(root / "data" / file)) << file;
    EXPECT_TRUE(fs::exists(root / "config" / "autostart" / "org.muralo.Muralo.desktop"));
}

} // namespace
} // namespace muralo::testing
