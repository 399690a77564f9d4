/*
 * Tests that run the whole program offscreen with plug-in and filter modules copied into the test
 * folder, and check what the plugins dialog, filters dialog, tray submenus, main window and fake
 * desktop then show. Each fixture test adds its modules first, then calls Start, which writes the
 * ini and builds the Program with Create followed by Init. Menus are read after firing their
 * aboutToShow signal. Pictures are read from the last call recorded by the fake desktop.
 * InfoPanelTest stands alone, without the fixture, and builds single info panels under several
 * fonts.
 */
#include "app/host/FilterManager.h"
#include "app/host/PluginHost.h"
#include "app/shell/FiltersDialog.h"
#include "app/shell/LinkLabel.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PluginsDialog.h"
#include "app/shell/Program.h"
#include "app/shell/TrayMenu.h"
#include "tests/core/CoreFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdlib>

namespace muralo::testing {
namespace {

// The whole program offscreen with modules in its own plugins/ and filters/ folders.
class ExtensionsTest : public CoreFixture {
protected:
    // Points the XDG config and data homes under the test folder, sets the tray wait to zero and
    // creates the plugins/ and filters/ folders that AddFake and AddExample copy into.
    void SetUp() override {
        CoreFixture::SetUp();
        log.SetMaxSize(1000); // start-up with modules writes more than the default keeps
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            ::setenv(v, (dir / v).c_str(), 1);
        ::setenv("MURALO_TRAY_WAIT_MS", "0", 1);
        fs::create_directories(dir / "plugins");
        fs::create_directories(dir / "filters");
    }
    void TearDown() override {
        // The program is destroyed before the base fixture tears down, so its modules end while
        // the fixture's state still exists.
        program.reset();
        CoreFixture::TearDown();
    }
    void AddFake(const std::string& fake, const std::string& name) {
        // The target folder follows the source suffix: "plugin_30.mup" is copied from FAKE_DIR
        // "fake_plugin_30.mup" into plugins/, and "red.muf" into filters/. The target name may
        // differ from the source, as in "C.MUP".
        const bool plugin = fake.ends_with(".mup");
        fs::copy_file(std::string(FAKE_DIR) + "fake_" + fake, dir / (plugin ? "plugins" : "filters") / name);
    }
    void AddExample(const std::string& name) { fs::copy_file(EXAMPLE_PLUGIN, dir / "plugins" / name); }
    // The default ini uses CRLF line ends and sets firstLaunch=0 and the stretch style; a test can
    // pass its own text, including an empty one.
    Program& Start(const std::string& ini = "[main]\r\nfirstLaunch=0\r\nWallpaperStyle=pStretch\r\n") {
        WriteText(dir / "muralo.ini", ini);
        program = std::make_unique<Program>(Deps(), nullptr);
        program->Create();
        program->Init();
        return *program;
    }
    // What the tray menu shows when it opens.
    QMenu& OpenSubmenu(const char* name) {
        // Fires aboutToShow by hand, as opening the tray menu would, so each call rebuilds the
        // submenus before one is looked up by object name.
        Q_EMIT program->trayMenu()->PMenuTray()->aboutToShow();
        return *program->trayMenu()->Submenu(QString::fromLatin1(name));
    }
    using Texts = std::vector<std::string>;
    static Texts Captions(const QMenu& menu) {
        Texts captions;
        for (QAction* a : menu.actions())
            captions.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return captions;
    }
    static Texts Children(QTreeWidget& tree) {
        Texts names;
        // Reads only the children of the first top-level node, so the tree must have one.
        for (int i = 0; i < tree.topLevelItem(0)->childCount(); ++i)
            names.push_back(tree.topLevelItem(0)->child(i)->text(0).toStdString());
        return names;
    }
    // Corner and Middle need at least one recorded apply call; Middle samples the centre of the
    // work area, not of the whole image.
    QRgb Corner() const { return desktop.applyCalls.back().pixels.pixel(0, 0); }
    QRgb Middle() const {
        const QImage& shown = desktop.applyCalls.back().pixels;
        return shown.pixel(screen.workArea.center());
    }
    // The values of the history section, one per wallpaper that was set.
    std::vector<std::string> History() { return program->core().settings().Ini().ReadSectionValues(History::kSection); }

    std::unique_ptr<Program> program;
};

TEST_F(ExtensionsTest, ThePluginsDialogShowsEveryAcceptedPluginAndTheTrayDrivesIt) {
    AddExample("a.mup");
    AddFake("plugin.mup", "b.mup");
    AddFake("plugin_30.mup", "C.MUP");
    AddFake("plugin_310.mup", "d.mup");
    // Besides the four copied modules, plugins/ gets a folder and a text file named like plug-ins;
    // the dialog is expected to list three names.
    fs::create_directories(dir / "plugins" / "e.mup");
    WriteText(dir / "plugins" / "f.mup", "not a library");
    Program& p = Start();
    TFormPlugins& dialog = *p.pluginsDialog();

    // Listing order: bytewise by name, so capitals first.
    EXPECT_EQ(Children(*dialog.tv()), (Texts{"Short", "Example", "Plugin"}));
    std::vector<int> tops;
    for (TInfoPanel* panel : dialog.InfoPanels())
        tops.push_back(panel->y());
    // One panel per listed plug-in, stacked 116 pixels apart from a top of 16.
    EXPECT_EQ(tops, (std::vector<int>{16, 132, 248}));
    EXPECT_TRUE(LogHas("add plugin ip:" + home + "plugins/d.mup"));
    EXPECT_FALSE(dialog.isVisible());

    // Ticks show what Active says; a click hands the new state over.
    QMenu& plugins = OpenSubmenu("pPlugins");
    ASSERT_EQ(Captions(plugins), (Texts{"Configure plugins...", "-", "Short", "Example", "Plugin"}));
    // Index 3 is "Example": it comes after the configure item, the separator and "Short".
    QAction* example = plugins.actions()[3];
    EXPECT_FALSE(example->isChecked());
    example->trigger();
    EXPECT_TRUE(LogHas("pMenuPluginClick->"));
    QWidget* form = dialog.panPlug()->findChild<QWidget*>(QStringLiteral("ExampleSettings"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("Enabled"))->isChecked());
    EXPECT_TRUE(OpenSubmenu("pPlugins").actions()[3]->isChecked());
    // Opening the menu again still gives five actions, so each opening replaces the items.
    EXPECT_EQ(OpenSubmenu("pPlugins").actions().size(), 5); // rebuilt, not appended to

    // The tree switches between the overview and a plug-in's page sized to the right panel, one at a time.
    auto shown = [&] {
        Texts names;
        // isVisibleTo is used because the dialog itself is hidden; only direct children of panPlug
        // count.
        for (QWidget* w : dialog.panPlug()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(&dialog))
                names.push_back(w->objectName().toStdString());
        return names;
    };
    EXPECT_EQ(shown(), Texts{"panPrev"});
    // Child 1 is "Example", whose page is its ExampleSettings form.
    dialog.tv()->setCurrentItem(dialog.tv()->topLevelItem(0)->child(1));
    EXPECT_EQ(shown(), Texts{"ExampleSettings"});
    EXPECT_EQ(form->geometry(), QRect(QPoint(0, 0), dialog.panPlug()->size()));
    dialog.tv()->setCurrentItem(dialog.tv()->topLevelItem(0));
    EXPECT_EQ(shown(), Texts{"panPrev"});

    // The settings link shows the page; only the plug-in's own request brings the dialog up.
    TLinkLabel* link = dialog.InfoPanels()[1]->SettingsLink();
    // A left-button release at (1,1) is sent straight to the link, without going through the event
    // loop.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(link, &press);
    EXPECT_EQ(shown(), Texts{"ExampleSettings"});
    EXPECT_FALSE(dialog.isVisible());
    // The link changes the page but leaves the selection on the overview node.
    EXPECT_EQ(dialog.tv()->currentItem(), dialog.tv()->topLevelItem(0));
    // The plug-in's own request also selects its node.
    dialog.tv()->setCurrentItem(dialog.tv()->topLevelItem(0)->child(2));
    dialog.ShowPluginSettings(*p.plugins()->Plugins()[1]);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.tv()->currentItem(), dialog.tv()->topLevelItem(0)->child(1));
    EXPECT_EQ(shown(), Texts{"ExampleSettings"});
}

// A module that catches its own exception says so with its result: the user hears of it as of an exception.
TEST_F(ExtensionsTest, APluginWhoseStartOfWorkFailsIsToldAndStaysListed) {
    AddFake("kit.mup", "kit.mup");
    ::setenv("KIT_THROW", "Activate", 1);
    Program& p = Start();
    ::unsetenv("KIT_THROW");
    EXPECT_TRUE(LogHas("Plugin KitPlugin failed to start its work"));
    EXPECT_EQ(Children(*p.pluginsDialog()->tv()), Texts{"KitPlugin"});
}

TEST_F(ExtensionsTest, ManagerFormsGoWhereTheirNameSaysAndTheMainMenuIsReplaced) {
    // Three cases: the docking form, and the favourites form with and without ImageSource=0.
    // Without that setting, page 1 is expected.
    struct Case {
        const char* fake;
        const char* ini;
        bool docked;
        int page; // the source page shown; the tab buttons show only with the picture-lists form
    } cases[] = {
        {"forms_dock.mup", "[main]\r\nfirstLaunch=0\r\n[view]\r\nImageSource=0\r\n", true, 1},
        {"forms_fav.mup", "[main]\r\nfirstLaunch=0\r\n[view]\r\nImageSource=0\r\n", false, 0},
        {"forms_fav.mup", "[main]\r\nfirstLaunch=0\r\n", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fake) + " " + c.ini);
        // The plugins folder is emptied on each round, so only this case's module is loaded.
        fs::remove_all(dir / "plugins");
        fs::create_directories(dir / "plugins");
        AddFake(c.fake, "forms.mup");
        // Log searches below start at this mark, so an earlier round's text cannot match.
        const std::size_t mark = Log().size();
        Program& p = Start(c.ini);
        TForm1& window = *p.mainWindow();
        auto* container = window.findChild<QWidget*>(QStringLiteral("PanPlugContainer"));
        auto* pages = window.findChild<QTabWidget*>(QStringLiteral("pcImageSource"));
        ASSERT_TRUE(container && pages);
        EXPECT_EQ(!container->isHidden(), c.docked);
        EXPECT_EQ(container->findChild<QWidget*>(QStringLiteral("ToolsForm")) != nullptr, c.docked);
        EXPECT_EQ(Log().find("PanPlugContainerDockOver->", mark) != std::string::npos, c.docked);
        EXPECT_EQ(pages->widget(0)->findChild<QWidget*>(QStringLiteral("MyFavManageForm")) != nullptr, !c.docked);
        // Tab 0 shows only when it holds the favourites manager form.
        EXPECT_EQ(pages->isTabVisible(0), !c.docked);
        EXPECT_EQ(pages->currentIndex(), c.page);
        EXPECT_EQ(window.menuBar()->objectName(), QStringLiteral("FakeMenu"));
        // At the end the module destroys its forms itself; nothing of it is left in the window.
        program.reset();
    }
}

TEST_F(ExtensionsTest, AnotherPluginsMenuDoesNotDestroyTheFirstOne) {
    AddFake("forms_dock.mup", "a.mup");
    AddFake("forms_fav.mup", "b.mup");
    Program& p = Start();
    ASSERT_EQ(p.plugins()->Plugins().size(), 2u);
    // The first menu is held through a QPointer so that its deletion shows as null; the second is
    // only compared.
    QPointer<QMenuBar> first = p.plugins()->Plugins()[0]->GetMainMenu();
    QMenuBar* second = p.plugins()->Plugins()[1]->GetMainMenu();
    ASSERT_TRUE(first && second);
    // Flushes pending deleteLater calls, so a deferred deletion of the first menu would have
    // happened before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(p.mainWindow()->menuBar(), second);
    // Each module deletes its own menu at its end.
    program.reset();
    // The first menu goes only when its module ends with the program.
    EXPECT_TRUE(first.isNull());
}

// Three font families times two names gives six panels, one short header and one far longer than
// the room it has.
TEST(InfoPanelTest, TheHeaderReadsWholeInAnyFont) {
    const QFont before = QApplication::font();
    const PluginInfo info{"", "https://example.org/", "A plug-in", "1.0", "3.0.0"};
    for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono", "Nimbus Mono PS"})
        for (const char* name : {"Glance", "A plug-in whose name is much longer than the header has room for"}) {
            SCOPED_TRACE(std::string(family) + ", " + name);
            QApplication::setFont(QFont(QString::fromLatin1(family)));
            host::Tplugin plugin;
            plugin.Name = name;
            plugin.Info = &info;
            TInfoPanel panel(nullptr, plugin);
            auto* title = panel.findChild<QLabel*>(QStringLiteral("title"));
            ASSERT_TRUE(title);
            // left tracks the right edge reached so far: each link must start past it and be at
            // least its size-hint wide, and the last edge must stay inside kWidth.
            int left = title->geometry().right();
            for (TLinkLabel* link : {panel.SettingsLink(), panel.HomePageLink()}) {
                EXPECT_GE(link->width(), link->sizeHint().width()) << link->text().toStdString();
                EXPECT_GT(link->x(), left) << link->text().toStdString();
                left = link->geometry().right();
            }
            EXPECT_LT(left, TInfoPanel::kWidth);
        }
    QApplication::setFont(before);
}

TEST_F(ExtensionsTest, WithoutModulesTheSubmenusKeepTheirFixedItems) {
    Program& p = Start();
    // With no modules, each submenu holds only its configure item and separator.
    EXPECT_EQ(Captions(OpenSubmenu("pPlugins")), (Texts{"Configure plugins...", "-"}));
    EXPECT_EQ(Captions(OpenSubmenu("pFilters")), (Texts{"Configure filters...", "-"}));
    EXPECT_EQ(p.pluginsDialog()->tv()->topLevelItem(0)->childCount(), 0);
    // Apply stays disabled when there is no filter to select.
    EXPECT_FALSE(p.filtersDialog()->btnApply()->isEnabled());
    EXPECT_TRUE(p.pluginsDialog()->InfoPanels().empty());
}

TEST_F(ExtensionsTest, APluginsStyleAndColourWinOverTheHostsAndADisabledPluginIsStillCalled) {
    AddExample("example.mup");
    Program& p = Start();
    const std::string picture = Picture("green.bmp", qRgb(0, 200, 0), QSize(8, 8));
    WallpaperApplier& applier = p.core().applier();

    // Disabled: the host's stretch fills the screen.
    ASSERT_TRUE(applier.SetWallpaper(picture, applier.GetSettedStyle(), true));
    Settle(p.core());
    EXPECT_EQ(QColor(Corner()), QColor(0, 200, 0));

    host::Tplugin& example = *p.plugins()->Plugins()[0];
    // Once active, the plug-in's centring and 0x20 grey background replace the host's stretch.
    example.SetActive(1);
    ASSERT_TRUE(applier.SetWallpaper(picture, applier.GetSettedStyle(), true));
    Settle(p.core());
    EXPECT_EQ(QColor(Corner()), QColor(0x20, 0x20, 0x20)); // centred on the plug-in's colour
    EXPECT_EQ(QColor(Middle()), QColor(0, 200, 0));
    EXPECT_TRUE(LogHas("ProcessPlugin:Example"));
    QLabel* seen = example.GetMainForm()->findChild<QLabel*>(QStringLiteral("Seen"));
    // Two pictures seen means the plug-in was also called for the first set, while it was not
    // active.
    EXPECT_EQ(seen->text(), QStringLiteral("Pictures seen: 2"));
}

TEST_F(ExtensionsTest, ATrayFilterRunsAfterAPluginsFilterForOneWallpaperOnly) {
    // One plug-in that filters red and two filter modules, which the tray lists in order as "Red"
    // and "Green".
    AddFake("plugin_red.mup", "red.mup");
    AddFake("red.muf", "a.muf");
    AddFake("green.muf", "b.muf");
    Program& p = Start();
    const std::string picture = Picture("white.bmp", qRgb(255, 255, 255), QSize(8, 8));
    WallpaperApplier& applier = p.core().applier();
    ASSERT_TRUE(applier.SetWallpaper(picture, applier.GetSettedStyle(), true));
    Settle(p.core());
    EXPECT_EQ(QColor(Corner()), QColor(255, 0, 0)); // the plug-in's filter
    ASSERT_EQ(History().size(), 1u);

    QMenu& filters = OpenSubmenu("pFilters");
    ASSERT_EQ(Captions(filters), (Texts{"Configure filters...", "-", "Red", "Green"}));
    // Index 3 is "Green", after the configure item, the separator and "Red".
    filters.actions()[3]->trigger();
    Settle(p.core());
    EXPECT_TRUE(LogHas("pMenuFilterClick->"));
    EXPECT_EQ(QColor(Corner()), QColor(0, 255, 0)); // Green ran on Red's result
    // The tray filter rebuilds the current wallpaper: no new history entry, and nothing is left
    // pending in either the dialog or the applier.
    EXPECT_EQ(History().size(), 1u);
    EXPECT_EQ(p.filtersDialog()->PendingFilter(), nullptr);
    EXPECT_EQ(applier.PendingFilter(), "");

    // The next set shows only the plug-in's red, so the tray filter applied to one wallpaper.
    ASSERT_TRUE(applier.SetWallpaper(picture, applier.GetSettedStyle(), true));
    Settle(p.core());
    EXPECT_EQ(QColor(Corner()), QColor(255, 0, 0));
}

TEST_F(ExtensionsTest, TheFiltersDialogAppliesTheSelectedFilterToTheLatestWallpaper) {
    AddFake("green.muf", "a.muf");
    AddFake("green_caps.muf", "b.muf");
    Program& p = Start();
    TFormFilters& dialog = *p.filtersDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Installed filters"));
    // Both filters are listed, even though their names differ only in case.
    EXPECT_EQ(Children(*dialog.tv()), (Texts{"Green", "GREEN"}));
    EXPECT_EQ(dialog.tv()->currentItem(), dialog.tv()->topLevelItem(0));
    EXPECT_FALSE(dialog.btnApply()->isEnabled());

    const std::string older = Picture("older.bmp", qRgb(10, 10, 10), QSize(8, 8));
    const std::string latest = Picture("latest.bmp", qRgb(255, 255, 255), QSize(8, 8));
    WallpaperApplier& applier = p.core().applier();
    ASSERT_TRUE(applier.SetWallpaper(older, applier.GetSettedStyle(), true));
    Settle(p.core());
    ASSERT_TRUE(applier.SetWallpaper(latest, applier.GetSettedStyle(), true));
    Settle(p.core());
    // The count of applies so far, so the Apply click must add exactly one.
    const std::size_t shown = desktop.applyCalls.size();

    dialog.tv()->setCurrentItem(dialog.tv()->topLevelItem(0)->child(1));
    ASSERT_TRUE(dialog.btnApply()->isEnabled());
    dialog.btnApply()->click();
    Settle(p.core());
    ASSERT_EQ(desktop.applyCalls.size(), shown + 1);
    // "GREEN" names the filter; the first loaded of that name in any case runs.
    EXPECT_EQ(QColor(Corner()), QColor(0, 255, 0));
    // History holds only the two sets; applying a filter to the latest wallpaper adds no entry and
    // leaves it current.
    EXPECT_EQ(History().size(), 2u);
    EXPECT_EQ(applier.GetCurrentWallpaper(), latest);
}

} // namespace
} // namespace muralo::testing
