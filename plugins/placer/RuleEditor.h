#pragma once

#include "plugins/placer/Rules.h"
#include "plugins/placer/Widgets.h"

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace muralo::placer {

// The dialog for one rule, new or modified. It works on its own copies of the conditions and the
// action; the settings page takes them when it closes with Ok.
class TFormPlacerAddRule : public QDialog {
    Q_OBJECT
public:
    // filterChoices: "None" and the filter names, as the settings page offers them.
    TFormPlacerAddRule(std::vector<std::string> filterChoices, PlacerUi ui, QWidget* parent = nullptr);

    // Pre-fills the editor from a rule (Modify).
    void LoadRule(const TRule& rule);

    std::vector<TCondition> Conditions;
    TMyAction Action;

    QGroupBox* GroupBox1;
    QListWidget* lbCondList;
    QComboBox* cbCondType;
    QComboBox* cbSign;
    QComboBox* cbValue;
    PathEdit* Ded;
    QPushButton* Button3;
    QPushButton* Button4;
    QComboBox* cbORAND;
    QGroupBox* GroupBox2;
    QComboBox* cbAct;
    QComboBox* cbActValue;
    PathEdit* FEdSound;
    QWidget* PanSetUserColor;
    ColorSwatch* PanCol;
    QPushButton* Button2;
    QPushButton* Ok;
    QPushButton* Cancel;

    void cbCondTypeChange();
    void Button3Click();
    void Button4Click();
    void lbCondListClick(QListWidgetItem* item);
    void cbORANDChange();
    void cbActChange();
    void cbActValueChange();
    void Button2Click();
    void OkClick();
    void CancelClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RedrawList();
    void HideLinkBox();

    std::vector<std::string> m_filterChoices;
    PlacerUi m_ui;
    int m_clickedCondition = -1;
};

} // namespace muralo::placer
