#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QScreen;

namespace muralo {

// Notices the monitors changing (one added or removed, a new mode, another primary) through Qt's
// screens, which follow RandR on X11 and the outputs on Wayland. A mode switch or a hot-plug comes as a
// burst of changes: the call comes once, `settleMs` after the last of them.
class ScreenWatcher : public QObject {
public:
    ScreenWatcher(int settleMs, std::function<void()> changed, QObject* parent = nullptr);

    // A change the program made itself (its own mode switch): the same redraw, coalesced with what
    // Qt reports for it.
    void Changed();

private:
    void Watch(QScreen* screen);

    std::function<void()> m_changed;
    QTimer m_settle;
};

} // namespace muralo
