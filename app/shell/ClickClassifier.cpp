/*
 * Turns tray presses into actions by counting the presses of a sequence and remembering when the
 * last double click ended.
 */
#include "app/shell/ClickClassifier.h"

#include "log/Trace.h"

#include <utility>

namespace muralo {

ClickClassifier::Outcome ClickClassifier::Press(TrayPress press, std::int64_t nowMs) {
    Outcome out;
    // Taken and cleared on every press, so only the press right after a double click can be
    // absorbed into it.
    const std::optional<std::int64_t> doubleClickEnd = std::exchange(m_doubleClickEndMs, std::nullopt);
    switch (press) {
    case TrayPress::Trigger:
        if (doubleClickEnd && nowMs - *doubleClickEnd <= m_doubleClickMs) {
            Trace("TIconMouseDown: part of the double click");
            break;
        }
        // With 400 ms: a press at 0 starts the delay, one at 300 changes, and one at 500 falls
        // within 400 of 300 and is dropped.
        if (m_protocol == TrayProtocol::StatusNotifier && m_count >= 1 && nowMs - m_firstPressMs <= m_doubleClickMs) {
            out.change = true;
            m_doubleClickEndMs = nowMs;
            break;
        }
        Trace("TIconMouseDownL");
        if (++m_count == 1) {
            m_firstPressMs = nowMs;
            out.startDelay = true;
        }
        break;
    case TrayPress::DoubleClick:
        // Only the first press of a double click reaches the press handler; the second is the default item's click.
        out.change = true;
        m_doubleClickEndMs = nowMs;
        break;
    case TrayPress::Context:
    case TrayPress::Middle:
        break;
    }
    return out;
}

bool ClickClassifier::DelayElapsed() {
    // A count of 0, as after EndSequence, also counts as single.
    const bool single = m_count <= 1;
    m_count = 0;
    return single;
}

} // namespace muralo
