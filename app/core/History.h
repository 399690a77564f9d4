#pragma once

#include "app/core/Settings.h"

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

namespace muralo {

class Settings;
class WallpaperApplier;

// What an item of the "History", "Favorites" and resolution submenus stands for.
struct THistoryData {
    std::string Path;
    std::int32_t Depth = 0; // steps back from the newest entry; history items only
};

// One item of a dynamic submenu as the menu shows it.
struct HistoryMenuItem {
    std::string Caption;
    THistoryData Data;
    bool Checked = false;
};

// The wallpapers set so far, kept in the "Recent wallpapers" section of muralo.ini, the position
// the history commands stepped to, and the favorites read from "favorites.lst".
class History : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSection = "Recent wallpapers";
    static constexpr std::size_t kMaxEntries = keys::kMaxHistoryEntries;

    History(Settings& settings, WallpaperApplier& applier, std::string installPath);

    void AddHistoryItem(const std::string& path);
    // Leaves `path` as it is when the history is empty.
    void GetHistoryPath(std::int32_t depth, std::string& path) const;
    // The "History" submenu, newest first; remembered as the submenu last built.
    std::vector<HistoryMenuItem> FillHistoryPopupList();
    void UpdateHistoryActions();
    bool NextEnabled() const { return m_nextEnabled; }
    bool PrevEnabled() const { return m_prevEnabled; }
    std::int32_t HistoryIndex() const { return m_historyIndex; }

    void actHistoryNextExecute();
    void actHistoryPrevExecute();
    void HistoryItemClick(const THistoryData& item);

    // The "Favorites" submenu; empty when "favorites.lst" holds no entry (the submenu then keeps what it had).
    std::vector<HistoryMenuItem> FillFavoritesPopupList() const;
    void FavoritesItemClick(const THistoryData& item);

    // SetWallpaper's part: what it set is added when asked for, and the position goes back to the newest.
    void OnWallpaperSet(const std::string& path, bool addToHistory);

Q_SIGNALS:
    // The enabled state of "Next wallpaper" and "Previous wallpaper" may have changed.
    void actionsChanged();
    // An entry was added: the submenu is out of date and its first item is the current one.
    void historyAdded();

private:
    std::vector<std::string> Entries() const;
    void SetFromHistory(const std::string& path, bool addToHistory);

    Settings& m_settings;
    WallpaperApplier& m_applier;
    std::string m_installPath;
    std::int32_t m_historyIndex = 0;
    std::size_t m_shownItems = 0; // items of the submenu as last built
    bool m_nextEnabled = false;
    bool m_prevEnabled = true;
};

} // namespace muralo
