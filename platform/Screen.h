#pragma once

#include <QRect>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

namespace muralo::platform {

// One monitor as the desktop lays them out. Geometry and work area are in physical pixels, in the
// desktop's coordinates (the X root window's; on Wayland, each output's logical position scaled by
// its own scale factor).
struct Monitor {
    std::string connector; // "eDP-1", "HDMI-A-1"; empty where the session does not say
    std::string make;      // from the EDID (or the compositor) where available, else empty
    std::string model;
    std::string serial;
    QRect geometry;
    QRect workArea; // the monitor minus panels, inside geometry
    bool primary = false;
    // Another monitor of the layout has the same make, model and serial (two of one model without a
    // serial, every headless output): only the connector tells them apart.
    bool twin = false;

    // What muralo.ini remembers a monitor by: the EDID's make, model and serial, so a setting follows
    // the monitor when it is plugged into another port and survives renumbering; the connector where
    // the monitor has no EDID, and after the EDID for a twin.
    std::string Id() const;
};

// Marks the twins among the monitors of one layout; the others keep the ids they had.
void MarkTwins(std::vector<Monitor>& monitors);

class Screen {
public:
    virtual ~Screen() = default;
    virtual QSize Size() = 0;     // the whole desktop in physical pixels; empty when there is no screen
    virtual QRect WorkArea() = 0; // the desktop minus panels
    // Every monitor, the primary one first; the default is one monitor covering Size().
    virtual std::vector<Monitor> Monitors();
};

// The X root window for "x11", Qt's screens for every other backend.
std::unique_ptr<Screen> CreateScreen(const std::string& backend);

} // namespace muralo::platform
