/*
 * Builds the dialog that edits one rule and keeps its public Conditions and Action in step with
 * the boxes. The chosen condition kind decides which signs and values the boxes offer, and the
 * chosen action decides which value field and colour row show. The list shows each condition as
 * its own line, with its link on a line before it from the second condition on. Both lines carry
 * the condition's index, so clicks and deletes map back to the vector. Clicking a link line floats
 * a small OR/AND box over it until a choice is made or the mouse moves, and Ok checks the
 * conditions before accepting.
 */
#include "plugins/placer/RuleEditor.h"

#include "base/PictureFormats.h"
#include "plugins/placer/Evaluation.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace muralo::placer {

namespace {

// The order here is the order of the kind box, and cbCondTypeChange tells the kinds apart by these
// same texts.
const std::vector<std::string> kKinds{text::kImageWidth, text::kImageHeight, text::kAspectRatio,
                                      text::kImagePath,  text::kImageType,   text::kScreenResolution};
// "Contains" must stay last: width and height conditions drop it with pop_back, leaving "=", "<"
// and ">".
const std::vector<std::string> kSigns{"=", "<", ">", "Contains"};
const std::vector<std::string> kScreenSizes{"Screen width", "Screen height", "Screen visible area width",
                                            "Screen visible area height"};
const std::vector<std::string> kAspects{"Portrait", "Landscape", "Like screen"};
// "Jpeg image" and "Bmp image" first, then the other formats of the table.
const std::vector<std::string> kTypes = [] {
    // Filled once, during static initialisation, from the placer values of the picture format
    // table.
    std::vector<std::string> types;
    for (const PictureFormatInfo& info : PictureFormats())
        types.emplace_back(info.placerValue);
    return types;
}();
const std::vector<std::string> kResolutions{"640x480",  "800x600",   "1024x768", "1152x864", "1280x720",  "1280x768",
                                            "1280x960", "1280x1024", "1360x768", "1600x900", "1600x1024", "1600x1200"};
const std::vector<std::string> kActions{text::kSetColor, text::kApplyFilter, text::kSetStyle, text::kPlaySound};
const std::vector<std::string> kColorValues{"Auto", "User color", "Desktop", "Random"};
const std::vector<std::string> kStyleValues{"Stretch", "Auto", "Tile", "Center"};

// Each list line stores the index of the condition it shows under this role. A link line stores
// the index of the condition it joins, not its own row in the list.
constexpr int kConditionRole = Qt::UserRole;

void Fill(QComboBox* box, const std::vector<std::string>& items) {
    box->clear();
    for (const std::string& item : items)
        box->addItem(Q(item));
}

std::string TextOf(const QComboBox* box) {
    return box->currentText().toStdString();
}

// Selects the entry of that text, none when the list has no such entry.
void Select(QComboBox* box, const std::string& text) {
    // findText yields -1 for a missing text, and setCurrentIndex(-1) then leaves no entry
    // selected.
    const int index = box->findText(Q(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(index);
    // An editable box (the width and height value) still shows the text, so a typed pixel count
    // such as "800" survives being loaded back.
    if (box->isEditable() && index < 0)
        box->setEditText(Q(text));
}

} // namespace

TFormPlacerAddRule::TFormPlacerAddRule(std::vector<std::string> filterChoices, PlacerUi ui, QWidget* parent)
    : QDialog(parent), m_filterChoices(std::move(filterChoices)), m_ui(std::move(ui)) {
    setWindowTitle(QStringLiteral("New rule"));
    auto* page = new QVBoxLayout(this);

    GroupBox1 = new QGroupBox(QStringLiteral("Conditions"), this);
    auto* conditions = new QGridLayout(GroupBox1);
    lbCondList = new QListWidget(GroupBox1);
    cbCondType = new QComboBox(GroupBox1);
    cbSign = new QComboBox(GroupBox1);
    cbValue = new QComboBox(GroupBox1);
    // The home folder stands where a drive's root was proposed.
    Ded = new PathEdit(PathEdit::Folder, QDir::homePath(), GroupBox1);
    Button3 = new QPushButton(QStringLiteral("Add"), GroupBox1);
    Button4 = new QPushButton(QStringLiteral("Delete"), GroupBox1);
    conditions->addWidget(lbCondList, 0, 0, 1, 4);
    conditions->addWidget(cbCondType, 1, 0);
    conditions->addWidget(cbSign, 1, 1);
    // cbValue and Ded share this cell, and cbCondTypeChange shows exactly one of them.
    conditions->addWidget(cbValue, 1, 2);
    conditions->addWidget(Ded, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    conditions->addLayout(buttons, 1, 3);
    // Floats over the list, outside the layout.
    cbORAND = new QComboBox(GroupBox1);
    cbORAND->addItems({QStringLiteral("OR"), QStringLiteral("AND")});
    cbORAND->setFixedWidth(70);
    cbORAND->hide();
    page->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Action"), this);
    auto* action = new QGridLayout(GroupBox2);
    cbAct = new QComboBox(GroupBox2);
    cbActValue = new QComboBox(GroupBox2);
    // The sound field starts at the default sound when the caller gives a way to find one, and is
    // empty otherwise.
    FEdSound = new PathEdit(PathEdit::File, Q(m_ui.DefaultSound ? m_ui.DefaultSound() : std::string()), GroupBox2);
    PanSetUserColor = new QWidget(GroupBox2);
    auto* colorRow = new QHBoxLayout(PanSetUserColor);
    colorRow->setContentsMargins(0, 0, 0, 0);
    PanCol = new ColorSwatch(PanSetUserColor);
    // A new rule starts with the colour a rule holds when none was picked.
    PanCol->SetColor(kInactiveCaptionText);
    Button2 = new QPushButton(QStringLiteral("Define color..."), PanSetUserColor);
    colorRow->addWidget(PanCol);
    colorRow->addWidget(Button2);
    colorRow->addStretch();
    action->addWidget(cbAct, 0, 0);
    action->addWidget(cbActValue, 0, 1);
    // FEdSound shares cbActValue's cell, and cbActChange shows only one of them: the sound field
    // for "Play sound", the value box otherwise.
    action->addWidget(FEdSound, 0, 1);
    action->addWidget(PanSetUserColor, 1, 0, 1, 2);
    page->addWidget(GroupBox2);

    auto* closeRow = new QHBoxLayout;
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Ok->setDefault(true);
    closeRow->addStretch();
    closeRow->addWidget(Ok);
    closeRow->addWidget(Cancel);
    page->addLayout(closeRow);

    // Mouse tracking makes plain moves, with no button held, reach eventFilter, which closes the
    // floating link box.
    for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(GroupBox2), PanSetUserColor}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }

    // The handlers are not connected yet, so they run by hand here to set the sign and value
    // lists, the visible fields and Action.ActionName for the first kind and the first action.
    Fill(cbCondType, kKinds);
    Fill(cbSign, kSigns);
    cbCondTypeChange();
    Fill(cbAct, kActions);
    cbActChange();

    connect(cbCondType, &QComboBox::currentIndexChanged, this, &TFormPlacerAddRule::cbCondTypeChange);
    connect(Button3, &QPushButton::clicked, this, &TFormPlacerAddRule::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFormPlacerAddRule::Button4Click);
    connect(lbCondList, &QListWidget::itemClicked, this, &TFormPlacerAddRule::lbCondListClick);
    // activated fires only on a user's choice, so the setCurrentText call in lbCondListClick does
    // not rewrite a link.
    connect(cbORAND, &QComboBox::activated, this, &TFormPlacerAddRule::cbORANDChange);
    connect(cbAct, &QComboBox::currentIndexChanged, this, &TFormPlacerAddRule::cbActChange);
    connect(cbActValue, &QComboBox::currentIndexChanged, this, &TFormPlacerAddRule::cbActValueChange);
    connect(Button2, &QPushButton::clicked, this, &TFormPlacerAddRule::Button2Click);
    connect(Ok, &QPushButton::clicked, this, &TFormPlacerAddRule::OkClick);
    connect(Cancel, &QPushButton::clicked, this, &TFormPlacerAddRule::CancelClick);
}

void TFormPlacerAddRule::LoadRule(const TRule& rule) {
    {
        // Blocked so the selection does not run cbActChange. It runs once explicitly afterwards,
        // which also covers an action already at the selected index, where no change signal would
        // fire.
        const QSignalBlocker block(cbAct);
        Select(cbAct, rule.Action.ActionName);
    }
    cbActChange();
    // Not blocked: the change signal runs cbActValueChange, which copies the box text into
    // Action.ActionValue and shows or hides the colour row.
    Select(cbActValue, rule.Action.ActionValue);
    if (rule.Action.ActionName == text::kPlaySound)
        FEdSound->SetText(rule.Action.ActionValue);
    PanCol->SetColor(rule.Action.Color);
    Conditions.clear();
    for (const TCondition& c : rule.Conditions)
        Conditions.push_back(TCondition{c.CondType, c.Sign, c.CondValue, 0, c.CondLink});
    // Last: the list changes above rewrite the record's value.
    Action = rule.Action;
    RedrawList();
}

void TFormPlacerAddRule::cbCondTypeChange() {
    const std::string kind = TextOf(cbCondType);
    // Starts from all four signs. Width and height drop "Contains", and the fixed lists leave only
    // "=".
    std::vector<std::string> signs = kSigns;
    auto fixed = [&](const std::vector<std::string>& values) {
        cbValue->setEditable(false);
        Fill(cbValue, values);
        cbValue->setCurrentIndex(0);
        signs = {"="};
    };
    // The value box is editable here so a number of pixels can be typed instead of a screen size,
    // and OkClick checks such values.
    if (kind == text::kImageWidth || kind == text::kImageHeight) {
        Fill(cbValue, kScreenSizes);
        cbValue->setEditable(true);
        signs.pop_back();
    } else if (kind == text::kAspectRatio) {
        fixed(kAspects);
    } else if (kind == text::kImageType) {
        // Example: choosing "Image type" leaves cbSign with just "=" and cbValue with the picture
        // types, the first one selected.
        fixed(kTypes);
    } else if (kind == text::kScreenResolution) {
        fixed(kResolutions);
    }
    Fill(cbSign, signs);
    cbSign->setCurrentIndex(0);
    // For "Image Path" the value box is neither refilled nor made read-only, only hidden. The
    // folder field takes its place and all four signs stay.
    const bool path = kind == text::kImagePath;
    Ded->setVisible(path);
    cbValue->setVisible(!path);
}

void TFormPlacerAddRule::Button3Click() {
    HideLinkBox();
    TCondition c;
    // The first condition gets no link. Each later one starts as AND, which the floating link box
    // can change.
    c.CondLink = Conditions.empty() ? "" : text::kAnd;
    c.CondType = TextOf(cbCondType);
    c.Sign = TextOf(cbSign);
    // Ded is visible only for "Image Path", so its text is taken then, and the value box's text
    // otherwise.
    c.CondValue = Ded->isHidden() ? TextOf(cbValue) : Ded->Text();
    Conditions.push_back(std::move(c));
    RedrawList();
}

void TFormPlacerAddRule::Button4Click() {
    HideLinkBox();
    // The current line may be a condition or its link line. Both carry the same index, so either
    // one removes the whole condition.
    const QListWidgetItem* item = lbCondList->currentItem();
    if (!item)
        return;
    const int index = item->data(kConditionRole).toInt();
    if (index < 0 || index >= int(Conditions.size()))
        return;
    // Removing the first condition leaves the next one's link text in place. That condition
    // becomes the first, so its link is shown neither in this list nor in the page's caption.
    Conditions.erase(Conditions.begin() + index);
    RedrawList();
}

void TFormPlacerAddRule::lbCondListClick(QListWidgetItem* item) {
    // Link lines and condition lines alike load their condition into the edit boxes.
    if (!item || !item->data(kConditionRole).isValid())
        return;
    const int index = item->data(kConditionRole).toInt();
    if (index < 0 || index >= int(Conditions.size()))
        return;
    const TCondition c = Conditions[std::size_t(index)];
    Fill(cbSign, kSigns);
    {
        // As in LoadRule, the kind is selected without signals and cbCondTypeChange runs once by
        // hand. This makes the sign and value lists match the kind before the stored sign and
        // value are selected.
        const QSignalBlocker block(cbCondType);
        Select(cbCondType, c.CondType);
    }
    cbCondTypeChange();
    Select(cbSign, c.Sign);
    Select(cbValue, c.CondValue);
    if (c.CondType == text::kImagePath)
        Ded->SetText(c.CondValue);
    const QString line = item->text();
    // Condition lines always contain spaces, so only a link line's text is exactly OR or AND.
    if (line == QStringLiteral("OR") || line == QStringLiteral("AND")) {
        m_clickedCondition = index;
        cbORAND->setCurrentText(line);
        const QRect rect = lbCondList->visualItemRect(item);
        // The list and the box are both children of GroupBox1, so the item's top inside the list
        // plus the list's own position places the box over that line.
        cbORAND->move(lbCondList->x() + 6, rect.top() + lbCondList->y() + 1);
        cbORAND->show();
        cbORAND->raise();
        cbORAND->setFocus();
    }
}

void TFormPlacerAddRule::cbORANDChange() {
    // The index is checked again because deletes may have shortened the vector since the box was
    // shown.
    if (m_clickedCondition >= 0 && m_clickedCondition < int(Conditions.size()))
        Conditions[std::size_t(m_clickedCondition)].CondLink = TextOf(cbORAND);
    HideLinkBox();
    RedrawList();
}

void TFormPlacerAddRule::cbActChange() {
    const std::string action = TextOf(cbAct);
    {
        // One change at the end, not one per item.
        const QSignalBlocker block(cbActValue);
        // For "Play sound" the value list is left as it was. It is hidden, and OkClick takes the
        // sound field's text instead.
        if (action == text::kSetColor)
            Fill(cbActValue, kColorValues);
        else if (action == text::kApplyFilter)
            Fill(cbActValue, m_filterChoices);
        else if (action == text::kSetStyle)
            Fill(cbActValue, kStyleValues);
        if (action != text::kPlaySound)
            cbActValue->setCurrentIndex(0);
    }
    const bool sound = action == text::kPlaySound;
    FEdSound->setVisible(sound);
    cbActValue->setVisible(!sound);
    // Run by hand because the blocked fill sent no change signal.
    cbActValueChange();
    Action.ActionName = action;
}

void TFormPlacerAddRule::cbActValueChange() {
    // The colour row shows only for "Set background color" with "User color".
    PanSetUserColor->setVisible(TextOf(cbAct) == text::kSetColor && TextOf(cbActValue) == "User color");
    Action.ActionValue = TextOf(cbActValue);
}

void TFormPlacerAddRule::Button2Click() {
    // With no colour picker given, the button does nothing, and a cancelled pick keeps the current
    // colour.
    if (!m_ui.PickColor)
        return;
    if (const auto chosen = m_ui.PickColor(PanCol->Color(), this))
        PanCol->SetColor(*chosen);
}

void TFormPlacerAddRule::OkClick() {
    // On either failed check the dialog stays open with its contents unchanged.
    if (Conditions.empty()) {
        if (m_ui.ShowMessage)
            m_ui.ShowMessage("You need specify at least 1 condition. Press Add button to add condition to list");
        return;
    }
    // The value box of a width or height takes any text; a value that is no size would never hold.
    for (const TCondition& c : Conditions)
        if (!HasUsableValue(c)) {
            if (m_ui.ShowMessage)
                m_ui.ShowMessage("'" + c.CondValue + "' is not a size (condition " + c.CondType + " " + c.Sign +
                                 "). Give a number of pixels or a screen size.");
            return;
        }
    // The swatch colour is stored whatever the action is. "Apply filter" keeps the value that
    // cbActValueChange last copied.
    Action.Color = PanCol->Color();
    const std::string action = TextOf(cbAct);
    if (action == text::kPlaySound)
        Action.ActionValue = FEdSound->Text();
    else if (action == text::kSetColor || action == text::kSetStyle)
        Action.ActionValue = TextOf(cbActValue);
    accept();
}

void TFormPlacerAddRule::CancelClick() {
    reject();
}

bool TFormPlacerAddRule::eventFilter(QObject* watched, QEvent* event) {
    // Any mouse move over a watched widget closes an open link box without changing a link, and
    // the event still goes on to the base filter.
    if (event->type() == QEvent::MouseMove && !cbORAND->isHidden()) {
        HideLinkBox();
        RedrawList();
    }
    return QDialog::eventFilter(watched, event);
}

// Example: two conditions give three lines: "Image width > Screen width" with index 0, then "AND"
// and "Image type = Jpeg image", both with index 1.
void TFormPlacerAddRule::RedrawList() {
    lbCondList->clear();
    for (std::size_t i = 0; i < Conditions.size(); ++i) {
        const TCondition& c = Conditions[i];
        if (i > 0) {
            auto* link = new QListWidgetItem(Q(c.CondLink), lbCondList);
            link->setData(kConditionRole, int(i));
        }
        auto* line = new QListWidgetItem(Q(c.CondType + " " + c.Sign + " " + c.CondValue), lbCondList);
        line->setData(kConditionRole, int(i));
    }
}

void TFormPlacerAddRule::HideLinkBox() {
    cbORAND->hide();
}

} // namespace muralo::placer
