#pragma once

#include <QMainWindow>

namespace muralo {

// The main window: the browser window. It is never shown at start; the program lives in the
// background until it is closed.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1();
    void InstanceAction();

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace muralo
