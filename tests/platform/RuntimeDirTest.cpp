/*
 * Tests that the runtime-folder helpers create or tighten an owner-only folder, and that they
 * refuse symbolic links, plain files and folders owned by another user. Each test builds a scratch
 * tree in a TempDir and points TMPDIR or XDG_RUNTIME_DIR at it through ScopedEnv. The second group
 * checks EnsureRuntimeDirEnvironment, which gives a missing or relative XDG_RUNTIME_DIR a per-user
 * folder under TMPDIR or /tmp. It also checks that Qt's RuntimeLocation then accepts that folder
 * without printing a warning.
 */
#include "platform/RuntimeDir.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

// lstat reports a link's own mode rather than its target's. The result is unchecked, so a missing
// path reads as 0 from the zeroed struct, and the 0777 mask keeps only permission bits.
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

    // Path() ends in a separator, as the concatenations above show. Dropping that separator leaves
    // a runtime dir whose muralo entry is the planted link, so PrivateRuntimeDir must return
    // empty.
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
    // Changing a folder's owner to another uid needs root; 12345 serves only as some uid other
    // than root's.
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

namespace muralo::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The per-user fallback name, for example "runtime-1000" for uid 1000.
std::string OwnRuntimeName() {
    return "runtime-" + std::to_string(::getuid());
}

TEST(RuntimeDirEnvironmentTest, FallbackFollowsTmpdirWhenItIsAbsolute) {
    // An unset or relative TMPDIR falls back to /tmp. A trailing slash is not doubled, so
    // "/var/tmp/" and "/" both join cleanly with the name.
    const struct {
        std::optional<std::string> tmpdir;
        std::string expected;
    } cases[] = {
        {std::nullopt, "/tmp/" + OwnRuntimeName()},
        {"relative/tmp", "/tmp/" + OwnRuntimeName()},
        {"/var/tmp/", "/var/tmp/" + OwnRuntimeName()},
        {"/", "/" + OwnRuntimeName()},
    };
    for (const auto& c : cases) {
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(FallbackRuntimeDir(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

TEST(RuntimeDirEnvironmentTest, MissingOrRelativeRuntimeDirGetsThePrivateFallback) {
    // Both an unset and a relative value must be replaced, and a fresh TempDir for each round
    // keeps the rounds apart.
    for (const auto& runtime : {std::optional<std::string>(), std::optional<std::string>("run")}) {
        TempDir dir;
        ScopedEnv tmpdir("TMPDIR", dir.Path());
        ScopedEnv unset("XDG_RUNTIME_DIR", runtime);
        const auto expected = dir.Path() + OwnRuntimeName();
        std::string error;
        ASSERT_TRUE(EnsureRuntimeDirEnvironment(&error)) << error;
        ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
        EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), expected);
        EXPECT_EQ(ModeOf(expected), 0700u);
        // The instance channel's folder lies in the same place.
        EXPECT_EQ(PrivateRuntimeDir(&error), expected + "/muralo") << error;
    }
}

TEST(RuntimeDirEnvironmentTest, QtTakesTheFallbackWithoutAWarning) {
    TempDir dir;
    ScopedEnv tmpdir("TMPDIR", dir.Path());
    ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
    // An existing folder that others could enter is closed first.
    const auto expected = dir.Path() + OwnRuntimeName();
    // A pre-existing 0755 folder makes EnsureRuntimeDirEnvironment take and close an existing
    // folder rather than create a new one.
    ASSERT_EQ(::mkdir(expected.c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(EnsureRuntimeDirEnvironment(&error)) << error;

    // The list is static because only a lambda without captures converts to Qt's handler function
    // pointer.
    static QStringList warnings;
    warnings.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    const auto location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The previous handler comes back right after the one call, so only warnings raised by
    // writableLocation are collected.
    qInstallMessageHandler(previous);
    EXPECT_EQ(location.toStdString(), expected);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(RuntimeDirEnvironmentTest, AbsoluteRuntimeDirIsLeftAlone) {
    TempDir dir;
    ScopedEnv tmpdir("TMPDIR", dir.Path());
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    std::string error;
    EXPECT_TRUE(EnsureRuntimeDirEnvironment(&error)) << error;
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), "/run/user/4242");
    // An absolute value is kept as it is, and no fallback folder appears under TMPDIR.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.Path() + OwnRuntimeName())));
}

TEST(RuntimeDirEnvironmentTest, UnsafeFallbackIsRefusedAndTheEnvironmentKept) {
    const struct {
        const char* name;
        void (*plant)(const std::string& path, const std::string& elsewhere);
    } cases[] = {
        {"symbolic link",
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
         }},
        {"file", [](const std::string& path, const std::string&) { test::WriteScript(path, "not a folder"); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ScopedEnv tmpdir("TMPDIR", dir.Path());
        ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
        // The link or file is planted exactly at the fallback path, and for the link case
        // "elsewhere" gives it a real folder to point at.
        c.plant(dir.Path() + OwnRuntimeName(), dir.MakeDir("elsewhere"));
        std::string error;
        EXPECT_FALSE(EnsureRuntimeDirEnvironment(&error)) << c.name;
        EXPECT_NE(error.find(OwnRuntimeName()), std::string::npos) << c.name << ": " << error;
        // A refused fallback leaves the variable unset, and PrivateRuntimeDir then finds no
        // runtime dir either.
        EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr) << c.name;
        EXPECT_EQ(PrivateRuntimeDir(&error), "") << c.name;
    }
}

} // namespace
} // namespace muralo::platform
