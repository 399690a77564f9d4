/*
 * Builds a non-modal window that mirrors the tray's resolution submenu. It has one radio button
 * per submenu action, checked as that action is, and a Close button. Clicking a button closes the
 * window and emits the menu's resolutionClicked with that action's mode name. The dialog deletes
 * itself when closed, so the returned pointer is only valid while it is open.
 */
#include "app/shell/ModesWindow.h"

#include "app/shell/TrayMenu.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace muralo {

QDialog* ShowModesWindow(TrayMenu& menu, QWidget* parent) {
    QMenu* modes = menu.pResolution;
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("ModesWindow"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(modes->title());
    auto* layout = new QVBoxLayout(dialog);
    // Minimum and maximum size alike: the compositor's sign of a window that must not be tiled.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (const QAction* item : modes->actions()) {
        auto* button = new QRadioButton(item->text(), dialog);
        button->setChecked(item->isChecked());
        layout->addWidget(button);
        // Menu texts write a literal ampersand as "&&". The mode name undoes that doubling, so
        // "A&&B" becomes "A&B". The replace works on the copy that text() returned.
        const std::string mode = item->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
        // The connection's context is the menu, so it ends if the menu is destroyed. The dialog
        // and the mode string are captured by value.
        QObject::connect(button, &QRadioButton::clicked, &menu, [&menu, dialog, mode] {
            // With WA_DeleteOnClose the deletion is deferred, so the emit below still runs from a
            // live lambda.
            dialog->close();
            Q_EMIT menu.resolutionClicked(mode);
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->show();
    return dialog;
}

} // namespace muralo
