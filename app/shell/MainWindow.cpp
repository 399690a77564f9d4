#include "app/shell/MainWindow.h"

#include <QCloseEvent>

namespace muralo {

TForm1::TForm1() {
    setObjectName(QStringLiteral("Form1"));
}

void TForm1::InstanceAction() {
    setWindowTitle(QStringLiteral("Muralo"));
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    Q_EMIT closeRequested();
}

} // namespace muralo
