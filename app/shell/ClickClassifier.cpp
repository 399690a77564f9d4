#include "app/shell/ClickClassifier.h"

#include "log/Trace.h"

namespace muralo {

ClickClassifier::Outcome ClickClassifier::Press(TrayPress press, std::int64_t nowMs) {
    Outcome out;
    switch (press) {
    case TrayPress::Trigger:
        if (m_protocol == TrayProtocol::StatusNotifier && m_count >= 1 && nowMs - m_firstPressMs <= m_doubleClickMs) {
            out.change = true;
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
        break;
    case TrayPress::Context:
    case TrayPress::Middle:
        break;
    }
    return out;
}

bool ClickClassifier::DelayElapsed() {
    const bool single = m_count <= 1;
    m_count = 0;
    return single;
}

} // namespace muralo
