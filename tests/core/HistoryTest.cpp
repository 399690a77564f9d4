#include "tests/core/CoreFixture.h"

namespace muralo::testing {
namespace {

class HistoryTest : public CoreFixture {
protected:
    History& Ready(const std::string& ini = {}) {
        if (!ini.empty())
            WriteText(dir / "muralo.ini", ini);
        MakeCore();
        Init(*core);
        return core->history();
    }
    std::string Current() { return core->applier().GetCurrentWallpaper(); }
    std::vector<std::string> Stored() { return core->settings().Ini().ReadSectionValues(History::kSection); }
    static std::vector<std::string> Captions(const std::vector<HistoryMenuItem>& items) {
        std::vector<std::string> out;
        for (const HistoryMenuItem& i : items)
            out.push_back(i.Caption);
        return out;
    }
    static std::string Numbered(int count, const std::string& prefix = "/p/") {
        std::string section = "[Recent wallpapers]\r\n";
        for (int i = 0; i < count; ++i)
            section += std::to_string(i) + "=" + prefix + std::to_string(i) + ".jpg\r\n";
        return section;
    }
};

TEST_F(HistoryTest, FiftyOneWallpapersKeepTheLastFiftyAndTheMenuShowsTheNewestTen) {
    History& h = Ready("[main]\r\nfirstLaunch=0\r\n");
    for (int i = 0; i <= 50; ++i)
        h.AddHistoryItem("/p/" + std::to_string(i) + ".jpg");
    const std::vector<std::string> stored = Stored();
    ASSERT_EQ(stored.size(), 50u);
    EXPECT_EQ(stored.front(), "/p/1.jpg");
    EXPECT_EQ(stored.back(), "/p/50.jpg");
    EXPECT_EQ(core->settings().Ini().ReadSection(History::kSection).back(), "49");

    const std::vector<HistoryMenuItem> menu = h.FillHistoryPopupList();
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu.front().Caption, "1. /p/50.jpg");
    EXPECT_TRUE(menu.front().Checked);
    EXPECT_EQ(menu.back().Caption, "10. /p/41.jpg");
    EXPECT_EQ(menu.back().Data.Depth, 9);
    EXPECT_FALSE(h.NextEnabled());
    EXPECT_TRUE(h.PrevEnabled());
}

// Sections edited by hand: read in file order whatever the keys say; an add numbers the keys afresh; lines
// that are no keys stay.
TEST_F(HistoryTest, SectionsEditedByHandLoseNothing) {
    struct Case {
        const char* name;
        std::string section;
        std::vector<std::string> afterAdd;
    };
    const std::vector<Case> cases = {
        {"gaps", "[Recent wallpapers]\r\n3=/a.jpg\r\n7=/b.jpg\r\n", {"/a.jpg", "/b.jpg", "/new.jpg"}},
        {"words as keys",
         "[Recent wallpapers]\r\nfirst=/a.jpg\r\n; mine\r\nzz=/b.jpg\r\n",
         {"/a.jpg", "/b.jpg", "/new.jpg"}},
        {"duplicate keys", "[Recent wallpapers]\r\n0=/a.jpg\r\n0=/b.jpg\r\n", {"/a.jpg", "/b.jpg", "/new.jpg"}},
        {"empty section", "[Recent wallpapers]\r\n", {"/new.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History& h = Ready("[main]\r\nfirstLaunch=0\r\n" + c.section + "[view]\r\nMaximized=0\r\n");
        h.AddHistoryItem("/new.jpg");
        EXPECT_EQ(Stored(), c.afterAdd);
        const std::vector<std::string> keys = core->settings().Ini().ReadSection(History::kSection);
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(keys[i], std::to_string(i));
        EXPECT_EQ(core->settings().Ini().ReadString("view", "Maximized", "?"), "0");
        if (c.section.find("; mine") != std::string::npos) {
            EXPECT_NE(Ini().find("; mine"), std::string::npos);
        }
    }
}

// A section made longer than fifty by hand goes back to fifty at the next add, its oldest entries first.
TEST_F(HistoryTest, ALongerSectionIsCutBackToFifty) {
    for (const int length : {60, 5000}) {
        SCOPED_TRACE(length);
        History& h = Ready("[main]\r\nfirstLaunch=0\r\n" + Numbered(length) + "[view]\r\nMaximized=0\r\n");
        h.AddHistoryItem("/new.jpg");
        const std::vector<std::string> stored = Stored();
        ASSERT_EQ(stored.size(), 50u);
        EXPECT_EQ(stored.front(), "/p/" + std::to_string(length - 49) + ".jpg");
        EXPECT_EQ(stored.back(), "/new.jpg");
        EXPECT_EQ(core->settings().Ini().ReadSection(History::kSection).back(), "49");
        EXPECT_EQ(core->settings().Ini().ReadString("view", "Maximized", "?"), "0");
    }
}

TEST_F(HistoryTest, GetHistoryPathCountsBackFromTheNewestAndStopsAtTheOldest) {
    History& h = Ready("[main]\r\nfirstLaunch=0\r\n" + Numbered(3));
    const std::vector<std::pair<int, std::string>> cases = {{0, "/p/2.jpg"}, {1, "/p/1.jpg"},    {2, "/p/0.jpg"},
                                                            {3, "/p/0.jpg"}, {1000, "/p/0.jpg"}, {-5, "/p/2.jpg"}};
    for (const auto& [depth, expected] : cases) {
        std::string path = "unchanged";
        h.GetHistoryPath(depth, path);
        EXPECT_EQ(path, expected) << depth;
    }
    History& empty = Ready("[main]\r\nfirstLaunch=0\r\n[Recent wallpapers]\r\n");
    std::string path = "unchanged";
    empty.GetHistoryPath(0, path);
    EXPECT_EQ(path, "unchanged");
    EXPECT_TRUE(empty.FillHistoryPopupList().empty());
    EXPECT_FALSE(empty.NextEnabled());
    EXPECT_FALSE(empty.PrevEnabled());
}

TEST_F(HistoryTest, MaxHistoryDepthBoundsTheSubmenu) {
    for (const auto& [depth, expected] : std::vector<std::pair<std::string, std::size_t>>{
             {"0", 0}, {"-3", 0}, {"1", 1}, {"4", 4}, {"99", 6}, {"bad", 6}}) {
        History& h = Ready("[main]\r\nfirstLaunch=0\r\nMaxHistoryDepth=" + depth + "\r\n" + Numbered(6));
        EXPECT_EQ(h.FillHistoryPopupList().size(), expected) << depth;
    }
}

// A hostile settings file: a huge depth over a section far longer than any the program writes. The menu and every
// step through it see at most the fifty newest entries.
TEST_F(HistoryTest, AHugeDepthOverAHugeSectionGivesAtMostFiftyItems) {
    History& h = Ready("[main]\r\nfirstLaunch=0\r\nMaxHistoryDepth=2147483647\r\n" + Numbered(2000));
    EXPECT_EQ(core->settings().MaxHistoryDepth(), 50);
    const std::vector<HistoryMenuItem> menu = h.FillHistoryPopupList();
    ASSERT_EQ(menu.size(), 50u);
    EXPECT_EQ(menu.front().Caption, "1. /p/1999.jpg");
    EXPECT_EQ(menu.back().Caption, "50. /p/1950.jpg");
    std::string path;
    h.GetHistoryPath(1000, path);
    EXPECT_EQ(path, "/p/1950.jpg");
}

// A name with a line break cannot stand on one line of muralo.ini: the picture is shown, and neither the history
// nor the current wallpaper is made to name another file.
TEST_F(HistoryTest, ANameWithALineBreakIsShownButNotKept) {
    const std::string before = Picture("before.bmp");
    const std::string broken = Picture("two\nlines.bmp");
    History& h = Ready("[main]\r\nfirstLaunch=0\r\n");
    ASSERT_EQ(Change(core->applier(), before, wsCenter, true).error, "");
    const WallpaperApplier::Outcome outcome = Change(core->applier(), broken, wsCenter, true);
    EXPECT_TRUE(outcome.shown);
    EXPECT_EQ(Stored(), std::vector<std::string>{before});
    EXPECT_EQ(Current(), "");
    EXPECT_EQ(Ini().find("two lines"), std::string::npos) << Ini();
    EXPECT_TRUE(
        LogHas("Not kept in the history: the name of " + broken + " holds a line break, which muralo.ini cannot hold"));
    EXPECT_EQ(h.FillHistoryPopupList().size(), 1u);
}

// Stepping back and forth sets the older pictures without adding them again; a new wallpaper from the
// schedule puts the position back to the newest.
TEST_F(HistoryTest, PreviousAndNextStepThroughThePicturesSet) {
    History& h = Ready("[main]\r\nfirstLaunch=0\r\nWallpaperStyle=pCenter\r\n");
    const std::string a = Picture("a.bmp"), b = Picture("b.bmp"), c = Picture("c.bmp");
    for (const std::string& p : {a, b, c, c})
        ASSERT_EQ(Change(core->applier(), p, wsCenter, true).error, "");
    EXPECT_EQ(Stored(), (std::vector<std::string>{a, b, c, c}));
    int added = 0;
    QObject::connect(&h, &History::historyAdded, [&added] { ++added; });

    h.FillHistoryPopupList();
    EXPECT_FALSE(h.NextEnabled());
    std::vector<std::string> seen;
    h.actHistoryPrevExecute();
    Settle(*core);
    seen.push_back(Current());
    h.actHistoryPrevExecute();
    Settle(*core);
    seen.push_back(Current());
    EXPECT_TRUE(h.NextEnabled());
    h.actHistoryNextExecute();
    Settle(*core);
    seen.push_back(Current());
    EXPECT_EQ(seen, (std::vector<std::string>{c, b, c}));
    EXPECT_EQ(h.HistoryIndex(), 1);
    EXPECT_EQ(Stored().size(), 4u);
    EXPECT_EQ(added, 0);

    // To the oldest: "Previous wallpaper" ends disabled there and a further step stays on it.
    h.actHistoryPrevExecute();
    Settle(*core);
    h.actHistoryPrevExecute();
    Settle(*core);
    EXPECT_EQ(h.HistoryIndex(), 3);
    EXPECT_FALSE(h.PrevEnabled());
    h.actHistoryPrevExecute();
    Settle(*core);
    EXPECT_EQ(Current(), a);
    EXPECT_EQ(h.FillHistoryPopupList()[3].Checked, true);

    // An item click moves the position to that item.
    h.HistoryItemClick(THistoryData{b, 2});
    Settle(*core);
    EXPECT_EQ(Current(), b);
    EXPECT_EQ(h.HistoryIndex(), 2);

    core->scheduler().Change(); // the pool is empty: nothing is set, the position stays

    Settle(*core);
    ASSERT_EQ(Change(core->applier(), a, wsCenter, true).error, "");
    EXPECT_EQ(h.HistoryIndex(), 0);
    EXPECT_FALSE(h.NextEnabled());
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Stored().back(), a);
}

TEST_F(HistoryTest, AHistoryEntryThatIsGoneMovesThePositionAndTellsTheUser) {
    History& h = Ready("[main]\r\nfirstLaunch=0\r\n[Recent wallpapers]\r\n0=" + home + "gone.jpg\r\n1=" + home +
                       "also-gone.jpg\r\n");
    h.FillHistoryPopupList();
    h.actHistoryPrevExecute();
    Settle(*core);
    EXPECT_EQ(h.HistoryIndex(), 1);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back(), "File " + home + "gone.jpg not found");
}

// An error while setting an entry is logged in the program's own words and passed over.
TEST_F(HistoryTest, AnEntryThatCannotBeSetIsLoggedAndPassedOver) {
    const std::string pic = Picture("a.bmp");
    History& h = Ready("[main]\r\nfirstLaunch=0\r\n[Recent wallpapers]\r\n0=" + pic + "\r\n");
    // The output picture cannot be replaced: a folder that is not empty stands in its place.
    fs::create_directories(dir / "Wallpaper.bmp" / "keep");
    h.FillHistoryPopupList();
    EXPECT_NO_THROW(h.HistoryItemClick(THistoryData{pic, 0}));
    Settle(*core);
    EXPECT_TRUE(LogHas("Image file has unknown format"));
}

TEST_F(HistoryTest, FavoritesComeFromTheFavoritesList) {
    History& h = Ready("[main]\r\nfirstLaunch=0\r\n");
    EXPECT_TRUE(h.FillFavoritesPopupList().empty()); // no favorites.lst

    const std::string a = Picture("a.bmp");
    // A damaged line is passed over; the others are offered.
    WriteText(dir / "favorites.lst", a + "|0\r\nnot a list line|x\r\n/pics/b c.jpg|1\r\n");
    const std::vector<HistoryMenuItem> items = h.FillFavoritesPopupList();
    EXPECT_EQ(Captions(items), (std::vector<std::string>{"1. " + a, "2. /pics/b c.jpg"}));

    h.FavoritesItemClick(items[0].Data);

    Settle(*core);
    EXPECT_EQ(Current(), a);
    EXPECT_EQ(Stored(), std::vector<std::string>{a}); // set from the favorites: part of the history
}

} // namespace
} // namespace muralo::testing
