#pragma once

#include "plugins/placer/PlacerCore.h"
#include "plugins/placer/Sound.h"
#include "plugins/placer/Widgets.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace muralo::placer {

class TFormPlacerAddRule;

// The settings page the program embeds in its plug-ins dialog. Every change is written at once: rules to
// "rules.dat", the rest to "muralo.ini" (the plug-in's section and the program's Auto and colour keys).
class TFormPlacerMain : public QWidget, public ActionTarget {
    Q_OBJECT
public:
    // player: plays the "Play sound" actions; the page owns it.
    TFormPlacerMain(PlacerCore& core, PlacerUi ui, std::unique_ptr<SoundPlayer> player, QWidget* parent = nullptr);
    ~TFormPlacerMain() override;

    QCheckBox* ChbActive;
    QGroupBox* GroupBox1;
    QCheckBox* chbAllowStretch;
    QPushButton* Button4;
    QGroupBox* GroupBox2;
    QRadioButton* RadioUserCol;
    QRadioButton* RadioAutoCol;
    QRadioButton* RadioDeskCol;
    QRadioButton* RadioRandomCol;
    QWidget* PanSetUserColor;
    ColorSwatch* panCol;
    QPushButton* btnColSel;
    QGroupBox* GroupBox3;
    QComboBox* cbFilters;
    QTreeWidget* lv;
    QPushButton* BrnAddRule;
    QPushButton* Button1;
    QPushButton* btnModify;
    QPushButton* Button5;

    void RefreshRuleList();

    // Runs each rule editor the page opens; the default shows it modally. Tests fill it in and close it.
    std::function<int(TFormPlacerAddRule&)> RunEditor;

    // Sounds of matching rules; queue commands go elsewhere.
    void Add(std::uint8_t, const std::string&, std::int32_t) override {}
    void PlaySound(const std::string& path) override;

    void ChbActiveClick();
    void chbAllowStretchClick();
    void RadioUserColClick();
    void btnColSelClick();
    void cbFiltersChange();
    void Button4Click();
    void BrnAddRuleClick();
    void btnModifyClick();
    void Button1Click();
    void lvChange(QTreeWidgetItem* item, int column);
    void Button5Click();

private:
    int SelectedRule() const;
    int ColorModeFromChoice() const;
    // Runs a handler; an error (a file that cannot be written) becomes a message, the change in memory stays.
    template <class Handler> void Guarded(Handler&& handler);

    PlacerCore& m_core;
    PlacerUi m_ui;
    std::unique_ptr<SoundPlayer> m_player;
};

} // namespace muralo::placer
