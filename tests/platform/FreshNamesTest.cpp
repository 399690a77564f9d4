/*
 * Tests FreshNames, which copies a picture into its folder under numbered names "wallpaper-N.ext"
 * and later removes the names it handed out. Publish copies the source under the next number after
 * the highest "wallpaper-N" name already in the folder, and returns the new path, or an empty path
 * with an error. RemoveStale is expected to keep only the latest two of its own names, and
 * Withdraw drops one name so that the previous one stays current. Names it did not publish are
 * left alone, even when they match the pattern. So are entries of its record file that point
 * outside the folder or at something other than a fresh name.
 */
#include "platform/FreshNames.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace muralo::platform {
namespace {

using test::ReadText;
using test::TempDir;

// The ASSERT returns only from this helper. The calling test continues after a failed open.
void WriteFile(const std::string& path, const std::string& text) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// Sorted by name, not by number, so "wallpaper-10" comes before "wallpaper-2".
QStringList FreshFilesIn(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList({QStringLiteral("wallpaper-*")}, QDir::Files, QDir::Name);
}

TEST(FreshNamesTest, EveryPublishGetsANewNameThatKeepsItsContent) {
    TempDir dir;
    const auto source = dir.File("Wallpaper.bmp");
    FreshNames names(dir.Path());
    std::string error;

    WriteFile(source, "first");
    const auto first = names.Publish(source, &error);
    // The first number is 1, and the extension follows the source's.
    ASSERT_EQ(first, dir.File("wallpaper-1.bmp")) << error;
    // The program replaces its picture by renaming over it; the name handed out keeps the old content.
    WriteFile(source + ".tmp", "second");
    // Replacing the source by rename creates a new file under the old name. The name handed out
    // earlier must still hold "first".
    ASSERT_EQ(::rename((source + ".tmp").c_str(), source.c_str()), 0);
    const auto second = names.Publish(source, &error);
    EXPECT_EQ(second, dir.File("wallpaper-2.bmp"));
    EXPECT_EQ(ReadText(first), "first");
    EXPECT_EQ(ReadText(second), "second");
}

TEST(FreshNamesTest, KeepsOnlyTheCurrentAndThePreviousName) {
    TempDir dir;
    const auto source = dir.File("Wallpaper.bmp");
    WriteFile(source, "x");
    WriteFile(dir.File("wallpaper-notes.txt"), "not ours");
    FreshNames names(dir.Path());
    std::string error;
    // Publishing 1 to 4 with a clean-up after each leaves 3 and 4. The notes file is no fresh name
    // and stays.
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(names.Publish(source, &error).empty()) << error;
        names.RemoveStale();
    }
    EXPECT_EQ(FreshFilesIn(dir.Path()),
              (QStringList{QStringLiteral("wallpaper-3.bmp"), QStringLiteral("wallpaper-4.bmp"),
                           QStringLiteral("wallpaper-notes.txt")}));
}

TEST(FreshNamesTest, UsersOwnFilesOfTheSamePatternSurviveTheCleanUp) {
    TempDir outer;
    const auto folder = outer.MakeDir("program");
    const auto source = folder + "Wallpaper.bmp";
    WriteFile(source, "x");
    // In portable mode the program folder is the user's: these are theirs, not ours.
    WriteFile(folder + "wallpaper-7.jpg", "holiday");
    WriteFile(folder + "wallpaper-2.png", "mine too");
    // A damaged or planted record may name anything; only fresh names of this folder count.
    WriteFile(folder + ".muralo-wallpapers", "../outside.txt\nwallpaper-1.bmp/../../outside.txt\n");
    WriteFile(outer.File("outside.txt"), "outside");
    FreshNames names(folder);
    std::string error;
    // The user's highest number is 7, so the publishes are 8, 9, 10 and 11, and the clean-up
    // leaves 10 and 11. Name order puts them before 2.png and 7.jpg.
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(names.Publish(source, &error).empty()) << error;
        names.RemoveStale();
    }
    EXPECT_EQ(FreshFilesIn(folder),
              (QStringList{QStringLiteral("wallpaper-10.bmp"), QStringLiteral("wallpaper-11.bmp"),
                           QStringLiteral("wallpaper-2.png"), QStringLiteral("wallpaper-7.jpg")}));
    EXPECT_EQ(ReadText(folder + "wallpaper-7.jpg"), "holiday");
    EXPECT_EQ(ReadText(outer.File("outside.txt")), "outside");
}

TEST(FreshNamesTest, NumbersGoOnAfterTheHighestNameEvenAcrossRestarts) {
    TempDir dir;
    WriteFile(dir.File("Wallpaper.bmp"), "x");
    WriteFile(dir.File("wallpaper-9.png"), "old");
    WriteFile(dir.File("wallpaper-10.bmp"), "old");
    FreshNames names(dir.Path());
    std::string error;
    // Numbering ignores extensions: the highest of 9 (png) and 10 (bmp) is 10, so the next name is
    // 11.
    EXPECT_EQ(names.Publish(dir.File("Wallpaper.bmp"), &error), dir.File("wallpaper-11.bmp"));
}

TEST(FreshNamesTest, WithdrawnNameIsGoneAndPreviousStays) {
    TempDir dir;
    WriteFile(dir.File("Wallpaper.bmp"), "x");
    FreshNames names(dir.Path());
    std::string error;
    const auto shown = names.Publish(dir.File("Wallpaper.bmp"), &error);
    const auto refused = names.Publish(dir.File("Wallpaper.bmp"), &error);
    // The second name is withdrawn, as if it had been refused. The clean-up must then keep
    // wallpaper-1 as the current name, not delete it as stale.
    names.Withdraw(refused);
    names.RemoveStale();
    EXPECT_EQ(FreshFilesIn(dir.Path()), QStringList{QStringLiteral("wallpaper-1.bmp")});
    EXPECT_EQ(shown, dir.File("wallpaper-1.bmp"));
}

TEST(FreshNamesTest, MissingSourceIsAnErrorNotAnEmptyFile) {
    TempDir dir;
    FreshNames names(dir.Path());
    std::string error;
    // A missing source gives an empty path and an error naming the file, and no file is created.
    EXPECT_EQ(names.Publish(dir.File("missing.bmp"), &error), "");
    EXPECT_NE(error.find("missing.bmp"), std::string::npos) << error;
    EXPECT_TRUE(FreshFilesIn(dir.Path()).isEmpty());
}

TEST(FreshNamesTest, PngKeepsThePixels) {
    TempDir dir;
    FreshNames names(dir.Path());
    const QImage picture = test::CornerPicture(7, 5);
    std::string error;
    const auto png = names.PublishPng(picture, &error);
    ASSERT_EQ(png, dir.File("wallpaper-1.png")) << error;
    // The loaded PNG is converted to RGB32 before comparing, since its stored format need not
    // match the picture's.
    EXPECT_EQ(QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32), picture);
}

} // namespace
} // namespace muralo::platform
