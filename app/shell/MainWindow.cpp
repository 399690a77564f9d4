#include "app/shell/MainWindow.h"

#include "log/Trace.h"

#include <QCloseEvent>
#include <QLabel>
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
    if (centralWidget())
        return;
    QString hint = QStringLiteral(
        "Your desktop shows no notification area for Muralo's icon, so this window carries its commands: "
        "see the Muralo menu.\n\nClosing the window hides it and Muralo goes on changing your wallpaper; "
        "start Muralo again to bring the window back.");
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        hint += QStringLiteral("\n\nOn GNOME the AppIndicator extension (package gnome-shell-extension-appindicator) "
                               "gives Muralo its tray icon.");
    auto* label = new QLabel(hint, this);
    label->setObjectName(QStringLiteral("LabelNoTray"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    setCentralWidget(label);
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
