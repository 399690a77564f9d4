/*
 * Drives ClickClassifier with a 400 ms interval through scripted tray presses on both the XEmbed
 * and StatusNotifier protocols, and checks how many presses count as a change and how the pending
 * delay ends. Play acts as the caller would: it counts a delay once while it runs, calls
 * EndSequence after every change, and asks DelayElapsed only for a delay still running when the
 * presses run out. The second test checks that a sequence started after a double click behaves
 * like a fresh single click.
 */
#include "app/shell/ClickClassifier.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace muralo {
namespace {

// One press and the millisecond time it arrives; within each case the times only rise.
struct Step {
    TrayPress press;
    int atMs;
};

// What a sequence of presses ends in: how many changes ran, and what the delay then did.
struct Result {
    int changes = 0;
    int delaysStarted = 0;
    // Sum of the Outcome's stopExit flag, one per press that reports it.
    int exitStops = 0;
    std::string end; // "window", "ChngDblClk" or "" when the delay never ran
};

// A fresh classifier per call, so no case sees another's state.
Result Play(TrayProtocol protocol, const std::vector<Step>& steps) {
    ClickClassifier clicks(protocol, 400);
    Result r;
    bool delayRunning = false;
    for (const Step& s : steps) {
        const ClickClassifier::Outcome out = clicks.Press(s.press, s.atMs);
        r.exitStops += out.stopExit;
        // A startDelay while the delay already runs is not counted again, as a running timer would
        // not be restarted.
        if (out.startDelay && !delayRunning) {
            delayRunning = true;
            ++r.delaysStarted;
        }
        if (out.change) {
            ++r.changes;
            clicks.EndSequence(); // pChangeClick stops the delay and starts a new sequence
            delayRunning = false;
        }
    }
    // Two XEmbed Triggers at 0 and 450 leave the delay running with no change; DelayElapsed is
    // then false, so the case ends in "ChngDblClk".
    if (delayRunning)
        r.end = clicks.DelayElapsed() ? "window" : "ChngDblClk";
    return r;
}

TEST(ClickClassifier, SequencesOnBothProtocols) {
    using P = TrayPress;
    struct Case {
        const char* name;
        TrayProtocol protocol;
        std::vector<Step> steps;
        int changes;
        std::string end;
    };
    const TrayProtocol x = TrayProtocol::XEmbed, sni = TrayProtocol::StatusNotifier;
    // The interval is inclusive: a second SNI Trigger at 400 is a change, at 401 it is not. After
    // a change at 150, a third activation at 550 (150 + 400) is still absorbed, while one at 551
    // starts a new single click that ends in "window".
    const std::vector<Case> cases = {
        {"XEmbed single click", x, {{P::Trigger, 0}}, 0, "window"},
        {"XEmbed double click", x, {{P::Trigger, 0}, {P::DoubleClick, 150}}, 1, ""},
        {"XEmbed two slow presses", x, {{P::Trigger, 0}, {P::Trigger, 450}}, 0, "ChngDblClk"},
        {"XEmbed right click", x, {{P::Context, 0}}, 0, ""},
        {"XEmbed middle click", x, {{P::Middle, 0}}, 0, ""},
        {"SNI single activation", sni, {{P::Trigger, 0}}, 0, "window"},
        {"SNI double click", sni, {{P::Trigger, 0}, {P::Trigger, 200}}, 1, ""},
        {"SNI at the interval's edge", sni, {{P::Trigger, 0}, {P::Trigger, 400}}, 1, ""},
        {"SNI two slow activations", sni, {{P::Trigger, 0}, {P::Trigger, 401}}, 0, "ChngDblClk"},
        // waybar: two activations and GTK's double-click event for one double click.
        {"SNI double click as three activations", sni, {{P::Trigger, 0}, {P::Trigger, 150}, {P::Trigger, 300}}, 1, ""},
        {"SNI third activation at the interval's edge",
         sni,
         {{P::Trigger, 0}, {P::Trigger, 150}, {P::Trigger, 550}},
         1,
         ""},
        {"SNI a click after the interval is a new single click",
         sni,
         {{P::Trigger, 0}, {P::Trigger, 150}, {P::Trigger, 551}},
         1,
         "window"},
        {"SNI two double clicks of three activations",
         sni,
         {{P::Trigger, 0},
          {P::Trigger, 150},
          {P::Trigger, 300},
          {P::Trigger, 1000},
          {P::Trigger, 1150},
          {P::Trigger, 1300}},
         2,
         ""},
        {"XEmbed double click and a third press",
         x,
         {{P::Trigger, 0}, {P::DoubleClick, 150}, {P::Trigger, 300}},
         1,
         ""},
        {"SNI context menu", sni, {{P::Context, 0}}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Play(c.protocol, c.steps);
        EXPECT_EQ(r.changes, c.changes);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.exitStops, static_cast<int>(c.steps.size())); // every press cancels a pending exit
    }
}

// After a change and EndSequence, a press 2000 ms later must start the delay, find it elapsed and
// leave Count at 0.
TEST(ClickClassifier, TheClickAfterADoubleClickOpensTheWindowAgain) {
    for (TrayProtocol protocol : {TrayProtocol::XEmbed, TrayProtocol::StatusNotifier}) {
        ClickClassifier clicks(protocol, 400);
        clicks.Press(TrayPress::Trigger, 0);
        // XEmbed reports the second press of a double click as DoubleClick, StatusNotifier as a
        // second Trigger.
        const bool second = protocol == TrayProtocol::XEmbed ? clicks.Press(TrayPress::DoubleClick, 100).change
                                                             : clicks.Press(TrayPress::Trigger, 100).change;
        ASSERT_TRUE(second);
        clicks.EndSequence();
        EXPECT_TRUE(clicks.Press(TrayPress::Trigger, 2000).startDelay);
        EXPECT_TRUE(clicks.DelayElapsed());
        EXPECT_EQ(clicks.Count(), 0);
    }
}

} // namespace
} // namespace muralo
