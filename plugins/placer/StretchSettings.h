#pragma once

#include "app/core/IniFile.h"
#include "imaging/Placement.h"

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QSlider;

namespace muralo::placer {

// The three rectangles of the two previews, in the 120 x 90 picture.
struct StretchPreview {
    TRect Wide;   // the widest picture still stretched
    TRect Narrow; // the narrowest
    TRect Size;   // the smallest
};
StretchPreview PreviewRects(int aspectPosition, int sizePosition);
// The texts under the track bars.
std::string AspectText(int aspectPosition);
std::string SizeText(int sizePosition);
// Track bar positions of the settings: rounded to the bar's step, halves to even, kept in its range.
int AspectPosition(double aspectRange);
int SizePosition(double stretchRange);

// The two thresholds of the program's Auto style, written to the program's section when the dialog closes
// in any way (there is nothing to cancel).
class TFormStretchSettings : public QDialog {
    Q_OBJECT
public:
    // report says why the settings could not be written.
    TFormStretchSettings(TIniFile& ini, std::function<void(const std::string&)> report, QWidget* parent = nullptr);

    QLabel* Label1;
    QWidget* PaintBox1;
    QPlainTextEdit* Memo1;
    QLabel* Label3;
    QSlider* tbAspect;
    QLabel* Label2;
    QWidget* PaintBox2;
    QPlainTextEdit* Memo2;
    QLabel* Label4;
    QSlider* tbSize;

    void done(int result) override;

    // Paints one preview the way the dialog shows it.
    void PaintPreview(QWidget* box);

private:
    void change();

    TIniFile& m_ini;
    std::function<void(const std::string&)> m_report;
    StretchPreview m_preview;
};

} // namespace muralo::placer
