#pragma once

#include "imaging/Style.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace muralo {

// One item of the "Change interval" radio group: its name is what muralo.ini stores.
struct IntervalItem {
    const char* name;
    const char* caption;
    std::int32_t seconds; // -1: no periodic change
};

inline constexpr IntervalItem kIntervalItems[] = {
    {"pEveryStartup", "Every startup", -1},        {"pEveryDay", "Every day", 86400},
    {"pEvery3days", "Every 3 days", 259200},       {"pEveryWeek", "Every week", 604800},
    {"pEvery5Sec", "Every 5 seconds", 5},          {"pEvery1minute", "Every 1 minute", 60},
    {"pEvery5minutes", "Every 5 minutes", 300},    {"pEvery15minutes", "Every 15 minutes", 900},
    {"pEvery30minutes", "Every 30 minutes", 1800}, {"pEveryHour", "Every hour", 3600},
    {"pEvery3hours", "Every 3 hours", 10800},      {"pEvery6Hours", "Every 6 hours", 21600},
};

struct StyleItem {
    const char* name;
    const char* caption;
    TWallpaperStyle style;
};

inline constexpr StyleItem kStyleItems[] = {
    {"pStretch", "Stretch", wsStretch},
    {"pCenter", "Center", wsCenter},
    {"pTile", "Tile", wsTile},
    {"pAuto", "Auto", wsAuto},
};

// How a desktop of several monitors is dressed: one item of the radio group in "Options".
struct MonitorItem {
    const char* name;
    const char* caption;
};

inline constexpr MonitorItem kMonitorItems[] = {
    {"pSameOnEveryMonitor", "Same picture on every monitor"},
    {"pOnePerMonitor", "A different picture on each monitor (history follows the primary monitor)"},
    {"pAcrossMonitors", "One picture across all monitors"},
};

const IntervalItem* FindIntervalItem(std::string_view name);
const MonitorItem* FindMonitorItem(std::string_view name);
const StyleItem* FindStyleItem(std::string_view name);

// The choices the tray menu shows as checked items; the menus display this model and
// the settings file stores it by item name.
struct Options {
    std::string ChangeInterval = "pEveryStartup";
    std::string WallpaperStyle = "pAuto";
    std::string MonitorMode = "pSameOnEveryMonitor";
    bool Active = true;
    bool LoadAtStartup = true;
    bool CloseAfterChange = false;
    bool Random = true;
    bool DeskIconsVisible = true;
    std::string FileListViewPrev = "Thumbs";

    bool Maximized = false;
    std::int32_t FormWidth = 795;
    std::int32_t FormHeight = 390;
    std::int32_t FormLeft = 0;
    std::int32_t FormTop = 0;
    std::int32_t PanShellLeftWidth = 557;
    std::int32_t PanTreeWidth = 200;
    std::int32_t treeposX = 0;
    std::int32_t treeposY = 0;

    std::int32_t IntervalSeconds() const;
    // One of the choices that make the start-up test a day count (or every start).
    bool StartupChoice() const;
};

} // namespace muralo
