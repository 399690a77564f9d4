#include "app/shell/MainWindow.h"

#include "log/Trace.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

namespace muralo {

TForm1::TForm1() {
    setObjectName(QStringLiteral("Form1"));
    resize(822, 390);
}

void TForm1::InstanceAction() {
    setWindowTitle(QStringLiteral("Muralo"));
}

void TForm1::actShowExecute() {
    Trace("actShowExecute->");
    showNormal();
    raise();
    activateWindow();
}

void TForm1::OfferMenu(QMenu* menu) {
    if (menu->menuAction()->parent() && menuBar()->actions().contains(menu->menuAction()))
        return;
    menu->setTitle(QStringLiteral("&Muralo"));
    menuBar()->addMenu(menu);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Trace("WmSysCommand->", 3);
    if (m_closing) {
        event->accept();
        return;
    }
    // Closing hides: the program stays in the tray, and a hidden window has no taskbar entry.
    event->ignore();
    Q_EMIT hideRequested();
}

void TForm1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        Trace("FormHide->");
}

} // namespace muralo
