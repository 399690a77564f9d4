#pragma once

#include "app/core/Core.h"
#include "app/core/UiHost.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

namespace muralo {

// The main window: owns the core, the timers and (later) the tray. It is never shown at
// start; the program lives in the background until it is closed.
class TForm1 : public QMainWindow, public UiHost {
public:
    explicit TForm1(CoreDeps deps);
    ~TForm1() override;

    Core& core() { return *m_core; }
    void InstanceAction();
    void Init();

    // UiHost
    void ShowMessage(const std::string& text) override;
    void ProcessMessages() override;
    void SetChangeTimer(int milliseconds, bool enabled) override;
    void StartExitTimer(int milliseconds) override;
    void StopExitTimer() override;
    void CloseMainWindow() override;

    // Runs the shutdown sequence once, however the end was asked for.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Core> m_core;
    QTimer TimChange;
    QTimer timExit;
    QTimer TimDelay;
    QTimer TimBackgr;
    bool m_shutDown = false;
};

} // namespace muralo
