/*
 * Holds the desktop versions of the PlacerUi callbacks and two small input widgets. ShowMessageBox
 * logs to stderr and, where a screen exists, opens a box that returns at once. DesktopUi bundles
 * it with the colour dialog, dialog exec() and the sound theme lookup. ColorSwatch keeps the
 * colour as given but paints its resolved form. PathEdit pairs a line edit with a browse button
 * for a folder or a file.
 */
#include "plugins/placer/Widgets.h"

#include "plugins/placer/Sound.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>
#include <cstdio>

namespace muralo::placer {

void ShowMessageBox(const std::string& text) {
    std::fprintf(stderr, "muralo: Wallpaper Placer: %s\n", text.c_str());
    // It returns after logging alone under a plain QCoreApplication or the offscreen platform,
    // where no widget can be shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QStringLiteral("offscreen"))
        return;
    // Never waits: the program's timers and hand-overs go on while it is open. Over an open modal dialog
    // (the rule editor) it belongs to that dialog, which would otherwise keep it from being clicked.
    QWidget* owner = QApplication::activeModalWidget();
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Wallpaper Placer"), Q(text), QMessageBox::Ok, owner);
    // Nothing keeps a pointer to the box, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    box->show();
}

PlacerUi DesktopUi() {
    PlacerUi ui;
    ui.ShowMessage = ShowMessageBox;
    // The dialog opens at the resolved colour, so a system colour starts at what the desktop
    // shows. Cancel gives an invalid QColor and so nullopt. A choice always comes back as plain
    // red, green and blue.
    ui.PickColor = [](TColor initial, QWidget* parent) -> std::optional<TColor> {
        const TColor c = ResolveColor(initial);
        const QColor chosen = QColorDialog::getColor(QColor(RedOf(c), GreenOf(c), BlueOf(c)), parent);
        if (!chosen.isValid())
            return std::nullopt;
        return MakeColor(chosen.red(), chosen.green(), chosen.blue());
    };
    ui.RunModal = [](QDialog& dialog) { return dialog.exec(); };
    ui.DefaultSound = [] { return DefaultSoundFile(XdgDataDirs()); };
    return ui;
}

ColorSwatch::ColorSwatch(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFixedSize(40, 22);
    SetColor(0);
}

// The raw value is stored, so Color() returns a system colour unchanged while the palette shows
// its resolved form.
void ColorSwatch::SetColor(TColor color) {
    m_color = color;
    const TColor shown = ResolveColor(color);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(RedOf(shown), GreenOf(shown), BlueOf(shown)));
    setPalette(p);
}

PathEdit::PathEdit(Kind kind, const QString& initial, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    Edit = new QLineEdit(initial, this);
    Browse = new QToolButton(this);
    Browse->setText(QStringLiteral("..."));
    row->addWidget(Edit, 1);
    row->addWidget(Browse);
    connect(Browse, &QToolButton::clicked, this, [this, kind] {
        // The dialog starts at the edit's current text. Cancelling returns an empty string, which
        // leaves that text alone.
        const QString chosen = kind == Folder ? QFileDialog::getExistingDirectory(this, QString(), Edit->text())
                                              : QFileDialog::getOpenFileName(this, QString(), Edit->text());
        if (!chosen.isEmpty())
            Edit->setText(chosen);
    });
}

} // namespace muralo::placer
