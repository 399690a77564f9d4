/*
 * Exercises TIniFile, the reader and writer for the program's settings file, inside the temporary
 * folder the CoreFixture gives as `dir` and `home`. The tests cover lookups of sections and keys
 * in any letter case, trimmed values and hex integers. They check that writes keep comments,
 * unknown lines and key order, and that values cannot add lines of their own. They also cover
 * number and date parsing, and two-digit years resolved against a given day. An unreadable
 * settings path gives defaults and refuses writes until KeepInMemory. A linked file is written
 * through to its target, and a new file takes its mode from the umask.
 */
#include "app/core/IniFile.h"

#include "base/Error.h"
#include "tests/core/CoreFixture.h"

#include <sys/stat.h>

namespace muralo::testing {
namespace {

using IniTest = CoreFixture;

TEST_F(IniTest, WindowsIniRules) {
    // The text mixes CRLF and bare LF line ends and has a line with no '='. The expected output
    // after writing shows every line rewritten with CRLF.
    WriteText(dir / "a.ini",
              "; a comment\r\n[Main]\r\nKey=  value  \r\njunk line\r\nN=0x10\r\nB=7\r\nBad=12ab\r\n[view]\nX=1\n");
    TIniFile ini(home + "a.ini");
    EXPECT_EQ(ini.ReadString("main", "KEY", "d"), "value");
    EXPECT_EQ(ini.ReadInteger("MAIN", "n", 0), 16);
    EXPECT_TRUE(ini.ReadBool("main", "b", false));
    // "12ab" is not a whole integer, so the default 5 comes back instead of a partial 12.
    EXPECT_EQ(ini.ReadInteger("main", "bad", 5), 5);
    EXPECT_TRUE(ini.ReadBool("main", "bad", true));
    EXPECT_EQ(ini.ReadString("main", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("view", "x", 0), 1);

    ini.WriteString("main", "key", "new");
    ini.WriteBool("MAIN", "Added", false);
    // A section not yet in the file is appended at the end after a blank line, as the expected
    // text below shows.
    ini.WriteInteger("Other", "Z", -3);
    // Unknown lines, comments and key order survive; new keys follow the section's last key.
    EXPECT_EQ(ReadText(dir / "a.ini"), "; a comment\r\n[Main]\r\nKey=new\r\njunk line\r\nN=0x10\r\nB=7\r\nBad=12ab\r\n"
                                       "Added=0\r\n[view]\r\nX=1\r\n\r\n[Other]\r\nZ=-3\r\n");
    // Keys keep the case they were stored with, and the line without '=' is not listed as a key.
    EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Key", "N", "B", "Bad", "Added"}));
}

TEST_F(IniTest, ValuesCannotInjectLines) {
    TIniFile ini(home + "b.ini");
    // The value carries CRLF and a section header, yet reading back finds no BColorMode and a
    // single key, so the breaks never became lines of the file.
    ini.WriteString("main", "CurrentWallpaper", "/tmp/x.jpg\r\n[main]\r\nBColorMode=3");
    EXPECT_EQ(ini.ReadInteger("main", "BColorMode", 2), 2);
    EXPECT_EQ(ini.ReadSection("main").size(), 1u);
}

TEST_F(IniTest, IntegersFloatsAndDates) {
    TIniFile ini(home + "c.ini");
    // 0x80000013 keeps its 32-bit pattern and so reads as a negative int32. 2147483648 is one past
    // the int32 maximum and is refused. Surrounding spaces are allowed, but trailing junk or a
    // bare "0x" is not.
    struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {{"42", true, 42},         {"-7", true, -7}, {"0x80000013", true, std::int32_t(0x80000013u)},
                 {"2147483648", false, 0}, {"", false, 0},   {"1junk", false, 0},
                 {"0x", false, 0},         {" 5 ", true, 5}};
    for (const auto& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(TIniFile::ParseInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    ini.WriteFloat("main", "f", 0.3);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "f", 1), 0.3);
    // A comma as the decimal separator is accepted too: "0,05" reads as 0.05.
    ini.WriteString("main", "g", "0,05");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "g", 1), 0.05);
    ini.WriteDate("main", "d", QDate(2026, 12, 16));
    EXPECT_EQ(ini.ReadDate("main", "d", QDate()), QDate(2026, 12, 16));
    ini.WriteString("main", "d", "soon");
    EXPECT_EQ(ini.ReadDate("main", "d", QDate(2000, 1, 1)), QDate(2000, 1, 1));
}

// Each makes muralo.ini something that exists but cannot be read, for root as well.
struct UnreadableCase {
    const char* name;
    // Builds something at `file` that exists but cannot be read as a settings file.
    void (*make)(const fs::path& file);
};

// Lets gtest print a case by its name.
void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnreadableIni : public IniTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableIni, GivesDefaultsAndIsNeverWrittenOver) {
    const fs::path file = dir / "muralo.ini";
    GetParam().make(file);
    TIniFile ini(file.string());
    EXPECT_TRUE(ini.Unreadable());
    EXPECT_NE(ini.LoadError().find("muralo.ini"), std::string::npos) << ini.LoadError();
    EXPECT_EQ(ini.ReadInteger("main", "Interval", 7), 7);
    EXPECT_EQ(ini.ReadString("main", "Folder", "d"), "d");
    EXPECT_FALSE(ini.ValueExists("main", "Interval"));
    // While the file is unreadable, each writing call throws FileError rather than creating a new
    // file in its place.
    EXPECT_THROW(ini.WriteInteger("main", "Interval", 3), FileError);
    EXPECT_THROW(ini.DeleteKey("main", "Interval"), FileError);
    EXPECT_THROW(ini.EraseSection("main"), FileError);
    const fs::file_status after = fs::symlink_status(file);
    EXPECT_NE(after.type(), fs::file_type::regular) << "replaced by a new settings file";

    // A run that goes on beside it keeps its values in memory.
    ini.KeepInMemory();
    // After KeepInMemory the write succeeds and reads back, but the path on disk keeps its earlier
    // type.
    ini.WriteInteger("main", "Interval", 3);
    EXPECT_EQ(ini.ReadInteger("main", "Interval", 7), 3);
    EXPECT_EQ(fs::symlink_status(file).type(), after.type());
}

// The last argument names each instance after its case, as in
// Ini/UnreadableIni.GivesDefaultsAndIsNeverWrittenOver/Folder.
INSTANTIATE_TEST_SUITE_P(
    Ini, UnreadableIni,
    ::testing::Values(UnreadableCase{"Folder",
                                     [](const fs::path& file) {
                                         // A folder that holds a file sits where the settings file
                                         // should be.
                                         fs::create_directory(file);
                                         WriteText(file / "keep", "x");
                                     }},
                      UnreadableCase{"LinkLoop",
                                     [](const fs::path& file) { fs::create_symlink(file.filename(), file); }}),
    [](const ::testing::TestParamInfo<UnreadableCase>& param) { return std::string(param.param.name); });

TEST_F(IniTest, ReadableFileReportsNoError) {
    // A missing file is not unreadable: it simply holds no settings.
    TIniFile missing(home + "none.ini");
    EXPECT_FALSE(missing.Unreadable());
    WriteText(dir / "ok.ini", "[main]\r\nA=1\r\n");
    EXPECT_EQ(TIniFile(home + "ok.ini").LoadError(), "");
}

TEST_F(IniTest, LinkedSettingsFileIsWrittenThrough) {
    fs::create_directories(dir / "dotfiles");
    WriteText(dir / "dotfiles" / "muralo.ini", "[main]\r\nA=1\r\n");
    ::chmod((dir / "dotfiles" / "muralo.ini").c_str(), 0600);
    // The link target is relative, so it resolves against `dir`, where the link itself lives.
    fs::create_symlink(fs::path("dotfiles") / "muralo.ini", dir / "muralo.ini");
    TIniFile ini(home + "muralo.ini");
    // The write lands in the linked target, the link stays a link and the target keeps its 0600
    // mode.
    ini.WriteInteger("main", "B", 2);
    EXPECT_TRUE(fs::is_symlink(dir / "muralo.ini"));
    EXPECT_EQ(ReadText(dir / "dotfiles" / "muralo.ini"), "[main]\r\nA=1\r\nB=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dotfiles" / "muralo.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(IniTest, NewSettingsFileFollowsTheUmask) {
    // A new file gets 0666 with the umask's bits cleared: 022 gives 0644, 077 gives 0600, 027
    // gives 0640.
    struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}};
    for (const auto& c : cases) {
        // std::to_string writes the umask in decimal, so 022 gives "new-18.ini". The names only
        // need to differ.
        const std::string name = home + "new-" + std::to_string(c.umask) + ".ini";
        // The umask belongs to the whole process, so it is put back at once, before the checks.
        const mode_t old = ::umask(c.umask);
        TIniFile(name).WriteBool("main", "X", true);
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.umask;
    }
}

TEST_F(IniTest, TwoDigitYearsTakeTheNearestCentury) {
    const QLocale us(QLocale::English, QLocale::UnitedStates); // short form M/d/yy
    const QDate today(2026, 12, 16);
    // With today in 2026 each two-digit year takes the nearer century: "99" gives 1999 (27 years
    // back, not 73 ahead), "70" gives 2070 (44 ahead, not 56 back) and "80" gives 1980. Month 13
    // and day 45 give a null QDate.
    struct {
        const char* text;
        QDate expected;
    } cases[] = {{"12/16/26", QDate(2026, 12, 16)}, {"1/2/99", QDate(1999, 1, 2)}, {"3/4/05", QDate(2005, 3, 4)},
                 {"5/6/70", QDate(2070, 5, 6)},     {"5/6/80", QDate(1980, 5, 6)}, {"13/45/26", QDate()}};
    for (const auto& c : cases)
        EXPECT_EQ(TIniFile::ParseLocaleDate(QString::fromLatin1(c.text), us, today), c.expected) << c.text;
    // A four-digit year is taken as written.
    const QLocale iso(QLocale::English, QLocale::Sweden);
    // The check runs only where this locale's short format spells the year as yyyy.
    if (iso.dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy"))) {
        EXPECT_EQ(TIniFile::ParseLocaleDate(QStringLiteral("1926-12-16"), iso, today), QDate(1926, 12, 16));
    }
}

} // namespace
} // namespace muralo::testing
