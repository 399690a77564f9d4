#pragma once

#include <cstdint>
#include <optional>

namespace muralo {

// How the notification area reaches the program: Qt speaks StatusNotifierItem over D-Bus when a
// watcher runs, else the XEmbed tray of X11.
enum class TrayProtocol { XEmbed, StatusNotifier };

// What the tray icon reported; one per press as Qt delivers them.
enum class TrayPress { Trigger, DoubleClick, Context, Middle };

// The tray icon's click sequence: a single left click opens the browser window once the delay has
// passed, a double click changes the wallpaper, and every press cancels a pending exit. Time is given,
// so the rules are tested without a clock.
//
// A StatusNotifierItem host never reports a double click: each click arrives as one activation. There two
// activations within the desktop's double-click interval count as a double click; counted as two
// separate presses they would only end in "ChngDblClk", and changing by double click would be impossible.
// Some hosts (waybar) also pass on their toolkit's double-click event as a third activation: a press within
// the interval of a double click's last one still belongs to that double click and does nothing more.
class ClickClassifier {
public:
    ClickClassifier(TrayProtocol protocol, int doubleClickMs) : m_protocol(protocol), m_doubleClickMs(doubleClickMs) {}

    struct Outcome {
        bool stopExit = true;    // every press stops timExit
        bool startDelay = false; // the first press of a sequence starts TimDelay
        bool change = false;     // a double click: the default item "Change wallpaper" runs
    };
    // TIconMouseDown, and the double click that the icon turns into a click of the default item.
    Outcome Press(TrayPress press, std::int64_t nowMs);
    // TimDelayTimer: true when the sequence was a single click (open the window); false for "ChngDblClk".
    bool DelayElapsed();
    // A change from the menu ends the sequence: the next click counts afresh.
    void EndSequence() { m_count = 0; }

    int Count() const { return m_count; }
    TrayProtocol Protocol() const { return m_protocol; }

private:
    TrayProtocol m_protocol;
    int m_doubleClickMs;
    std::int32_t m_count = 0;
    std::int64_t m_firstPressMs = 0;
    // The last press of a double click that changed; survives EndSequence.
    std::optional<std::int64_t> m_doubleClickEndMs;
};

} // namespace muralo
