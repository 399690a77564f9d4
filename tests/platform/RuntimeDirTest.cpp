#include "platform/RuntimeDir.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(RuntimeDirTest, CreatesAnOwnerOnlyFolderInTheRuntimeDir) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path() + "run");
    ::mkdir((dir.Path() + "run").c_str(), 0700);
    std::string error;
    EXPECT_EQ(PrivateRuntimeDir(&error), dir.Path() + "run/muralo") << error;
    EXPECT_EQ(ModeOf(dir.Path() + "run/muralo"), 0700u);
}

TEST(RuntimeDirTest, ClosesAnOwnFolderThatOthersCouldEnter) {
    TempDir dir;
    const auto path = dir.Path() + "open";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    ::chmod(path.c_str(), 0777);
    std::string error;
    EXPECT_TRUE(EnsurePrivateDir(path, &error)) << error;
    EXPECT_EQ(ModeOf(path), 0700u);
}

TEST(RuntimeDirTest, RefusesASymbolicLink) {
    TempDir dir;
    const auto target = dir.MakeDir("elsewhere");
    const auto link = dir.Path() + "muralo";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    std::string error;
    EXPECT_FALSE(EnsurePrivateDir(link, &error));
    EXPECT_NE(error.find(link), std::string::npos) << error;

    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().substr(0, dir.Path().size() - 1));
    EXPECT_EQ(PrivateRuntimeDir(&error), "");
}

TEST(RuntimeDirTest, RefusesAFileInItsPlace) {
    TempDir dir;
    test::WriteScript(dir.Path() + "muralo", "not a folder");
    std::string error;
    EXPECT_FALSE(EnsurePrivateDir(dir.Path() + "muralo", &error));
}

TEST(RuntimeDirTest, RefusesAFolderOfAnotherUser) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    const auto path = dir.Path() + "muralo";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
    std::string error;
    EXPECT_FALSE(EnsurePrivateDir(path, &error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

} // namespace
} // namespace muralo::platform
