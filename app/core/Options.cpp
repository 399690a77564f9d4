#include "app/core/Options.h"

namespace muralo {

const IntervalItem* FindIntervalItem(std::string_view name) {
    for (const IntervalItem& item : kIntervalItems)
        if (name == item.name)
            return &item;
    return nullptr;
}

const StyleItem* FindStyleItem(std::string_view name) {
    for (const StyleItem& item : kStyleItems)
        if (name == item.name)
            return &item;
    return nullptr;
}

std::int32_t Options::IntervalSeconds() const {
    const IntervalItem* item = FindIntervalItem(ChangeInterval);
    return item ? item->seconds : -1;
}

bool Options::StartupChoice() const {
    return ChangeInterval == "pEveryStartup" || ChangeInterval == "pEveryDay" || ChangeInterval == "pEvery3days" ||
           ChangeInterval == "pEveryWeek";
}

} // namespace muralo
