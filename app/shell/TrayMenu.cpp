/*
 * Builds the tray menu PMenuTray and keeps its check marks in step with what it is told; it never
 * acts on the program, it only turns clicks into signals. The constructor makes the fixed items
 * once, each with its component name as object name, so Action and Submenu can find them by name.
 * Option items are checkable and sit in radio groups. History, favorites and screen modes are
 * rebuilt whole by FillPointerItems, and each item carries a THistoryData that ShowResolution and
 * FavoritesChecks read back to choose which one to mark.
 */
#include "app/shell/TrayMenu.h"

#include "log/Trace.h"

#include <QActionGroup>

namespace muralo {

TPointerMenuItem::TPointerMenuItem(QMenu* owner) : QAction(owner) {}

// Deleting a QAction takes it out of the menu, so the loop runs from the back and the lower
// indices stay valid. Example: with 5 actions and first 2, indices 4, 3 and 2 go and 0 and 1 stay.
// When first is at or past the end, nothing is deleted.
std::vector<TPointerMenuItem*> RebuildItems(QMenu& menu, int first,
                                            const std::vector<std::pair<QString, std::any>>& items) {
    // The list is copied once before any deletion, so the loop walks pointers taken before the
    // menu changes.
    const QList<QAction*> old = menu.actions();
    for (qsizetype i = old.size() - 1; i >= first; --i)
        delete old[i];
    std::vector<TPointerMenuItem*> made;
    for (const auto& [caption, data] : items) {
        // The menu owns each new item, so the items are freed with it or by the next rebuild.
        auto* item = new TPointerMenuItem(&menu);
        item->setText(caption);
        item->ItemData = data;
        menu.addAction(item);
        made.push_back(item);
    }
    return made;
}

namespace {

constexpr const char* kChangeCaption = "Change wallpaper  (double click tray icon)";
constexpr const char* kShowCaption = "Open...  (single click tray icon)";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// A radio group whose items check themselves when clicked.
QActionGroup* RadioGroup(QObject* owner) {
    auto* group = new QActionGroup(owner);
    group->setExclusive(true);
    return group;
}

} // namespace

// item.name is copied into a std::string so the lambda holds its own copy. chosen points to one of
// the signals, and (this->*chosen) emits that signal with the item's name.
template <class Item, std::size_t N>
void TrayMenu::AddChoices(QMenu* menu, const Item (&items)[N], void (TrayMenu::*chosen)(const std::string&),
                          std::string_view separatorAfter) {
    QActionGroup* group = RadioGroup(menu);
    for (const Item& item : items) {
        QAction* a = Add(menu, item.name, item.caption, true);
        group->addAction(a);
        const std::string name = item.name;
        connect(a, &QAction::triggered, this, [this, chosen, name] { Q_EMIT(this->*chosen)(name); });
        if (name == separatorAfter)
            menu->addSeparator();
    }
}

// The object name is what Action() looks up; the caption alone could not be used to find the item.
QAction* TrayMenu::Add(QMenu* menu, const char* name, const char* caption, bool checkable) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

// The order of the Add and addMenu calls is the order the items appear on screen.
TrayMenu::TrayMenu() : m_menu(std::make_unique<QMenu>()) {
    QMenu* m = m_menu.get();
    m->setObjectName(QStringLiteral("PMenuTray"));

    pChange = Add(m, "pChange", kChangeCaption);
    // Qt shows the default action as the menu's default; bold is set by hand to match.
    m->setDefaultAction(pChange);
    QFont bold = pChange->font();
    bold.setBold(true);
    pChange->setFont(bold);
    actHistoryNext = Add(m, "actHistoryNext", "Next wallpaper");
    actHistoryNext->setEnabled(false);
    actHistoryPrev = Add(m, "actHistoryPrev", "Previous wallpaper");
    m_history = m->addMenu(QStringLiteral("History"));
    m_history->setObjectName(QStringLiteral("pHistory"));
    m_historyGroup = RadioGroup(m_history);
    m_favorites = m->addMenu(QStringLiteral("Favorites"));
    m_favorites->setObjectName(QStringLiteral("pFavorites"));
    // The Favorites submenu starts hidden, and this constructor never shows it.
    m_favorites->menuAction()->setVisible(false);
    m_favoritesGroup = RadioGroup(m_favorites);
    m->addSeparator();

    pHideIcons = Add(m, "pHideIcons", "Hide desktop icons", true);
    pResolution = m->addMenu(QStringLiteral("Set desktop resolution"));
    pResolution->setObjectName(QStringLiteral("pResolution"));
    m_resolutionGroup = RadioGroup(pResolution);
    // No mode is marked until one is known to be in effect.
    m_resolutionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    Showdesktoppropertiesdialog1 = Add(m, "Showdesktoppropertiesdialog1", "Show desktop properties dialog...");
    actCopyCurrWallpaperPath = Add(m, "actCopyCurrWallpaperPath", "Copy current wallpaper image path to clipboard");
    m->addSeparator();
    actShow = Add(m, "actShow", kShowCaption);
    m->addSeparator();

    QMenu* interval = m->addMenu(QStringLiteral("Change interval"));
    interval->setObjectName(QStringLiteral("pChangeInterval"));
    AddChoices(interval, kIntervalItems, &TrayMenu::intervalChosen, "pEveryWeek");

    QMenu* style = m->addMenu(QStringLiteral("Wallpaper style"));
    style->setObjectName(QStringLiteral("pWallpaperStyle"));
    AddChoices(style, kStyleItems, &TrayMenu::styleChosen);

    QMenu* how = m->addMenu(QStringLiteral("How to change"));
    how->setObjectName(QStringLiteral("pHowToChange"));
    QActionGroup* hows = RadioGroup(how);
    pRandom = Add(how, "pRandom", "Random", true);
    hows->addAction(pRandom);
    pOneByOne = Add(how, "pOneByOne", "One by one", true);
    hows->addAction(pOneByOne);

    QMenu* options = m->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("pOptions"));
    pActive = Add(options, "pActive", "Active", true);
    pLoadAtWindowsStartup = Add(options, "pLoadAtWindowsStartup", "Load at windows startup", true);
    pCloseProgram = Add(options, "pCloseProgram",
                        "Exit after change (only if Every startup, Every day or Every week selected)", true);
    options->addSeparator();
    AddChoices(options, kMonitorItems, &TrayMenu::monitorModeChosen);
    m->addSeparator();

    pPlugins = m->addMenu(QStringLiteral("Plugins"));
    pPlugins->setObjectName(QStringLiteral("pPlugins"));
    pPlugConfig = Add(pPlugins, "pPlugConfig", "Configure plugins...");
    pPlugins->addSeparator();
    pFilters = m->addMenu(QStringLiteral("Filters"));
    pFilters->setObjectName(QStringLiteral("pFilters"));
    pFiltersConfig = Add(pFilters, "pFiltersConfig", "Configure filters...");
    pFilters->addSeparator();
    m->addSeparator();

    pAbout = Add(m, "pAbout", "About");
    QMenu* products = m->addMenu(QStringLiteral("Products"));
    products->setObjectName(QStringLiteral("pProducts"));
    pProductHome = Add(products, "pProductHome", "Muralo home page");
    pProductSource = Add(products, "pProductSource", "Muralo source code");
    Sendcomments1 = Add(m, "Sendcomments1", "Send comments");
    pHelp = Add(m, "pHelp", "Help");
    m->addSeparator();
    pExit = Add(m, "pExit", "Exit");

    // Filling History with nothing at start-up puts the disabled "No history items" placeholder in
    // place.
    SetHistoryItems({});
}

TrayMenu::~TrayMenu() = default;

// findChild searches the whole tree, so items inside submenus are found too. Pointer items get no
// object name, so they are never found this way.
QAction* TrayMenu::Action(const QString& name) const {
    return m_menu->findChild<QAction*>(name);
}

void TrayMenu::ShowTrayClicks(bool trayShown) {
    pChange->setText(QString::fromUtf8(trayShown ? kChangeCaption : "Change wallpaper"));
    actShow->setText(QString::fromUtf8(trayShown ? kShowCaption : "Open..."));
}

QMenu* TrayMenu::Submenu(const QString& name) const {
    return m_menu->findChild<QMenu*>(name);
}

// A stored value missing from its table falls back to the default item. Example: an unknown
// ChangeInterval checks "pEveryStartup". Checking one item of an exclusive group unchecks the
// rest. Names with no item are skipped, because Action returns null for them.
void TrayMenu::ShowOptions(const Options& o) {
    auto check = [this](const std::string& name, bool on) {
        if (QAction* a = Action(Text(name)))
            a->setChecked(on);
    };
    check(FindIntervalItem(o.ChangeInterval) ? o.ChangeInterval : "pEveryStartup", true);
    check(FindStyleItem(o.WallpaperStyle) ? o.WallpaperStyle : "pAuto", true);
    check(o.Random ? "pRandom" : "pOneByOne", true);
    check(FindMonitorItem(o.MonitorMode) ? o.MonitorMode : "pSameOnEveryMonitor", true);
    check("pActive", o.Active);
    check("pLoadAtWindowsStartup", o.LoadAtStartup);
    check("pCloseProgram", o.CloseAfterChange);
    // The item reads "Hide", so it is checked when the icons are not visible.
    check("pHideIcons", !o.DeskIconsVisible);
}

// clear() deletes the actions the menu owns, and deleted actions leave their group on their own,
// so the group holds only the new items.
void TrayMenu::FillPointerItems(QMenu* menu, QActionGroup* group, const std::vector<HistoryMenuItem>& items,
                                const std::function<void(const THistoryData&)>& clicked) {
    menu->clear(); // the items and what they carry go with them
    for (const HistoryMenuItem& item : items) {
        auto* a = new TPointerMenuItem(menu);
        // '&' would mark a mnemonic and vanish from the caption.
        a->setText(QString::fromStdString(item.Caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setCheckable(true);
        a->setChecked(item.Checked);
        a->ItemData = item.Data;
        group->addAction(a);
        menu->addAction(a);
        // The data is copied into the lambda, so a click reports the value the item was built
        // with.
        const THistoryData data = item.Data;
        connect(a, &QAction::triggered, this, [data, clicked] { clicked(data); });
    }
}

// The placeholder is a plain QAction outside the group, so later checks pass it over because it is
// not a TPointerMenuItem.
void TrayMenu::SetHistoryItems(const std::vector<HistoryMenuItem>& items) {
    FillPointerItems(m_history, m_historyGroup, items, [this](const THistoryData& d) { Q_EMIT historyItemClicked(d); });
    if (items.empty())
        m_history->addAction(QStringLiteral("No history items"))->setEnabled(false);
}

void TrayMenu::SetFavoriteItems(const std::vector<HistoryMenuItem>& items) {
    FillPointerItems(m_favorites, m_favoritesGroup, items,
                     [this](const THistoryData& d) { Q_EMIT favoriteClicked(d); });
}

// Each mode becomes both the caption and the Path. A click reports only the Path, and every item
// starts unchecked.
void TrayMenu::SetResolutionItems(const std::vector<std::string>& modes) {
    std::vector<HistoryMenuItem> items;
    for (const std::string& mode : modes)
        items.push_back(HistoryMenuItem{mode, THistoryData{mode, 0}, false});
    FillPointerItems(pResolution, m_resolutionGroup, items,
                     [this](const THistoryData& d) { Q_EMIT resolutionClicked(d.Path); });
}

// The pointer form of any_cast returns null when ItemData holds another type, so such items are
// left alone. Because the group is ExclusiveOptional, a mode matching nothing leaves every item
// unmarked.
void TrayMenu::ShowResolution(const std::string& inEffect) {
    for (QAction* a : pResolution->actions())
        if (auto* item = qobject_cast<TPointerMenuItem*>(a))
            if (const auto* data = std::any_cast<THistoryData>(&item->ItemData))
                item->setChecked(data->Path == inEffect);
}

// Only the Path is compared, so the match must be exact; any other difference leaves that favorite
// unchecked.
void TrayMenu::FavoritesChecks(const std::string& current) {
    Trace("FavoritesChecks");
    for (QAction* a : m_favorites->actions())
        if (auto* item = qobject_cast<TPointerMenuItem*>(a))
            if (const auto* data = std::any_cast<THistoryData>(&item->ItemData))
                item->setChecked(data->Path == current);
}

// The cast check keeps the "No history items" placeholder from being treated as a wallpaper.
void TrayMenu::CheckFirstHistoryItem() {
    const QList<QAction*> items = m_history->actions();
    if (!items.isEmpty() && qobject_cast<TPointerMenuItem*>(items.front()))
        items.front()->setChecked(true);
}

} // namespace muralo
