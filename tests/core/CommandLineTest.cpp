#include "app/core/CommandLine.h"
#include "tests/core/CoreFixture.h"

namespace muralo::testing {
namespace {

TEST(NextParamTest, Tokens) {
    struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  \"x y\"  z", {"x y", "z"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"\" a", {"a"}},
        {"a \"\" b", {"a", "b"}},
        {"\"open end", {"open end"}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.tokens) << c.text;
    std::vector<std::string> args{"/usr/bin/muralo", "/tmp/some dir/p.jpg", "", "style=tile"};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)),
              (std::vector<std::string>{"/usr/bin/muralo", "/tmp/some dir/p.jpg", "style=tile"}));
}

struct GrammarCase {
    std::string args;
    bool debug;
    std::int32_t closeDelay;
    std::string image; // file name in the program folder, "" for none
    int style;         // style of the placement command, -1 when no image was set
};

class GrammarTest : public CoreFixture {};

TEST_F(GrammarTest, Table) {
    const GrammarCase cases[] = {
        {"", false, 0, "", -1},
        {"close=7", false, 7000, "", -1},
        {"/close=7", false, 7000, "", -1},
        {"\\close=7", false, 7000, "", -1},
        {"CLOSE=7", false, 7000, "", -1},
        {"close=70", false, 70000, "", -1},
        {"close=120", false, 12000, "", -1},
        {"close=0", false, 1000, "", -1},
        {"close", false, 1000, "", -1},
        {"close=x", false, 1000, "", -1},
        {"close=-", false, -1, "", -1},
        {"style=tile a.jpg", false, 0, "a.jpg", wsTile},
        {"a.jpg style:stretch", false, 0, "a.jpg", wsStretch},
        {"a.jpg style=sideways", false, 0, "a.jpg", wsAuto},
        {"STYLE=Center Mixed.JPG", false, 0, "Mixed.JPG", wsCenter},
        {"a.jpg close=5 style=tile", false, 5000, "a.jpg", wsTile},
        {"\"b b.jpg\"", false, 0, "b b.jpg", wsAuto},
        {"a.jpg c.bmp", false, 0, "a.jpg", wsAuto},
        {"c.bmp a.jpg", false, 0, "c.bmp", wsAuto},
        {"debugger", true, 0, "", -1},
        {"/Debug", true, 0, "", -1},
        {"debug.jpg", false, 0, "debug.jpg", wsAuto}, // an existing file is a path, not an option
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(c.args);
        Picture("a.jpg");
        Picture("b b.jpg");
        Picture("c.bmp");
        Picture("Mixed.JPG");
        Picture("debug.jpg");
        desktop.applyCalls.clear();
        Core& k = MakeCore("/usr/bin/muralo " + c.args);
        k.ParseParamStr();
        EXPECT_EQ(k.DebugMode, c.debug);
        EXPECT_EQ(k.CloseDelay, c.closeDelay);
        EXPECT_EQ(k.CmdLineWallpaperSet, !c.image.empty());
        EXPECT_EQ(ui.exitTimerMs, -1); // the own command line leaves the exit timer to Init
        if (c.image.empty()) {
            EXPECT_TRUE(desktop.applyCalls.empty());
            continue;
        }
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        EXPECT_EQ(k.GetCurrentWallpaper(), home + c.image);
        int style = -1;
        for (int i = 0; i < k.Queue()->Count(); ++i)
            if (k.Queue()->Item(i).Kind == 3)
                style = k.Queue()->Item(i).Value & 0xFF;
        EXPECT_EQ(style, c.style);
    }
}

TEST_F(GrammarTest, AbsolutePathsKeepTheirLeadingSlash) {
    std::string pic = Picture("abs.jpg");
    Core& k = MakeCore("muralo " + pic);
    k.ParseParamStr();
    EXPECT_EQ(k.GetCurrentWallpaper(), pic);
}

TEST_F(GrammarTest, ReceivedCommandLineArmsTheExitTimer) {
    Picture("a.jpg");
    Core& k = MakeCore();
    k.WMCOPYDATA(std::string("/usr/bin/muralo a.jpg close=3\0ignored", 37), home);
    EXPECT_EQ(k.GetCurrentWallpaper(), home + "a.jpg");
    EXPECT_EQ(ui.exitTimerMs, 3000);
}

TEST_F(GrammarTest, MissingImageShowsMessageAndStillCountsAsSet) {
    Core& k = MakeCore("muralo missing.jpg");
    k.ParseParamStr();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"File " + home + "missing.jpg not found"}));
    EXPECT_TRUE(k.CmdLineWallpaperSet);
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_FALSE(fs::exists(dir / "Wallpaper.bmp"));
    EXPECT_EQ(k.GetCurrentWallpaper(), "");
}

TEST_F(GrammarTest, ParseLogsItsPasses) {
    Core& k = MakeCore("muralo debugx random");
    k.ParseParamStr();
    for (const char* line : {"ParseParamStr->", "CommandLine: (art=False)muralo debugx random", "param:debugx",
                             "set debug true", "Debug:True", "AllowSubfolders:False", "rnd:True"})
        EXPECT_TRUE(LogHas(line)) << line;
}

} // namespace
} // namespace muralo::testing
