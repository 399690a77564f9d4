#pragma once

#include "app/core/History.h"
#include "app/core/Options.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QObject>
#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace muralo {

// A menu item that carries what it stands for: a THistoryData for history, favorites and screen modes,
// the module object for plug-ins and filters.
class TPointerMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TPointerMenuItem(QMenu* owner);
    std::any ItemData;
};

// Frees the items of menu from the last down to index first, then appends one TPointerMenuItem per caption,
// carrying its datum; the caller connects them.
std::vector<TPointerMenuItem*> RebuildItems(QMenu& menu, int first,
                                            const std::vector<std::pair<QString, std::any>>& items);

// The tray menu PMenuTray: fixed items under their component names, the option items showing the options
// model, and the dynamic submenus. It only shows and reports; the composition root wires the items to the
// program.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    TrayMenu();
    ~TrayMenu() override;

    QMenu* PMenuTray() { return m_menu.get(); }
    // The item of that component name ("pChange", "pHideIcons", "actHistoryNext", ...); null for an unknown name.
    // For tests and menus exported by name; the program uses the typed items below.
    QAction* Action(const QString& name) const;
    QMenu* Submenu(const QString& name) const;

    // The fixed items, each under its component name (also its object name).
    QAction* pChange = nullptr;
    QAction* actHistoryNext = nullptr;
    QAction* actHistoryPrev = nullptr;
    QAction* pHideIcons = nullptr;
    QMenu* pResolution = nullptr;
    QAction* Showdesktoppropertiesdialog1 = nullptr;
    QAction* actCopyCurrWallpaperPath = nullptr;
    QAction* actShow = nullptr;
    QAction* pRandom = nullptr;
    QAction* pOneByOne = nullptr;
    QAction* pActive = nullptr;
    QAction* pLoadAtWindowsStartup = nullptr;
    QAction* pCloseProgram = nullptr;
    QMenu* pPlugins = nullptr;
    QAction* pPlugConfig = nullptr;
    QMenu* pFilters = nullptr;
    QAction* pFiltersConfig = nullptr;
    QAction* pAbout = nullptr;
    QAction* pProductHome = nullptr;
    QAction* pProductSource = nullptr;
    QAction* Sendcomments1 = nullptr;
    QAction* pHelp = nullptr;
    QAction* pExit = nullptr;

    // The captions of "Change wallpaper" and "Open..." name the icon's clicks only while there is an icon to
    // click; without a notification area the menu is the window's.
    void ShowTrayClicks(bool trayShown);

    // The check marks of the interval, style, how-to-change and option items.
    void ShowOptions(const Options& options);

    // Rebuilds a submenu of pointer items; an empty history shows one disabled "No history items".
    void SetHistoryItems(const std::vector<HistoryMenuItem>& items);
    void SetFavoriteItems(const std::vector<HistoryMenuItem>& items);
    void SetResolutionItems(const std::vector<std::string>& modes);
    // After a click on a mode: only the mode in effect is marked, none when it is not known.
    void ShowResolution(const std::string& inEffect);
    // FavoritesChecks: the favorite equal to `current` (exactly) is checked, no other.
    void FavoritesChecks(const std::string& current);
    // The first item of "History" is the wallpaper just set.
    void CheckFirstHistoryItem();

Q_SIGNALS:
    // A choice of the "Change interval" or "Wallpaper style" group, by item name.
    void intervalChosen(const std::string& name);
    void styleChosen(const std::string& name);
    // A choice of how several monitors are dressed, by item name (kMonitorItems).
    void monitorModeChosen(const std::string& name);
    void historyItemClicked(const THistoryData& item);
    void favoriteClicked(const THistoryData& item);
    void resolutionClicked(const std::string& mode);

private:
    QAction* Add(QMenu* menu, const char* name, const char* caption, bool checkable = false);
    // A radio group of a table's items; choosing one emits `chosen` with its name. A separator follows
    // the item named `separatorAfter`.
    template <class Item, std::size_t N>
    void AddChoices(QMenu* menu, const Item (&items)[N], void (TrayMenu::*chosen)(const std::string&),
                    std::string_view separatorAfter = {});
    void FillPointerItems(QMenu* menu, QActionGroup* group, const std::vector<HistoryMenuItem>& items,
                          const std::function<void(const THistoryData&)>& clicked);

    std::unique_ptr<QMenu> m_menu;
    QMenu* m_history = nullptr;
    QMenu* m_favorites = nullptr;
    QActionGroup* m_historyGroup = nullptr;
    QActionGroup* m_favoritesGroup = nullptr;
    QActionGroup* m_resolutionGroup = nullptr;
};

} // namespace muralo
