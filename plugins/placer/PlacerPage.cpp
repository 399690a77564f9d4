/*
 * Builds the placer's settings page over a PlacerCore and keeps the two in step. The constructor
 * lays out the widgets, shows the core's rules, filter, colour and active state, and only then
 * connects the handlers. Each handler changes the core and writes the settings file or the rules
 * file at once, with Guarded turning any thrown error into a message. The rule list maps items to
 * rules by index and is rebuilt after each change to the rules. The page also plays the rules'
 * sounds through its SoundPlayer and enables Stop music while one plays.
 */
#include "plugins/placer/PlacerPage.h"

#include "plugins/placer/RuleEditor.h"
#include "plugins/placer/StretchSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace muralo::placer {

namespace {
constexpr int kRuleRole = Qt::UserRole;
}

// Runs a handler that may throw and shows the exception's text instead of letting it leave the Qt
// slot; without ShowMessage the error is dropped.
template <class Handler> void TFormPlacerMain::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        if (m_ui.ShowMessage)
            m_ui.ShowMessage(e.what());
    }
}

TFormPlacerMain::TFormPlacerMain(PlacerCore& core, PlacerUi ui, std::unique_ptr<SoundPlayer> player, QWidget* parent)
    : QWidget(parent), m_core(core), m_ui(std::move(ui)), m_player(std::move(player)) {
    setObjectName(QStringLiteral("FormPlacerMain"));
    setWindowFlag(Qt::FramelessWindowHint);
    // RunEditor is a replaceable hook. Without RunModal it returns 0, which is not Accepted, so
    // adding or modifying a rule then changes nothing.
    RunEditor = [this](TFormPlacerAddRule& editor) { return m_ui.RunModal ? m_ui.RunModal(editor) : 0; };
    auto* grid = new QGridLayout(this);

    ChbActive = new QCheckBox(QStringLiteral("active"), this);
    grid->addWidget(ChbActive, 0, 0);

    GroupBox1 = new QGroupBox(QStringLiteral("Auto mode settings"), this);
    auto* autoRow = new QVBoxLayout(GroupBox1);
    chbAllowStretch = new QCheckBox(QStringLiteral("Allow stretch images if it's possible"), GroupBox1);
    Button4 = new QPushButton(QStringLiteral("Settings..."), GroupBox1);
    autoRow->addWidget(chbAllowStretch);
    autoRow->addWidget(Button4, 0, Qt::AlignLeft);
    grid->addWidget(GroupBox1, 1, 0);

    GroupBox2 = new QGroupBox(QStringLiteral("Background Color settings"), this);
    auto* colors = new QGridLayout(GroupBox2);
    RadioUserCol = new QRadioButton(QStringLiteral("User color"), GroupBox2);
    RadioAutoCol = new QRadioButton(QStringLiteral("Auto color"), GroupBox2);
    RadioDeskCol = new QRadioButton(QStringLiteral("Desktop color"), GroupBox2);
    RadioRandomCol = new QRadioButton(QStringLiteral("Random"), GroupBox2);
    PanSetUserColor = new QWidget(GroupBox2);
    auto* colorRow = new QHBoxLayout(PanSetUserColor);
    colorRow->setContentsMargins(0, 0, 0, 0);
    panCol = new ColorSwatch(PanSetUserColor);
    btnColSel = new QPushButton(QStringLiteral("Define color..."), PanSetUserColor);
    colorRow->addWidget(panCol);
    colorRow->addWidget(btnColSel);
    colors->addWidget(RadioUserCol, 0, 0);
    colors->addWidget(RadioAutoCol, 1, 0);
    colors->addWidget(RadioDeskCol, 0, 1);
    colors->addWidget(RadioRandomCol, 1, 1);
    colors->addWidget(PanSetUserColor, 2, 0, 1, 2);
    grid->addWidget(GroupBox2, 2, 0);

    GroupBox3 = new QGroupBox(QStringLiteral("Apply filter to all images"), this);
    auto* filterRow = new QHBoxLayout(GroupBox3);
    cbFilters = new QComboBox(GroupBox3);
    filterRow->addWidget(cbFilters);
    grid->addWidget(GroupBox3, 3, 0);

    lv = new QTreeWidget(this);
    lv->setColumnCount(2);
    lv->setHeaderLabels({QStringLiteral("Condition"), QStringLiteral("Action")});
    lv->setRootIsDecorated(false);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->addWidget(lv, 0, 1, 4, 1);

    auto* ruleButtons = new QVBoxLayout;
    BrnAddRule = new QPushButton(QStringLiteral("Add rule"), this);
    Button1 = new QPushButton(QStringLiteral("Delete rule"), this);
    btnModify = new QPushButton(QStringLiteral("Modify"), this);
    Button5 = new QPushButton(QStringLiteral("Stop music"), this);
    // Stop music starts disabled and is enabled only by a sound that started playing.
    Button5->setEnabled(false);
    for (QPushButton* b : {BrnAddRule, Button1, btnModify, Button5})
        ruleButtons->addWidget(b);
    ruleButtons->addStretch();
    grid->addLayout(ruleButtons, 0, 2, 4, 1);
    grid->setColumnStretch(1, 1);

    // The controls show the settings before any handler is connected: reading writes nothing.
    RefreshRuleList();
    for (const std::string& name : m_core.FilterChoices())
        cbFilters->addItem(Q(name));
    // findText gives -1 for a name not in the list, which is clamped to 0, the "None" entry.
    cbFilters->setCurrentIndex(std::max(0, cbFilters->findText(Q(m_core.Choices.Filter))));
    chbAllowStretch->setChecked(m_core.Ini().ReadBool(keys::kMain, keys::kAllowStretch, false));
    panCol->SetColor(m_core.Choices.Color);
    // Indexed by colour mode in the order ColorModeFromChoice uses; LoadChoices keeps the mode in
    // 0..3.
    QRadioButton* byMode[] = {RadioAutoCol, RadioUserCol, RadioDeskCol, RadioRandomCol};
    byMode[m_core.Choices.ColorMode]->setChecked(true);
    PanSetUserColor->setVisible(RadioUserCol->isChecked());

    connect(ChbActive, &QCheckBox::toggled, this, &TFormPlacerMain::ChbActiveClick);
    connect(chbAllowStretch, &QCheckBox::clicked, this, &TFormPlacerMain::chbAllowStretchClick);
    connect(Button4, &QPushButton::clicked, this, &TFormPlacerMain::Button4Click);
    // All four radio buttons share one handler, which reads back whichever one is checked.
    for (QRadioButton* radio : byMode)
        connect(radio, &QRadioButton::clicked, this, &TFormPlacerMain::RadioUserColClick);
    connect(btnColSel, &QPushButton::clicked, this, &TFormPlacerMain::btnColSelClick);
    connect(cbFilters, &QComboBox::currentIndexChanged, this, &TFormPlacerMain::cbFiltersChange);
    connect(lv, &QTreeWidget::itemChanged, this, &TFormPlacerMain::lvChange);
    connect(lv, &QTreeWidget::itemDoubleClicked, this, &TFormPlacerMain::btnModifyClick);
    connect(BrnAddRule, &QPushButton::clicked, this, &TFormPlacerMain::BrnAddRuleClick);
    connect(Button1, &QPushButton::clicked, this, &TFormPlacerMain::Button1Click);
    connect(btnModify, &QPushButton::clicked, this, &TFormPlacerMain::btnModifyClick);
    connect(Button5, &QPushButton::clicked, this, &TFormPlacerMain::Button5Click);
    // A failed playback disables Stop music again.
    if (m_player)
        connect(m_player.get(), &SoundPlayer::Failed, this, [this] { Button5->setEnabled(false); });
}

TFormPlacerMain::~TFormPlacerMain() = default;

void TFormPlacerMain::RefreshRuleList() {
    // Blocks itemChanged while the items are rebuilt; otherwise each setCheckState would reach
    // lvChange.
    const QSignalBlocker block(lv);
    lv->clear();
    const RuleList& rules = m_core.Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        auto* item = new QTreeWidgetItem(lv, {Q(RuleCaption(rules[i])), Q(ActionCaption(rules[i]))});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, rules[i].Enabled == 1 ? Qt::Checked : Qt::Unchecked);
        // Each item carries its rule's index into the core's list, so any change to the list must
        // rebuild the items to keep the indices right.
        item->setData(0, kRuleRole, int(i));
    }
}

int TFormPlacerMain::SelectedRule() const {
    const QTreeWidgetItem* item = lv->currentItem();
    // A current item that is not selected counts as no selection; a stored index outside the list
    // also gives -1.
    if (!item || !item->isSelected())
        return -1;
    const int index = item->data(0, kRuleRole).toInt();
    return index >= 0 && index < int(m_core.Rules().size()) ? index : -1;
}

int TFormPlacerMain::ColorModeFromChoice() const {
    if (RadioAutoCol->isChecked())
        return 0;
    if (RadioUserCol->isChecked())
        return 1;
    if (RadioDeskCol->isChecked())
        return 2;
    if (RadioRandomCol->isChecked())
        return 3;
    // With no radio button checked the result is 0, the Auto mode.
    return 0;
}

void TFormPlacerMain::ChbActiveClick() {
    Guarded([&] { m_core.SetActive(ChbActive->isChecked()); });
}

void TFormPlacerMain::chbAllowStretchClick() {
    Guarded([&] { m_core.Ini().WriteBool(keys::kMain, keys::kAllowStretch, chbAllowStretch->isChecked()); });
}

void TFormPlacerMain::RadioUserColClick() {
    PanSetUserColor->setVisible(RadioUserCol->isChecked());
    m_core.Choices.ColorMode = ColorModeFromChoice();
    Guarded([&] {
        // The mode and the swatch colour are written together, so a colour picked earlier is saved
        // here.
        m_core.Ini().WriteValues({{keys::kMain, keys::kColorMode, std::to_string(m_core.Choices.ColorMode)},
                                  {keys::kMain, keys::kColorUser, std::to_string(panCol->Color())}});
    });
}

void TFormPlacerMain::btnColSelClick() {
    if (!m_ui.PickColor)
        return;
    // Used by the next change at once; written with the next click on a colour button.
    if (const auto chosen = m_ui.PickColor(panCol->Color(), this)) {
        panCol->SetColor(*chosen);
        m_core.Choices.Color = *chosen;
    }
}

void TFormPlacerMain::cbFiltersChange() {
    m_core.Choices.Filter = cbFilters->currentText().toStdString();
    Guarded([&] { m_core.Ini().WriteString(keys::kSection, keys::kFilter, m_core.Choices.Filter); });
}

void TFormPlacerMain::Button4Click() {
    // The dialog is given the settings file; without RunModal it is never shown.
    TFormStretchSettings dialog(m_core.Ini(), m_ui.ShowMessage, this);
    if (m_ui.RunModal)
        m_ui.RunModal(dialog);
}

void TFormPlacerMain::BrnAddRuleClick() {
    TFormPlacerAddRule editor(m_core.FilterChoices(), m_ui, this);
    if (RunEditor(editor) != QDialog::Accepted)
        return;
    // New rules are enabled (1) and appended, so they run last; the list shows them even when
    // saving fails and the message appears.
    m_core.Rules().push_back(TRule{1, editor.Action, std::move(editor.Conditions)});
    RefreshRuleList();
    Guarded([&] { m_core.SaveRules(); });
}

void TFormPlacerMain::btnModifyClick() {
    const int index = SelectedRule();
    if (index < 0)
        return;
    TFormPlacerAddRule editor(m_core.FilterChoices(), m_ui, this);
    editor.LoadRule(m_core.Rules()[std::size_t(index)]);
    if (RunEditor(editor) != QDialog::Accepted)
        return;
    // Only the conditions and the action are replaced; Enabled keeps its value, ticked or not.
    TRule& rule = m_core.Rules()[std::size_t(index)];
    rule.Conditions = std::move(editor.Conditions);
    rule.Action = editor.Action;
    RefreshRuleList();
    Guarded([&] { m_core.SaveRules(); });
}

void TFormPlacerMain::Button1Click() {
    const int index = SelectedRule();
    if (index < 0)
        return;
    // Erasing shifts later rules down by one; the refresh gives their items the new indices.
    m_core.Rules().erase(m_core.Rules().begin() + index);
    RefreshRuleList();
    Guarded([&] { m_core.SaveRules(); });
}

void TFormPlacerMain::lvChange(QTreeWidgetItem* item, int column) {
    // itemChanged also fires for caption changes; only column 0, which holds the tick, is looked
    // at.
    if (!item || column != 0)
        return;
    const int index = item->data(0, kRuleRole).toInt();
    if (index < 0 || index >= int(m_core.Rules().size()))
        return;
    TRule& rule = m_core.Rules()[std::size_t(index)];
    const bool ticked = item->checkState(0) == Qt::Checked;
    // A caption change is no toggle; an unticked rule that holds 2 stays 2 until it is ticked.
    if (ticked == (rule.Enabled == 1))
        return;
    // Only here does a tick reach the file: unticking sets 0 and ticking sets 1.
    rule.Enabled = ticked ? 1 : 0;
    Guarded([&] { m_core.SaveRules(); });
}

void TFormPlacerMain::PlaySound(const std::string& path) {
    // Stop music is enabled only when Play reports that it started.
    if (m_player && m_player->Play(path))
        Button5->setEnabled(true);
}

void TFormPlacerMain::Button5Click() {
    if (m_player)
        m_player->Stop();
    // The button is disabled even without a player, where there is nothing to stop.
    Button5->setEnabled(false);
}

} // namespace muralo::placer
