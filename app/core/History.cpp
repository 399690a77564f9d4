/*
 * Keeps the wallpapers set so far as a numbered section of the settings file, capped at
 * kMaxEntries, and lets the menu step back and forth through them. Every reader goes through
 * Entries(), so a section edited by hand is trimmed the same way everywhere, and AddHistoryItem
 * writes the whole list back. m_historyIndex counts steps back from the newest entry and is
 * bounded by m_shownItems, the size of the submenu last built; UpdateHistoryActions derives the
 * Next and Previous states from both. OnWallpaperSet, wired to the applier's wallpaperSet signal,
 * adds entries and resets the position to the newest.
 */
#include "app/core/History.h"

#include "app/core/Settings.h"
#include "app/core/WallpaperApplier.h"
#include "app/sources/WallpaperStorage.h"
#include "log/Trace.h"

#include <QFile>
#include <algorithm>

namespace muralo {

History::History(Settings& settings, WallpaperApplier& applier, std::string installPath)
    : m_settings(settings), m_applier(applier), m_installPath(std::move(installPath)) {}

std::vector<std::string> History::Entries() const {
    // Whatever the keys are called: a section edited by hand is read in the order it stands in, and only its
    // newest entries, as many as the section holds.
    std::vector<std::string> entries = m_settings.Ini().ReadSectionValues(kSection);
    // Keeps the tail: with kMaxEntries + 3 entries read, the first three, the oldest, are erased.
    if (entries.size() > kMaxEntries)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kMaxEntries));
    return entries;
}

void History::AddHistoryItem(const std::string& path) {
    Trace("AddHistoryItem->");
    std::vector<std::string> entries = Entries();
    // The oldest go; a section made longer by hand is cut back to the depth, or every change would read and
    // write all of it.
    if (entries.size() >= kMaxEntries)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kMaxEntries - 1));
    // The cut above leaves at most kMaxEntries - 1 entries, so after this push the section holds
    // at most kMaxEntries.
    entries.push_back(path);
    m_settings.Ini().WriteNumberedSection(kSection, entries);
    Trace("Add history item-<");
}

void History::GetHistoryPath(std::int32_t depth, std::string& path) const {
    Trace("GetHistoryPath->");
    Trace("Depth:" + std::to_string(depth));
    const std::vector<std::string> entries = Entries();
    if (entries.empty())
        return;
    const std::int64_t last = static_cast<std::int64_t>(entries.size()) - 1;
    // Depth counts back from the newest: with 5 entries, last is 4, depth 1 gives index 3, depth 7
    // clamps to 0 (the oldest) and a negative depth clamps to 4.
    const std::int64_t index = std::clamp<std::int64_t>(last - depth, 0, last);
    path = entries[static_cast<std::size_t>(index)];
    Trace("GetHistoryPath-<");
}

std::vector<HistoryMenuItem> History::FillHistoryPopupList() {
    Trace("FillHistoryPopupList->");
    const std::vector<std::string> entries = Entries();
    const std::int64_t n = static_cast<std::int64_t>(entries.size());
    const std::int64_t depth = m_settings.MaxHistoryDepth();
    std::vector<HistoryMenuItem> items;
    // Walks from the newest down, at most MaxHistoryDepth items: with n = 10 and depth 3, i runs
    // 9, 8, 7, giving captions "1.", "2.", "3." and Depth 0, 1, 2. A depth of zero or less builds
    // no item.
    for (std::int64_t i = n - 1; i >= 0 && i > n - depth - 1; --i) {
        HistoryMenuItem item;
        item.Caption = std::to_string(n - i) + ". " + entries[static_cast<std::size_t>(i)];
        item.Data.Path = entries[static_cast<std::size_t>(i)];
        item.Data.Depth = static_cast<std::int32_t>(n - 1 - i);
        item.Checked = item.Data.Depth == m_historyIndex;
        items.push_back(std::move(item));
    }
    // This count bounds how far Previous may step, so it follows the submenu as built, not the
    // section's length.
    m_shownItems = items.size();
    UpdateHistoryActions();
    return items;
}

void History::UpdateHistoryActions() {
    m_nextEnabled = m_historyIndex > 0;
    // With 3 items shown and the index at 2, Previous is off; at index 0, Next is off.
    m_prevEnabled = static_cast<std::int64_t>(m_historyIndex) < static_cast<std::int64_t>(m_shownItems) - 1;
    Q_EMIT actionsChanged();
}

void History::SetFromHistory(const std::string& path, bool addToHistory) {
    m_applier.SetWallpaper(path, m_applier.GetSettedStyle(), addToHistory, WallpaperApplier::OtherMonitors::Keep,
                           [](const WallpaperApplier::Outcome& outcome) {
                               // Only a picture that was not shown and has an error is traced.
                               if (outcome.shown || outcome.error.empty())
                                   return;
                               Trace("Image file has unknown format");
                               Trace(outcome.error, 1);
                           });
}

void History::HistoryItemClick(const THistoryData& item) {
    m_historyIndex = item.Depth;
    // Stepping through the history shows an old entry without adding it again.
    SetFromHistory(item.Path, false);
    UpdateHistoryActions();
}

void History::actHistoryNextExecute() {
    if (m_historyIndex <= 0)
        return;
    --m_historyIndex;
    std::string path;
    GetHistoryPath(m_historyIndex, path);
    SetFromHistory(path, false);
    UpdateHistoryActions();
}

void History::actHistoryPrevExecute() {
    // At the bound the index stays put, and the picture at the current position is set once more.
    if (static_cast<std::int64_t>(m_historyIndex) < static_cast<std::int64_t>(m_shownItems) - 1)
        ++m_historyIndex;
    std::string path;
    GetHistoryPath(m_historyIndex, path);
    // An empty history has nothing to set.
    if (!path.empty())
        SetFromHistory(path, false);
    UpdateHistoryActions();
}

std::vector<HistoryMenuItem> History::FillFavoritesPopupList() const {
    Trace("FillFavoritesPopupList->");
    TWallpaperStorage favorites;
    try {
        // A missing or unreadable file gives an empty submenu rather than an error.
        favorites.LoadFromFile(QFile::decodeName(QByteArray::fromStdString(m_installPath + "favorites.lst")), false);
    } catch (const std::exception& e) {
        Trace(std::string("Favorites not read: ") + e.what());
        return {};
    }
    std::vector<HistoryMenuItem> items;
    for (const TWallpaper& w : favorites.Items()) {
        HistoryMenuItem item;
        item.Data.Path = w.Path.toStdString();
        item.Caption = std::to_string(items.size() + 1) + ". " + item.Data.Path;
        items.push_back(std::move(item));
    }
    return items;
}

void History::FavoritesItemClick(const THistoryData& item) {
    // A favorite is added to the history, which through OnWallpaperSet also moves the position
    // back to the newest.
    SetFromHistory(item.Path, true);
}

void History::OnWallpaperSet(const std::string& path, bool addToHistory) {
    if (!addToHistory)
        return;
    // Kept with a blank for its line break, the entry would name another file, most likely none.
    if (TIniFile::HoldsLineBreak(path)) {
        Trace("Not kept in the history: the name of " + path + " holds a line break, which muralo.ini cannot hold");
        return;
    }
    try {
        AddHistoryItem(path);
    } catch (const std::exception& e) {
        // The wallpaper is shown; only its record is lost.
        Trace(std::string("History not saved: ") + e.what());
    }
    // The position resets even when saving the entry failed, since the wallpaper is shown.
    m_historyIndex = 0;
    UpdateHistoryActions();
    Q_EMIT historyAdded();
}

} // namespace muralo
