/*
 * Tests the screensaver's picture sources on a temporary tree that SetUp fills with edge cases.
 * The tree has mixed-case extensions, a text file, a file without extension, hidden files and a
 * hidden folder, a folder named like a picture, a named pipe, and a symlink from sub back to the
 * root. ScanFolderPictures must keep only visible regular pictures. TScaner reports visible and
 * hidden files and counts files and folders. LoadPictureList reads path|flag lines, and
 * IsShowPicture judges a name by its extension.
 */
#include "plugins/screensaver/PictureSource.h"

#include "plugins/screensaver/Scaner.h"

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace muralo::screensaver {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a file at any depth takes one call.
void Touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::vector<std::string> Relative(const std::vector<std::string>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(fs::relative(p, root).string());
    return out;
}

class PictureSource : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        Touch(root / "a.jpg");
        Touch(root / "B.JPG");
        Touch(root / "c.png");
        Touch(root / "notes.txt");
        Touch(root / "sub" / "g.WebP");
        Touch(root / "noext");
        Touch(root / ".hidden.jpg");
        Touch(root / "sub" / "d.Bmp");
        Touch(root / "sub" / "deeper" / "e.jpg");
        Touch(root / ".hid" / "f.jpg");
        fs::create_directories(root / "folder.jpg");               // a folder is never a file
        ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0); // would block the show when opened
        // Followed, this link would lead back into the whole tree; the expected lists show it is
        // not walked into.
        fs::create_directory_symlink(root, root / "sub" / "loop");
    }
    QTemporaryDir dir;
    fs::path root;
};

TEST_F(PictureSource, FolderScanKeepsOnlyVisiblePlainPictures) {
    struct Case {
        bool subFolders;
        std::vector<std::string> expected; // sorted
    };
    const Case cases[] = {
        {false, {"B.JPG", "a.jpg", "c.png"}},
        {true, {"B.JPG", "a.jpg", "c.png", "sub/d.Bmp", "sub/deeper/e.jpg", "sub/g.WebP"}},
    };
    // Results are sorted before comparing, so the scan's own order is checked only for files
    // before subfolders. Byte order puts B.JPG ahead of a.jpg.
    for (const auto& c : cases) {
        std::vector<std::string> list{"kept?"};
        list.clear();
        ASSERT_TRUE(ScanFolderPictures(root.string(), c.subFolders, list));
        auto got = Relative(list, root);
        // Files of a folder come before its subfolders.
        const auto firstSub = std::find_if(got.begin(), got.end(), [](auto& s) { return s.find('/') != s.npos; });
        // Every entry from the first one holding a slash onward must hold one too.
        EXPECT_TRUE(std::all_of(firstSub, got.end(), [](auto& s) { return s.find('/') != s.npos; }));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << "subfolders " << c.subFolders;
    }
}

TEST_F(PictureSource, ScanerReportsHiddenFilesOnlyWhenAllowedAndCounts) {
    TScaner scan;
    scan.SubFolders = false;
    scan.StartDir = root.string() + "/";
    std::vector<std::string> names;
    // The callback gets the bare file name. CurrentDir carries no trailing slash even though
    // StartDir was given one.
    scan.OnNewFile = [&](TScaner& s, const std::string& name) {
        EXPECT_EQ(s.CurrentDir(), root.string());
        names.push_back(name);
    };
    ASSERT_TRUE(scan.Scan());
    // Unlike ScanFolderPictures, the scanner reports the hidden file and the pipe. Only the folder
    // named folder.jpg is left out.
    EXPECT_NE(std::find(names.begin(), names.end(), ".hidden.jpg"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "pipe.jpg"), names.end()); // AllowSystem is on
    EXPECT_EQ(std::find(names.begin(), names.end(), "folder.jpg"), names.end());
    EXPECT_EQ(scan.FileCount(), names.size());
    // With SubFolders off, only the start folder is counted.
    EXPECT_EQ(scan.DirCount(), 1u);
    EXPECT_FALSE(scan.Running());
}

TEST_F(PictureSource, ScanerWalksALinkLoopOnceAndCanBeStopped) {
    TScaner scan;
    scan.StartDir = root.string();
    std::vector<std::string> dirs;
    scan.OnNewDir = [&](TScaner&, const std::string& name) { dirs.push_back(name); };
    ASSERT_TRUE(scan.Scan());
    EXPECT_EQ(scan.DirCount(), 4u); // root, folder.jpg, sub, sub/deeper; the loop back to root is not walked again
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), ".hid"), 0);

    // The same scanner runs again with OnNewDir still set. Calling Stop from inside the first
    // file's callback ends the walk there.
    int files = 0;
    scan.OnNewFile = [&](TScaner& s, const std::string&) {
        ++files;
        s.Stop();
    };
    ASSERT_TRUE(scan.Scan());
    EXPECT_EQ(files, 1);
}

TEST_F(PictureSource, ScanOfANonFolderFails) {
    std::vector<std::string> list{"old"};
    EXPECT_FALSE(ScanFolderPictures((root / "missing").string(), true, list));
    EXPECT_FALSE(ScanFolderPictures((root / "a.jpg").string(), true, list));
    // Neither failure touches the caller's list.
    EXPECT_EQ(list, std::vector<std::string>{"old"});
}

TEST_F(PictureSource, PictureListGivesThePathsInOrder) {
    const fs::path file = root / "picturelist.lst";
    // The flag follows the last '|', so a path may itself hold '|'. The CR and the empty line are
    // dropped, and so is "bad line|x". A line without '|' is kept whole, and the last line needs
    // no newline.
    Touch(file, "/p/a.jpg|0\r\n/p/b|c.jpg|1\n\nbad line|x\n/p/no flag.bmp\n/p/last.jpg|1");
    std::vector<std::string> list{"old"};
    ASSERT_TRUE(LoadPictureList(file.string(), list));
    EXPECT_EQ(list, (std::vector<std::string>{"/p/a.jpg", "/p/b|c.jpg", "/p/no flag.bmp", "/p/last.jpg"}));
}

TEST_F(PictureSource, MissingOrUnreadablePictureListKeepsTheList) {
    std::vector<std::string> list{"old"};
    EXPECT_FALSE(LoadPictureList((root / "none.lst").string(), list));
    EXPECT_FALSE(LoadPictureList((root / "sub").string(), list)); // a folder cannot be read as a list
    EXPECT_EQ(list, std::vector<std::string>{"old"});
}

// Only the extension of the last path component counts, compared without case. A bare "jpg" has no
// extension at all.
TEST(ShowPicture, ExtensionsInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"a.jpg", true},   {"a.JPG", true},  {"a.Bmp", true},      {"a.jpeg", true},
        {"a.png", true},   {"a.GIF", true},  {"a.webp", true},     {"a.Tiff", true},
        {"a.heic", true},  {"a.avif", true}, {"jpg", false},       {"a.jpg.txt", false},
        {"a.pngx", false}, {"a.txt", false}, {"dir.jpg/x", false}, {"dir.png/x", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(IsShowPicture(name), expected) << name;
}

} // namespace
} // namespace muralo::screensaver
