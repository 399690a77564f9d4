/*
 * Tests DesktopToolsActions with recording icon and display-mode backends, a temporary muralo.ini,
 * and a Warn callback that collects "title|text" strings. Make writes the ini and Reopen builds
 * fresh Settings and actions on it, so behaviour across a restart is checked by reopening the same
 * file. The tests cover the hide-icons toggle and its refusals, restoring XFCE's icon style
 * through an xfconf-query script, the autostart hint per session, listing and switching
 * resolutions, and refreshing the resolution submenu each time it opens.
 */
#include "app/shell/DesktopToolsActions.h"

#include "app/core/Settings.h"
#include "app/shell/TrayMenu.h"
#include "tests/base/BaseTestSupport.h"

#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace muralo {
namespace {

namespace fs = std::filesystem;

// Records each SetVisible argument in *calls and answers with *failure, an empty string meaning
// the switch worked. Both point into the fixture, so a test can change the answer after the
// actions take ownership.
struct FakeIcons : platform::DesktopIcons {
    std::string why;
    std::vector<bool>* calls;
    std::string* failure; // what the next switches answer
    FakeIcons(std::vector<bool>* c, std::string* f, std::string unsupported = {})
        : why(std::move(unsupported)), calls(c), failure(f) {}
    std::string Unsupported() const override { return why; }
    std::string SetVisible(bool visible) override {
        calls->push_back(visible);
        return *failure;
    }
};

// Change records every request, then accepts it only if some listed mode has the same width and
// height, making the first such listed mode current.
struct FakeModes : platform::DisplayModes {
    std::vector<platform::DisplayMode> modes;
    // A rate that no listed mode has, so a switch that keeps the current rate shows up in the
    // recorded request.
    platform::DisplayMode current{1920, 1080, 24, 59.94};
    std::vector<platform::DisplayMode>* changes;
    explicit FakeModes(std::vector<platform::DisplayMode>* c) : changes(c) {}
    std::string Unsupported() const override { return {}; }
    std::vector<platform::DisplayMode> List() override { return modes; }
    std::optional<platform::DisplayMode> Current() override { return current; }
    ChangeResult Change(const platform::DisplayMode& mode) override {
        changes->push_back(mode);
        for (const platform::DisplayMode& m : modes)
            if (m.width == mode.width && m.height == mode.height) {
                current = m;
                return {Outcome::Changed, {}};
            }
        return {Outcome::NotSupported, "no such mode"};
    }
};

class DesktopToolsActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per process, cleared first so no earlier muralo.ini is read.
        dir = fs::temp_directory_path() / ("muralo-tools-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<DesktopToolsActions> Make(const std::string& ini, std::string iconsUnsupported = {}) {
        test::WriteText(dir / "muralo.ini", ini);
        return Reopen(std::make_unique<FakeIcons>(&iconCalls, &iconFailure, std::move(iconsUnsupported)));
    }
    // A new run on the settings file as it is.
    std::unique_ptr<DesktopToolsActions> Reopen(std::unique_ptr<platform::DesktopIcons> icons) {
        // LoadSettings reads whatever muralo.ini is on disk now: the one Make wrote, or the one an
        // earlier run left behind.
        settings = std::make_unique<Settings>(dir.string() + "/", [] { return QSize(640, 480); });
        settings->LoadSettings();
        DesktopToolsDeps deps;
        deps.Icons = std::move(icons);
        auto modes = std::make_unique<FakeModes>(&modeChanges);
        // Kept after ownership moves into deps, so tests can change the modes and the current mode
        // later; valid while the actions from this Reopen live.
        fakeModes = modes.get();
        // Three entries share 1920x1080 and differ only in rate or depth, so a list of distinct
        // sizes has two entries.
        modes->modes = {{1024, 768, 24, 60}, {1920, 1080, 24, 60}, {1920, 1080, 24, 50}, {1920, 1080, 16, 60}};
        deps.Modes = std::move(modes);
        deps.Dirs = {(dir / "config").string(), (dir / "data").string()};
        // Appears verbatim in the i3 autostart hint.
        deps.ProgramPath = "/opt/muralo/muralo";
        // Copied at each Reopen, so a test sets session before calling Make.
        deps.Session = session;
        deps.Warn = [this](const std::string& title, const std::string& text) {
            warnings.push_back(title + "|" + text);
        };
        return std::make_unique<DesktopToolsActions>(*settings, std::move(deps));
    }
    // "?" only when the key was never written, which tells "not stored" apart from "0" and "1".
    std::string StoredIcons() { return settings->Ini().ReadString("view", "DeskIconsVisible", "?"); }

    fs::path dir;
    std::unique_ptr<Settings> settings;
    std::vector<bool> iconCalls;
    std::string iconFailure;
    std::vector<platform::DisplayMode> modeChanges;
    std::vector<std::string> warnings;
    FakeModes* fakeModes = nullptr;
    platform::SessionInfo session;
};

TEST_F(DesktopToolsActionsTest, HidingTheIconsTwiceRestoresThemAndTheSetting) {
    auto tools = Make("[main]\r\nfirstLaunch=0\r\n");
    tools->RestoreDesktopIcons(); // shown: the desktop's own state is left alone
    EXPECT_TRUE(iconCalls.empty());
    EXPECT_TRUE(tools->pHideIconsClick()); // the item is checked: icons hidden
    EXPECT_EQ(StoredIcons(), "0");
    EXPECT_FALSE(tools->pHideIconsClick());
    EXPECT_EQ(StoredIcons(), "1");
    EXPECT_EQ(iconCalls, (std::vector<bool>{false, true}));

    // Hidden icons stay hidden across a restart.
    iconCalls.clear();
    // Make overwrites the ini; iconCalls is not reset by it, hence the clear above.
    auto again = Make("[view]\r\nDeskIconsVisible=0\r\n");
    again->RestoreDesktopIcons();
    EXPECT_EQ(iconCalls, std::vector<bool>{false});
}

// A switch the desktop refuses (a gsettings error, GNOME Shell refusing the extension) leaves the check mark and
// the stored state as they were, and the user is told.
TEST_F(DesktopToolsActionsTest, ARefusedSwitchChangesNothingAndIsTold) {
    auto tools = Make("[main]\r\nfirstLaunch=0\r\n");
    iconFailure = "gsettings set org.mate.background show-desktop-icons: no session bus";
    EXPECT_FALSE(tools->pHideIconsClick()); // not checked: the icons are still shown
    EXPECT_TRUE(settings->options().DeskIconsVisible);
    // Nothing was written after the refused switch.
    EXPECT_EQ(StoredIcons(), "?");
    EXPECT_EQ(warnings,
              std::vector<std::string>{"Desktop icons|The desktop icons could not be hidden: " + iconFailure});

    iconFailure.clear();
    EXPECT_TRUE(tools->pHideIconsClick());
    EXPECT_EQ(StoredIcons(), "0");
    iconFailure = "refused";
    EXPECT_TRUE(tools->pHideIconsClick()); // still checked: the icons stay hidden
    EXPECT_EQ(StoredIcons(), "0");
    EXPECT_EQ(warnings.back(), "Desktop icons|The desktop icons could not be shown: refused");
    // A refused hide, then a hide that worked, then a refused show.
    EXPECT_EQ(iconCalls, (std::vector<bool>{false, false, true}));
}

// XFCE's icon style hidden by one run comes back in the next: the style hiding replaced is kept in muralo.ini.
TEST_F(DesktopToolsActionsTest, TheUsersIconStyleComesBackAfterARestart) {
    // xfconf-query for the one property the switch uses, kept in $XFCONF_STORE: written with -s, else read.
    const fs::path bin = dir / "bin", style = dir / "style";
    fs::create_directories(bin);
    test::WriteText(bin / "xfconf-query", "#!/bin/sh\nfor last; do :; done\n"
                                          "case \" $* \" in *\" -s \"*) echo \"$last\" > \"$XFCONF_STORE\" ;; "
                                          "*) cat \"$XFCONF_STORE\" ;; esac\n");
    fs::permissions(bin / "xfconf-query", fs::perms::owner_all);
    test::WriteText(style, "1\n"); // minimised windows: the user's own choice
    platform::ToolOptions tools;
    // Put before the system path, so this xfconf-query is the one found; $XFCONF_STORE points it
    // at the style file.
    tools.searchPath = {bin.string() + "/"};
    tools.environment.insert(QStringLiteral("XFCONF_STORE"), QString::fromStdString(style.string()));
    platform::SessionInfo xfce;
    xfce.display = ":0";
    xfce.currentDesktop = "XFCE";

    test::WriteText(dir / "muralo.ini", "[main]\r\nfirstLaunch=0\r\n");
    // The first run hides the icons, and the style file now holds "0".
    EXPECT_TRUE(Reopen(platform::CreateDesktopIcons(xfce, tools))->pHideIconsClick());
    EXPECT_EQ(test::ReadText(style), "0\n");
    // A second run on the same ini: the restore hides again, and unticking writes back the "1"
    // kept from the first run.
    auto next = Reopen(platform::CreateDesktopIcons(xfce, tools));
    next->RestoreDesktopIcons();
    EXPECT_FALSE(next->pHideIconsClick());
    EXPECT_EQ(test::ReadText(style), "1\n");
    // front() is evaluated only when the expectation fails, so warnings is never empty there.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(DesktopToolsActionsTest, WithoutASwitchTheChoiceIsKeptForADesktopThatHasOne) {
    // With Unsupported non-empty, clicking still flips and stores the choice but never calls
    // SetVisible.
    auto tools = Make("[view]\r\nDeskIconsVisible=1\r\n", "no icons here");
    EXPECT_EQ(tools->IconsUnsupported(), "no icons here");
    EXPECT_TRUE(tools->pHideIconsClick());
    EXPECT_TRUE(iconCalls.empty());
    EXPECT_EQ(StoredIcons(), "0");
}

// Where the session runs no autostart entries, the entry written is not all: ticking the item says what to add.
TEST_F(DesktopToolsActionsTest, WhereTheSessionRunsNoAutostartEntriesTickingSaysWhatToAdd) {
    platform::SessionInfo i3;
    i3.currentDesktop = "i3";
    i3.i3Sock = "/run/user/1000/i3/ipc-socket.1";
    platform::SessionInfo gnome;
    gnome.currentDesktop = "GNOME";
    const struct {
        const char* name;
        platform::SessionInfo session;
        std::string told;
    } cases[] = {
        {"i3", i3,
         "Load at startup|This session does not start programs from autostart entries: to start Muralo at login, add "
         "the line \"exec /opt/muralo/muralo\" to ~/.config/i3/config."},
        {"GNOME", gnome, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Make because Reopen copies the session into deps.
        session = c.session;
        warnings.clear();
        auto tools = Make("");
        std::optional<std::string> hint;
        tools->FindAutostartHint([&hint](const std::string& text) { hint = text; });
        // The hint arrives through the event loop, so the loop is spun for up to 10 s until the
        // callback has run.
        QTRY_VERIFY_WITH_TIMEOUT(hint.has_value(), 10000);
        tools->pLoadAtWindowsStartupClick(true);
        EXPECT_TRUE(fs::exists(dir / "config" / "autostart" / "org.muralo.Muralo.desktop"))
            << "the entry is written all the same";
        // The hint is told only on ticking, and only for i3.
        EXPECT_EQ(warnings, c.told.empty() ? std::vector<std::string>() : std::vector<std::string>{c.told});
        tools->pLoadAtWindowsStartupClick(false);
        EXPECT_EQ(warnings.size(), c.told.empty() ? 0u : 1u) << "unticking says nothing";
    }
}

TEST_F(DesktopToolsActionsTest, ResolutionsAreDistinctSizesAndASwitchKeepsDepthAndRate) {
    auto tools = Make("");
    // The list's order is the platform's ModeTexts; here every size appears once.
    std::vector<std::string> texts = tools->FillResolutionsPopupList();
    // Sorted so the check does not depend on the platform's order.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"1024x768", "1920x1080"}));

    EXPECT_EQ(tools->ResolutionItemClick("1024x768"), "1024x768"); // the mode in effect afterwards
    ASSERT_EQ(modeChanges.size(), 1u);
    EXPECT_EQ(modeChanges[0].width, 1024);
    EXPECT_EQ(modeChanges[0].height, 768);
    EXPECT_EQ(modeChanges[0].depth, 24);
    // Depth 24 and rate 59.94 come from the mode in effect, not from the listed 1024x768 entry
    // with its 60.
    EXPECT_DOUBLE_EQ(modeChanges[0].refresh, 59.94);
    EXPECT_TRUE(warnings.empty());

    // 800x600 is requested but not listed, so Change refuses it, the mode stays 1024x768 and a
    // warning is added.
    EXPECT_EQ(tools->ResolutionItemClick("800x600"), "1024x768");
    EXPECT_EQ(warnings,
              std::vector<std::string>{"Failed to change mode|This mode is not supported by your video system."});
    tools->ResolutionItemClick("not a mode"); // nothing to switch to
    // The second request is the 800x600 attempt; text that is not a size reaches Change not at
    // all.
    EXPECT_EQ(modeChanges.size(), 2u);
}

// What the submenu shows: each mode, "*" after the one marked.
std::vector<std::string> Shown(QMenu& menu) {
    std::vector<std::string> shown;
    for (const QAction* a : menu.actions())
        shown.push_back(a->text().toStdString() + (a->isChecked() ? "*" : ""));
    return shown;
}

TEST_F(DesktopToolsActionsTest, TheResolutionMenuShowsTheModesOfNowEachTimeItOpens) {
    auto tools = Make("");
    TrayMenu menu;
    // Hooks the submenu so its items are rebuilt from the backend; the waits allow the items to
    // arrive later through the event loop.
    KeepResolutionsFresh(menu, *tools);
    QMenu& modes = *menu.Submenu(QStringLiteral("pResolution"));
    using Texts = std::vector<std::string>;
    // The mode in effect carries the check mark.
    const Texts atStart{"1920x1080*", "1024x768"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(modes) == atStart; }, 10000))
        << testing::PrintToString(Shown(modes));

    // A monitor with another mode plugged in, and another mode in effect, since the last opening.
    fakeModes->modes.push_back({1280, 800, 24, 60});
    fakeModes->current = {1024, 768, 24, 60};
    // Emitted as if the menu opened, which must rebuild the items from the new mode list and the
    // new current mode.
    Q_EMIT modes.aboutToShow();
    const Texts later{"1920x1080", "1280x800", "1024x768*"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(modes) == later; }, 10000)) << testing::PrintToString(Shown(modes));
}

} // namespace
} // namespace muralo
