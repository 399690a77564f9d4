#include "base/Folders.h"

#include "tests/base/BaseTestSupport.h"

#include <sys/stat.h>

namespace muralo::test {
namespace {

int ModeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

using UserFoldersTest = FolderTest;

// The folders made for the user are the user's alone, whatever the umask; those that were there keep their mode.
TEST_F(UserFoldersTest, NewFoldersAreTheUsersAloneAndOldOnesKeepTheirMode) {
    struct Case {
        const char* existing; // made beforehand with mode 0755; "" for none
        const char* folder;
        std::vector<const char*> made; // each must end up 0700
    };
    const Case cases[] = {
        {"", "a/b/c", {"a", "a/b", "a/b/c"}},
        {"d", "d/e/", {"d/e"}},
        {"f/g", "f/g", {}},
    };
    const mode_t umask = ::umask(0);
    for (const auto& c : cases) {
        if (*c.existing)
            fs::create_directories(dir / c.existing);
        for (fs::path p = dir / c.existing; *c.existing && p != dir; p = p.parent_path())
            fs::permissions(p, fs::perms(0755));
        EXPECT_EQ(MakeUserFolders((dir / c.folder).string()), "") << c.folder;
        for (const char* made : c.made)
            EXPECT_EQ(ModeOf(dir / made), 0700) << c.folder << ": " << made;
        if (*c.existing) {
            EXPECT_EQ(ModeOf(dir / c.existing), 0755) << c.folder;
        }
    }
    ::umask(umask);
}

TEST_F(UserFoldersTest, AFileInTheWayIsAReason) {
    WriteText(dir / "file", "x");
    for (const fs::path& folder : {dir / "file", dir / "file" / "below"})
        EXPECT_NE(MakeUserFolders(folder.string()).find((dir / "file").string()), std::string::npos) << folder;
    EXPECT_NE(MakeUserFolders(""), "");
}

} // namespace
} // namespace muralo::test
