#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace muralo {

class WallpaperApplier;

// For the benchmarks (MURALO_STALL_PROBE): a timer of no delay turns with every pass of the event loop, and
// the longest gap between two turns is logged at the end of each change and when the probe goes
// ("GUI stall: longest N ms over M turns"). A gap is the time the GUI thread did something else, so no input
// or paint could be handled.
class StallProbe : public QObject {
public:
    explicit StallProbe(WallpaperApplier& applier);
    ~StallProbe() override;

private:
    void Turn();
    void Report(const char* when);

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_turns = 0;
};

} // namespace muralo
