#include "app/core/IniFile.h"
#include "tests/core/CoreFixture.h"

namespace muralo::testing {
namespace {

using IniTest = CoreFixture;

TEST_F(IniTest, WindowsIniRules) {
    WriteText(dir / "a.ini", "; a comment\r\n[Main]\r\nKey=  value  \r\njunk line\r\nN=0x10\r\nB=7\r\nBad=12ab\r\n[view]\nX=1\n");
    TIniFile ini(home + "a.ini");
    EXPECT_EQ(ini.ReadString("main", "KEY", "d"), "value");
    EXPECT_EQ(ini.ReadInteger("MAIN", "n", 0), 16);
    EXPECT_TRUE(ini.ReadBool("main", "b", false));
    EXPECT_EQ(ini.ReadInteger("main", "bad", 5), 5);
    EXPECT_TRUE(ini.ReadBool("main", "bad", true));
    EXPECT_EQ(ini.ReadString("main", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("view", "x", 0), 1);

    ini.WriteString("main", "key", "new");
    ini.WriteBool("MAIN", "Added", false);
    ini.WriteInteger("Other", "Z", -3);
    // Unknown lines, comments and key order survive; new keys follow the section's last key.
    EXPECT_EQ(ReadText(dir / "a.ini"), "; a comment\r\n[Main]\r\nKey=new\r\njunk line\r\nN=0x10\r\nB=7\r\nBad=12ab\r\n"
                                       "Added=0\r\n[view]\r\nX=1\r\n\r\n[Other]\r\nZ=-3\r\n");
    EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Key", "N", "B", "Bad", "Added"}));
}

TEST_F(IniTest, ValuesCannotInjectLines) {
    TIniFile ini(home + "b.ini");
    ini.WriteString("main", "CurrentWallpaper", "/tmp/x.jpg\r\n[main]\r\nBColorMode=3");
    EXPECT_EQ(ini.ReadInteger("main", "BColorMode", 2), 2);
    EXPECT_EQ(ini.ReadSection("main").size(), 1u);
}

TEST_F(IniTest, IntegersFloatsAndDates) {
    TIniFile ini(home + "c.ini");
    struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {{"42", true, 42},           {"-7", true, -7},          {"0x80000013", true, std::int32_t(0x80000013u)},
                 {"2147483648", false, 0},   {"", false, 0},            {"1junk", false, 0},
                 {"0x", false, 0},           {" 5 ", true, 5}};
    for (const auto& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(TIniFile::ParseInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    ini.WriteFloat("main", "f", 0.3);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "f", 1), 0.3);
    ini.WriteString("main", "g", "0,05");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("main", "g", 1), 0.05);
    ini.WriteDate("main", "d", QDate(2026, 12, 16));
    EXPECT_EQ(ini.ReadDate("main", "d", QDate()), QDate(2026, 12, 16));
    ini.WriteString("main", "d", "soon");
    EXPECT_EQ(ini.ReadDate("main", "d", QDate(2000, 1, 1)), QDate(2000, 1, 1));
}

} // namespace
} // namespace muralo::testing
