/*
 * Holds the dialog that sets the two Auto mode stretch thresholds, one slider each, with a text
 * and a drawn preview per slider. The constructor turns the stored fractions into slider
 * positions. Each slider move calls change(), which recomputes m_preview and both texts and asks
 * both paint boxes to repaint. Each box's paintEvent calls back PaintPreview, which draws from
 * m_preview. done() writes the positions back as fractions on every close, whatever the result.
 */
#include "plugins/placer/StretchSettings.h"

#include "plugins/placer/PlacerCore.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <algorithm>

namespace muralo::placer {

namespace {

// Centres a width x height rectangle on (60, 42), the middle of the blue desktop that PaintPreview
// fills from 3..117 by 3..81. Halves use integer division, for example width 40 and height 30 give
// 40, 27, 80, 57.
TRect Centred(int width, int height) {
    const int left = 60 - width / 2;
    const int top = 42 - height / 2;
    return TRect{left, top, left + width, top + height};
}

// A paint box that asks the dialog to paint it.
class PaintBox : public QWidget {
public:
    // The fixed 120 x 90 size matches the coordinates PaintPreview draws in; nothing is scaled to
    // the widget.
    PaintBox(TFormStretchSettings* dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog) {
        setFixedSize(120, 90);
    }

protected:
    // Drawing is left to the dialog, because the box holds no state of its own and PaintPreview
    // tells the two boxes apart by their address.
    void paintEvent(QPaintEvent*) override { m_dialog->PaintPreview(this); }

private:
    TFormStretchSettings* m_dialog;
};

QLabel* Bold(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPlainTextEdit* Help(const char* text, QWidget* parent) {
    auto* memo = new QPlainTextEdit(QString::fromUtf8(text), parent);
    memo->setReadOnly(true);
    memo->setFixedHeight(90);
    memo->setMinimumWidth(440);
    return memo;
}

// The range is set before the value, because QSlider clamps setValue to its current range, which
// starts as 0..99. A single and page step of 1 make each key press move one position.
QSlider* TrackBar(int maximum, int position, QWidget* parent) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setRange(0, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::NoTicks);
    bar->setValue(position);
    return bar;
}

} // namespace

// The Wide and Narrow heights come from 40 / (1.33 ± x), where x is the aspect position / 120.
// Position 0 gives a height of about 30 for both. At position 100 Wide is 40 / 2.163 ≈ 18 high and
// Narrow is 40 / 0.867 ≈ 46 high. Their horizontal sides are then overwritten, so Wide sits at
// 15..55 and Narrow at 65..105, side by side. Size is 12 x 8.4 per step: position 5 gives 30, 21,
// 90, 63, and position 10 covers the whole 120 x 84 screen.
StretchPreview PreviewRects(int aspectPosition, int sizePosition) {
    const double x = aspectPosition / 120.0 + 0.00000000000001;
    StretchPreview p;
    p.Wide = Centred(40, RoundHalfEven(40 / (1.33 + x)));
    p.Wide.Left = 55 - 40;
    p.Wide.Right = 55;
    p.Narrow = Centred(40, RoundHalfEven(40 / (1.33 - x / 1.8)));
    p.Narrow.Left = 65;
    p.Narrow.Right = 65 + 40;
    p.Size = Centred(12 * sizePosition, RoundHalfEven(8.4 * sizePosition));
    return p;
}

// Bands are half-open on the 0..100 slider: 0..9, 10..19, 20..29, 30..49, 50..89, and 90 upwards.
std::string AspectText(int position) {
    if (position < 10)
        return "The picture has screen aspect ratio - very little distortions";
    if (position < 20)
        return "The picture has like screen aspect ratio - little distortions";
    if (position < 30)
        return "The picture has similar to screen aspect ratio - visible distortions";
    if (position < 50)
        return "The picture has different of screen aspect ratio - medium distortions";
    if (position < 90)
        return "The picture has very different of screen aspect ratio - big distortions";
    return "Square pictures - very big distortions";
}

std::string SizeText(int position) {
    if (position < 3)
        return "Allow stretch all pictures - even if They are very small";
    if (position < 5)
        return "Allow stretch small pictures, but not very small";
    // Half the screen's size is a medium picture: position 5 shares the text of 6 and 7.
    if (position < 8)
        return "Allow stretch medium pictures, not small";
    return "Allow stretch only the pictures has almost screen size";
}

// Turns a stored fraction into a slider position. The default 0.05 gives 5. Out-of-range or
// negative settings are pulled into 0..100, so the slider never gets a value it would clamp on its
// own.
int AspectPosition(double aspectRange) {
    return std::clamp(RoundHalfEven(aspectRange * 100), 0, 100);
}

// The default 0.3 gives 3. Any value above 1.0 becomes 10.
int SizePosition(double stretchRange) {
    return std::clamp(RoundHalfEven(stretchRange * 10), 0, 10);
}

// report may be empty; done() checks it before calling it.
TFormStretchSettings::TFormStretchSettings(TIniFile& ini, std::function<void(const std::string&)> report,
                                           QWidget* parent)
    : QDialog(parent), m_ini(ini), m_report(std::move(report)) {
    setWindowTitle(QStringLiteral("Auto mode stretch settings"));
    auto* grid = new QGridLayout(this);
    Label1 = Bold("Stretch if aspect ratio", this);
    PaintBox1 = new PaintBox(this, this);
    Memo1 = Help("This setting alows you to control - when the pictures will be \nstretched \nin Auto mode depend on "
                 "its  aspect ratio. ",
                 this);
    Label3 = new QLabel(this);
    tbAspect = TrackBar(100, AspectPosition(ini.ReadFloat(keys::kMain, keys::kAspectRange, 0.05)), this);
    Label2 = Bold("Stretch images if size bigger than", this);
    PaintBox2 = new PaintBox(this, this);
    Memo2 = Help("This setting alows you to control - when the pictures will be \nstretched \nin Auto mode depend on "
                 "them size. Set the minimum size when the \npicture will be strtched. If the picture will be less "
                 "size it will not be \nstretched to prevent distortions",
                 this);
    Label4 = new QLabel(this);
    tbSize = TrackBar(10, SizePosition(ini.ReadFloat(keys::kMain, keys::kStretchRange, 0.3)), this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(PaintBox1, 1, 0);
    grid->addWidget(Memo1, 1, 1);
    grid->addWidget(Label3, 2, 0, 1, 2);
    grid->addWidget(tbAspect, 3, 0, 1, 2);
    grid->addWidget(Label2, 4, 0, 1, 2);
    grid->addWidget(PaintBox2, 5, 0);
    grid->addWidget(Memo2, 5, 1);
    grid->addWidget(Label4, 6, 0, 1, 2);
    grid->addWidget(tbSize, 7, 0, 1, 2);
    // The connections come after the sliders get their start values, so setValue in TrackBar does
    // not call change() while Label3, Label4 or the second paint box may not exist yet.
    connect(tbAspect, &QSlider::valueChanged, this, &TFormStretchSettings::change);
    connect(tbSize, &QSlider::valueChanged, this, &TFormStretchSettings::change);
    // Because no signal fired for the start values, the texts and previews are filled here once.
    change();
}

// m_preview has to be updated before update() is called, since the repaint that update() schedules
// reads it.
void TFormStretchSettings::change() {
    m_preview = PreviewRects(tbAspect->value(), tbSize->value());
    Label3->setText(QString::fromStdString(AspectText(tbAspect->value())));
    Label4->setText(QString::fromStdString(SizeText(tbSize->value())));
    PaintBox1->update();
    PaintBox2->update();
}

// The background is filled first with the window colour, so the strip beside the stand matches the
// dialog.
void TFormStretchSettings::PaintPreview(QWidget* box) {
    QPainter painter(box);
    // A screen: a dark frame around a blue desktop, on a stand.
    painter.fillRect(0, 0, 120, 90, palette().window());
    painter.fillRect(0, 0, 120, 84, QColor(40, 40, 40));
    painter.fillRect(3, 3, 114, 78, QColor(58, 110, 165));
    painter.fillRect(50, 84, 20, 6, QColor(40, 40, 40));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // A TRect's Right and Bottom are exclusive and QRect's corner points are inclusive, hence the
    // - 1. For example, Wide 15..55 becomes a QRect 40 pixels wide.
    auto draw = [&](const TRect& r) {
        painter.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
    };
    // Any box other than PaintBox1 is drawn as the size preview.
    if (box == PaintBox1) {
        draw(m_preview.Wide);
        draw(m_preview.Narrow);
    } else {
        draw(m_preview.Size);
    }
}

// QDialog routes accept, reject and Escape through done(), so the settings are written on every
// close. Positions go back as fractions, for example aspect 12 becomes 0.12 and size 7 becomes
// 0.7, both in one WriteValues call.
void TFormStretchSettings::done(int result) {
    try {
        m_ini.WriteValues({{keys::kMain, keys::kAspectRange, TIniFile::FormatFloat(tbAspect->value() / 100.0)},
                           {keys::kMain, keys::kStretchRange, TIniFile::FormatFloat(tbSize->value() / 10.0)}});
    } catch (const std::exception& e) {
        // The dialog still closes; the settings keep their old values.
        if (m_report)
            m_report(e.what());
    }
    // This is reached after a failed write too, so a write error never keeps the dialog open.
    QDialog::done(result);
}

} // namespace muralo::placer
