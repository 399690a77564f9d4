#include "app/core/Paths.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace muralo::testing {
namespace {

namespace fs = std::filesystem;

// The program folder of a build tree, a portable folder and an installed tree under any prefix.
TEST(PathsTest, AnInstalledTreeKeepsItsFilesInTheUsersDataFolderAndFindsItsOwnFromBin) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string base = root.path().toStdString();
    const std::string data = base + "/xdg-data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("MURALO_HOME");

    // A build tree or a portable folder: files beside the executable, no installed folders.
    const std::string portable = base + "/portable";
    fs::create_directories(portable);
    EXPECT_EQ(FindInstallPath(portable), portable + "/");
    EXPECT_EQ(FindInstalledLayout(portable).data, "");
    EXPECT_EQ(FindInstalledLayout(portable).modules, "");

    // The same writable bin/ inside a prefix that holds the packaged data (a ~/.local install).
    const std::string prefix = base + "/prefix";
    const fs::path bin = fs::path(prefix) / "bin";
    const fs::path share = bin / MURALO_DATA_FROM_BIN;
    const fs::path modules = bin / MURALO_MODULES_FROM_BIN;
    fs::create_directories(share);
    fs::create_directories(modules / "plugins");
    const InstalledLayout layout = FindInstalledLayout(bin.string());
    EXPECT_TRUE(fs::equivalent(layout.data, share)) << layout.data;
    EXPECT_TRUE(fs::equivalent(layout.modules, modules)) << layout.modules;
    EXPECT_EQ(layout.data.back(), '/');
    const std::string installPath = FindInstallPath(bin.string());
    EXPECT_EQ(installPath, data + "/muralo/");
    EXPECT_TRUE(fs::is_directory(installPath));
    EXPECT_TRUE(fs::is_empty(bin)) << "nothing is written beside an installed executable";

    ::setenv("MURALO_HOME", (base + "/home").c_str(), 1);
    EXPECT_EQ(FindInstallPath(bin.string()), base + "/home/");
    ::unsetenv("MURALO_HOME");
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace muralo::testing
