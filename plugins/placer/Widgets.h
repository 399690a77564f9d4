#pragma once

#include "imaging/Color.h"

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>

class QToolButton;

namespace muralo::placer {

// What the windows ask of the desktop; tests put their own here so that nothing blocks.
struct PlacerUi {
    std::function<void(const std::string&)> ShowMessage;                             // must not block
    std::function<std::optional<TColor>(TColor initial, QWidget* parent)> PickColor; // the colour dialog
    std::function<int(QDialog&)> RunModal;                                           // shows a dialog until it closes
    std::function<std::string()> DefaultSound;                                       // the editor's proposed sound
};
// The desktop's own: a message box that does not wait (none on the offscreen platform), the colour
// dialog, exec(), the sound theme.
PlacerUi DesktopUi();
// Writes text to stderr and, where there is a screen, shows it in a box that does not wait.
void ShowMessageBox(const std::string& text);

// A colour swatch holding a colour in the program's terms (a system colour shows as the desktop's).
class ColorSwatch : public QFrame {
public:
    explicit ColorSwatch(QWidget* parent);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);

private:
    TColor m_color = 0;
};

// A line edit with a browse button: a folder or a file.
class PathEdit : public QWidget {
public:
    enum Kind { Folder, File };
    PathEdit(Kind kind, const QString& initial, QWidget* parent);
    QLineEdit* Edit;
    QToolButton* Browse;
    std::string Text() const { return Edit->text().toStdString(); }
    void SetText(const std::string& text) { Edit->setText(QString::fromStdString(text)); }
};

// Text of a widget as the rules hold it, and back.
inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace muralo::placer
