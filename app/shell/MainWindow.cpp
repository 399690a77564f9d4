#include "app/shell/MainWindow.h"

#include "log/Trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>

namespace muralo {

TForm1::TForm1(CoreDeps deps) {
    setObjectName(QStringLiteral("Form1"));
    deps.Ui = this;
    m_core = std::make_unique<Core>(std::move(deps));

    timExit.setSingleShot(true);
    timExit.setInterval(3000);
    TimDelay.setInterval(500);
    TimBackgr.setInterval(5000);
    connect(&TimChange, &QTimer::timeout, this, [this] { m_core->TimChangeTimer(); });
    connect(&timExit, &QTimer::timeout, this, [this] { m_core->timExitTimer(); });
    connect(&TimBackgr, &QTimer::timeout, this, [this] { m_core->TimBackgrTimer(); });
    TimBackgr.start();

    m_core->FormCreate();
}

TForm1::~TForm1() { Shutdown(); }

void TForm1::InstanceAction() { setWindowTitle(QStringLiteral("Muralo")); }

void TForm1::Init() { m_core->Init(); }

void TForm1::ShowMessage(const std::string& text) {
    // Not modal: the program keeps running (timers, hand-overs) while the box is open.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Muralo"), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

void TForm1::SetChangeTimer(int milliseconds, bool enabled) {
    TimChange.stop();
    TimChange.setInterval(milliseconds);
    if (enabled)
        TimChange.start();
}

void TForm1::StartExitTimer(int milliseconds) {
    timExit.setInterval(milliseconds);
    timExit.start();
}

void TForm1::StopExitTimer() { timExit.stop(); }

void TForm1::CloseMainWindow() {
    // The main window may never have been shown; closing it is the end of the program.
    Shutdown();
    // exit(), not quit(): the end must not wait for windows to agree to close.
    QCoreApplication::exit(0);
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    CloseMainWindow();
}

void TForm1::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    TimChange.stop();
    timExit.stop();
    TimBackgr.stop();
    m_core->FormCloseQuery();
}

} // namespace muralo
