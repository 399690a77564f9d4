/*
 * Looks up items of the constant option tables by their stored name, and answers questions about
 * the chosen interval.
 */
#include "app/core/Options.h"

#include <cstddef>

namespace muralo {

namespace {

// A linear, case-sensitive search; an unknown name gives nullptr.
template <class Item, std::size_t N> const Item* FindByName(const Item (&items)[N], std::string_view name) {
    for (const Item& item : items)
        if (name == item.name)
            return &item;
    return nullptr;
}

} // namespace

const IntervalItem* FindIntervalItem(std::string_view name) {
    return FindByName(kIntervalItems, name);
}

const StyleItem* FindStyleItem(std::string_view name) {
    return FindByName(kStyleItems, name);
}

const MonitorItem* FindMonitorItem(std::string_view name) {
    return FindByName(kMonitorItems, name);
}

// -1 both for "pEveryStartup" and for a name that is in no table.
std::int32_t Options::IntervalSeconds() const {
    const IntervalItem* item = FindIntervalItem(ChangeInterval);
    return item ? item->seconds : -1;
}

bool Options::StartupChoice() const {
    return ChangeInterval == "pEveryStartup" || ChangeInterval == "pEveryDay" || ChangeInterval == "pEvery3days" ||
           ChangeInterval == "pEveryWeek";
}

} // namespace muralo
