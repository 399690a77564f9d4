/*
 * Tests the tray menu: the object names of its items and submenus, the order and captions a reader
 * sees, check marks taken from a loaded settings file, the favorites, history and resolution
 * submenus that are rebuilt at run time, and the window that lists display modes. Each test builds
 * its own TrayMenu and finds items through Action and Submenu by object name, so those names are
 * what the tests depend on. Walk flattens the menu tree into strings, so one vector comparison
 * covers order, captions, separators and nesting at once. Signals such as favoriteClicked,
 * resolutionClicked and monitorModeChosen are caught with lambdas to check what a click reports.
 */
#include "app/shell/TrayMenu.h"

#include "app/core/Settings.h"
#include "app/shell/ModesWindow.h"
#include "tests/base/BaseTestSupport.h"

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace muralo {
namespace {

// The menu as a reader sees it: captions, "-" for separators, submenus indented under their item.
void Walk(const QMenu* menu, const std::string& indent, std::vector<std::string>& out) {
    // Separators are recorded before the visibility check, so even a hidden separator shows as
    // "-". A hidden item is skipped together with its whole submenu, which is why the hidden
    // Favorites submenu is absent from the expected list.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.push_back(indent + "-");
            continue;
        }
        if (!a->isVisible())
            continue;
        // Each nesting level adds two spaces: "Every day" under "Change interval" is recorded as "
        // Every day".
        out.push_back(indent + a->text().toStdString());
        if (a->menu())
            Walk(a->menu(), indent + "  ", out);
    }
}

// The program wires the items it holds; their object names stay for tests and menus exported by name.
TEST(TrayMenu, TypedItemsAreTheNamedOnes) {
    TrayMenu menu;
    // Pointers to data members pair each public field with the object name it must carry.
    // menu.*item reads the field, and Action(name) must return the same pointer, so a field wired
    // to a different action fails and the failure prints the name.
    const std::pair<QAction * TrayMenu::*, const char*> items[] = {
        {&TrayMenu::pChange, "pChange"},
        {&TrayMenu::actHistoryNext, "actHistoryNext"},
        {&TrayMenu::actHistoryPrev, "actHistoryPrev"},
        {&TrayMenu::pHideIcons, "pHideIcons"},
        {&TrayMenu::Showdesktoppropertiesdialog1, "Showdesktoppropertiesdialog1"},
        {&TrayMenu::actCopyCurrWallpaperPath, "actCopyCurrWallpaperPath"},
        {&TrayMenu::actShow, "actShow"},
        {&TrayMenu::pRandom, "pRandom"},
        {&TrayMenu::pOneByOne, "pOneByOne"},
        {&TrayMenu::pActive, "pActive"},
        {&TrayMenu::pLoadAtWindowsStartup, "pLoadAtWindowsStartup"},
        {&TrayMenu::pCloseProgram, "pCloseProgram"},
        {&TrayMenu::pPlugConfig, "pPlugConfig"},
        {&TrayMenu::pFiltersConfig, "pFiltersConfig"},
        {&TrayMenu::pAbout, "pAbout"},
        {&TrayMenu::pProductHome, "pProductHome"},
        {&TrayMenu::pProductSource, "pProductSource"},
        {&TrayMenu::Sendcomments1, "Sendcomments1"},
        {&TrayMenu::pHelp, "pHelp"},
        {&TrayMenu::pExit, "pExit"},
    };
    for (const auto& [item, name] : items) {
        // A null field would compare equal to a lookup that also finds nothing, so null is refused
        // first and the loop stops there.
        ASSERT_NE(menu.*item, nullptr) << name;
        EXPECT_EQ(menu.*item, menu.Action(QString::fromLatin1(name))) << name;
    }
    // The same two checks for the submenu fields, compared against Submenu lookups by name.
    const std::pair<QMenu * TrayMenu::*, const char*> submenus[] = {
        {&TrayMenu::pResolution, "pResolution"}, {&TrayMenu::pPlugins, "pPlugins"}, {&TrayMenu::pFilters, "pFilters"}};
    for (const auto& [submenu, name] : submenus) {
        ASSERT_NE(menu.*submenu, nullptr) << name;
        EXPECT_EQ(menu.*submenu, menu.Submenu(QString::fromLatin1(name))) << name;
    }
}

TEST(TrayMenu, OrderAndCaptions) {
    TrayMenu menu;
    std::vector<std::string> seen;
    // PMenuTray is the root menu that the whole expected list below is read from.
    Walk(menu.PMenuTray(), "", seen);
    // In a fresh menu the history holds only its placeholder, and Plugins and Filters each end
    // with a separator that has no item after it.
    const std::vector<std::string> expected = {
        "Change wallpaper  (double click tray icon)",
        "Next wallpaper",
        "Previous wallpaper",
        "History",
        "  No history items",
        "-",
        "Hide desktop icons",
        "Set desktop resolution",
        "Show desktop properties dialog...",
        "Copy current wallpaper image path to clipboard",
        "-",
        "Open...  (single click tray icon)",
        "-",
        "Change interval",
        "  Every startup",
        "  Every day",
        "  Every 3 days",
        "  Every week",
        "  -",
        "  Every 5 seconds",
        "  Every 1 minute",
        "  Every 5 minutes",
        "  Every 15 minutes",
        "  Every 30 minutes",
        "  Every hour",
        "  Every 3 hours",
        "  Every 6 hours",
        "Wallpaper style",
        "  Stretch",
        "  Center",
        "  Tile",
        "  Auto",
        "How to change",
        "  Random",
        "  One by one",
        "Options",
        "  Active",
        "  Load at windows startup",
        "  Exit after change (only if Every startup, Every day or Every week selected)",
        "  -",
        "  Same picture on every monitor",
        "  A different picture on each monitor (history follows the primary monitor)",
        "  One picture across all monitors",
        "-",
        "Plugins",
        "  Configure plugins...",
        "  -",
        "Filters",
        "  Configure filters...",
        "  -",
        "-",
        "About",
        "Products",
        "  Muralo home page",
        "  Muralo source code",
        "Send comments",
        "Help",
        "-",
        "Exit",
    };
    EXPECT_EQ(seen, expected);

    // The default item is the one a double click runs, drawn bold; "Favorites" exists but is hidden.
    QAction* change = menu.Action(QStringLiteral("pChange"));
    // The default action must be the same pointer as the pChange item, not just an item with the
    // same caption.
    EXPECT_EQ(menu.PMenuTray()->defaultAction(), change);
    EXPECT_TRUE(change->font().bold());
    ASSERT_NE(menu.Submenu(QStringLiteral("pFavorites")), nullptr);
    EXPECT_FALSE(menu.Submenu(QStringLiteral("pFavorites"))->menuAction()->isVisible());
    // With an empty history, "Next wallpaper" starts disabled, and so does the placeholder inside
    // the History submenu.
    EXPECT_FALSE(menu.Action(QStringLiteral("actHistoryNext"))->isEnabled());
    EXPECT_FALSE(menu.Submenu(QStringLiteral("pHistory"))->actions().front()->isEnabled());
}

// Each case writes a settings file into a folder named after this process id, loads it through
// Settings and applies the options to a fresh menu with ShowOptions. The empty file shows the
// defaults, the second file moves every option away from its default, and the third shows that
// unknown item names fall back to the defaults.
TEST(TrayMenu, CheckMarksFollowTheSettingsFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("muralo-traymenu-" + std::to_string(::getpid()));
    // Clears whatever an earlier run with the same process id left, so each case starts from a
    // known folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        std::string ini;
        std::vector<const char*> checked;
        std::vector<const char*> unchecked;
    };
    const std::vector<Case> cases = {
        {"",
         {"pEveryStartup", "pAuto", "pRandom", "pActive", "pLoadAtWindowsStartup", "pSameOnEveryMonitor"},
         {"pEveryDay", "pStretch", "pOneByOne", "pCloseProgram", "pHideIcons", "pOnePerMonitor", "pAcrossMonitors"}},
        {"[main]\r\nChangeInterval=pEvery6Hours\r\nWallpaperStyle=pTile\r\nRandom=0\r\nActive=0\r\n"
         "LoadAtStartup=0\r\nCloseAfterChange=1\r\nMonitorMode=pOnePerMonitor\r\n[view]\r\nDeskIconsVisible=0\r\n",
         {"pEvery6Hours", "pTile", "pOneByOne", "pCloseProgram", "pHideIcons", "pOnePerMonitor"},
         {"pEveryStartup", "pAuto", "pRandom", "pActive", "pLoadAtWindowsStartup", "pSameOnEveryMonitor"}},
        // Names that are no items keep the defaults.
        {"[main]\r\nChangeInterval=pEvery7Years\r\nWallpaperStyle=pZoom\r\n", {"pEveryStartup", "pAuto"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        test::WriteText(dir / "muralo.ini", c.ini);
        // Settings takes the folder with a trailing slash and a callable that always yields a
        // 640x480 size.
        Settings settings(dir.string() + "/", [] { return QSize(640, 480); });
        settings.LoadSettings();
        TrayMenu menu;
        // The menu starts with its own defaults, so these checks show what ShowOptions changed.
        menu.ShowOptions(settings.options());
        for (const char* name : c.checked)
            EXPECT_TRUE(menu.Action(QString::fromLatin1(name))->isChecked()) << name;
        for (const char* name : c.unchecked)
            EXPECT_FALSE(menu.Action(QString::fromLatin1(name))->isChecked()) << name;
    }
    // Removed after the loop; a failed EXPECT does not return early, so cleanup still runs.
    fs::remove_all(dir);

    // Radio groups: choosing one item unchecks the others of its group only.
    TrayMenu menu;
    // pEveryDay and pEveryHour share one radio group and pTile is in another, so after all three
    // triggers only pEveryDay should have lost its mark.
    menu.Action(QStringLiteral("pEveryDay"))->trigger();
    menu.Action(QStringLiteral("pTile"))->trigger();
    menu.Action(QStringLiteral("pEveryHour"))->trigger();
    std::vector<std::string> monitorChoices;
    // Connected only after the earlier triggers, so the vector records nothing but the monitor
    // choice below.
    QObject::connect(&menu, &TrayMenu::monitorModeChosen,
                     [&monitorChoices](const std::string& name) { monitorChoices.push_back(name); });
    // The signal carries the object name of the chosen item, and the choice also clears the
    // default pSameOnEveryMonitor mark.
    menu.Action(QStringLiteral("pAcrossMonitors"))->trigger();
    EXPECT_EQ(monitorChoices, std::vector<std::string>{"pAcrossMonitors"});
    EXPECT_FALSE(menu.Action(QStringLiteral("pSameOnEveryMonitor"))->isChecked());
    EXPECT_FALSE(menu.Action(QStringLiteral("pEveryDay"))->isChecked());
    EXPECT_TRUE(menu.Action(QStringLiteral("pEveryHour"))->isChecked());
    EXPECT_TRUE(menu.Action(QStringLiteral("pTile"))->isChecked());
}

// Favorites, history and resolution entries are replaced by their setters, and each built action
// reports its own data when triggered. Favorite and history entries are given as a caption, a path
// with a number, and a flag.
TEST(TrayMenu, DynamicSubmenusCarryTheirItems) {
    TrayMenu menu;
    std::vector<std::string> clicked;
    QObject::connect(&menu, &TrayMenu::favoriteClicked, [&](const THistoryData& d) { clicked.push_back(d.Path); });
    menu.SetFavoriteItems({{"1. /a & b.jpg", {"/a & b.jpg", 0}, false}, {"2. /c.jpg", {"/c.jpg", 0}, false}});
    QMenu* favorites = menu.Submenu(QStringLiteral("pFavorites"));
    ASSERT_EQ(favorites->actions().size(), 2);
    // Qt reads a single '&' in a caption as a shortcut marker, so the built caption doubles it to
    // show the character itself.
    EXPECT_EQ(favorites->actions()[0]->text(), QStringLiteral("1. /a && b.jpg")); // shown with its '&'

    // FavoritesChecks marks only the favorite whose path equals the argument; the other loses its
    // mark.
    menu.FavoritesChecks("/c.jpg");
    EXPECT_FALSE(favorites->actions()[0]->isChecked());
    EXPECT_TRUE(favorites->actions()[1]->isChecked());
    menu.FavoritesChecks("/C.jpg"); // exact comparison: no favorite is the current wallpaper
    EXPECT_FALSE(favorites->actions()[1]->isChecked());
    // The click reports the entry's path, not its numbered caption.
    favorites->actions()[0]->trigger();
    EXPECT_EQ(clicked, std::vector<std::string>{"/a & b.jpg"});

    // Rebuilding replaces the items; a rebuilt empty history shows its placeholder once.
    menu.SetHistoryItems({{"1. /x.jpg", {"/x.jpg", 0}, true}});
    // Two empty rebuilds in a row must still leave exactly one placeholder, not one per call.
    menu.SetHistoryItems({});
    menu.SetHistoryItems({});
    QMenu* history = menu.Submenu(QStringLiteral("pHistory"));
    ASSERT_EQ(history->actions().size(), 1);
    EXPECT_EQ(history->actions()[0]->text(), QStringLiteral("No history items"));

    std::string mode;
    QObject::connect(&menu, &TrayMenu::resolutionClicked, [&](const std::string& m) { mode = m; });
    // Mode strings become actions in the given order; none is marked until ShowResolution names
    // one.
    menu.SetResolutionItems({"1920x1080", "1024x768"});
    QMenu* modes = menu.Submenu(QStringLiteral("pResolution"));
    ASSERT_EQ(modes->actions().size(), 2);
    EXPECT_FALSE(modes->actions()[0]->isChecked());
    // Triggering reports the mode string itself.
    modes->actions()[1]->trigger();
    EXPECT_EQ(mode, "1024x768");
    // Only the mode in effect after the click is marked: a refused one leaves the mark on the current mode.
    const struct {
        std::string inEffect;
        bool first, second;
    } marks[] = {{"1920x1080", true, false}, {"1024x768", false, true}, {"", false, false}};
    for (const auto& m : marks) {
        modes->actions()[1]->trigger();
        menu.ShowResolution(m.inEffect);
        EXPECT_EQ(modes->actions()[0]->isChecked(), m.first) << m.inEffect;
        EXPECT_EQ(modes->actions()[1]->isChecked(), m.second) << m.inEffect;
    }
}

// Where no display settings program exists: the modes in a window that a tiling compositor floats (a
// dialog of fixed size, transient for the program's window when that is on the screen).
TEST(TrayMenu, TheModesWindowIsAFixedSizeDialogThatReportsTheChoice) {
    // Runs twice, first with no parent and then with a shown window as parent. ShowModesWindow
    // returns a QPointer, so the test can see the dialog being destroyed once a mode is chosen.
    // Equal minimum and maximum sizes mean the dialog has a fixed size.
    TrayMenu menu;
    menu.SetResolutionItems({"1920x1080", "1024x768"});
    menu.ShowResolution("1024x768");
    std::vector<std::string> chosen;
    QObject::connect(&menu, &TrayMenu::resolutionClicked, [&](const std::string& m) { chosen.push_back(m); });
    QWidget window;
    window.show();
    for (QWidget* parent : {static_cast<QWidget*>(nullptr), &window}) {
        const QPointer<QDialog> dialog = ShowModesWindow(menu, parent);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set desktop resolution"));
        EXPECT_EQ(dialog->windowType(), Qt::Dialog);
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        ASSERT_TRUE(dialog->windowHandle());
        // With no parent, the dialog must have no transient parent; with one, it must point at
        // that window's native handle.
        EXPECT_EQ(dialog->windowHandle()->transientParent(), parent ? parent->windowHandle() : nullptr);
        const QList<QRadioButton*> modes = dialog->findChildren<QRadioButton*>();
        ASSERT_EQ(modes.size(), 2);
        EXPECT_EQ(modes[0]->text(), QStringLiteral("1920x1080"));
        EXPECT_FALSE(modes[0]->isChecked());
        // The radio button of the mode last given to ShowResolution starts checked.
        EXPECT_TRUE(modes[1]->isChecked()); // the mode in effect
        modes[0]->click();
        // qWaitFor runs the event loop for up to ten seconds until the QPointer turns null,
        // meaning the dialog was destroyed after the click.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 10000)) << "the window stayed after the choice";
    }
    // Both rounds clicked the first mode, so each reported "1920x1080" once.
    EXPECT_EQ(chosen, (std::vector<std::string>{"1920x1080", "1920x1080"}));
}

} // namespace
} // namespace muralo
