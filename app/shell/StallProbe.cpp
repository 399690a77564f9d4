#include "app/shell/StallProbe.h"

#include "app/core/WallpaperApplier.h"
#include "log/Trace.h"

#include <algorithm>
#include <string>

namespace muralo {

StallProbe::StallProbe(WallpaperApplier& applier) {
    m_clock.start();
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &StallProbe::Turn);
    connect(&applier, &WallpaperApplier::changeFinished, this, [this] { Report("change"); });
    m_timer.start();
}

StallProbe::~StallProbe() {
    Report("end");
}

void StallProbe::Turn() {
    const qint64 now = m_clock.elapsed();
    if (m_turns > 0)
        m_longest = std::max(m_longest, now - m_last);
    m_last = now;
    ++m_turns;
}

void StallProbe::Report(const char* when) {
    // The gap up to now counts too: a report right after a long stall must include it.
    Turn();
    Trace(std::string("GUI stall (") + when + "): longest " + std::to_string(m_longest) + " ms over " +
          std::to_string(m_turns) + " turns");
    m_longest = 0;
    m_turns = 1; // the gap from this report on counts
}

} // namespace muralo
