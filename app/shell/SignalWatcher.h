#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace muralo {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so the normal shutdown
// runs and the settings are saved.
class SignalWatcher : public QObject {
public:
    explicit SignalWatcher(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalWatcher() override;

private:
    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace muralo
