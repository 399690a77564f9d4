#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace muralo {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so the normal shutdown
// runs and the settings are saved. The first of them also starts a watchdog: a process still there
// shutdownLimitMs later (the GUI thread held up inside a module's call, a wait at exit that does not end)
// is ended by that signal's default action, so the end of the session always ends the program.
class SignalWatcher : public QObject {
public:
    SignalWatcher(std::function<void(int)> onSignal, int shutdownLimitMs, QObject* parent = nullptr);
    ~SignalWatcher() override;

private:
    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace muralo
