/*
 * Drives the Placer's Qt windows without showing them. The main page TFormPlacerMain sits over a
 * PlacerCore in a temporary folder, and the rule editor TFormPlacerAddRule and the stretch
 * settings dialog are tested along with their helpers. PlacerUi callbacks stand in for message
 * boxes, colour picking, modal runs and the default sound, and record what was asked. The page's
 * RunEditor hook fills in and closes each editor in place. Tests click widgets, then check the
 * widgets' state, the exact rules in rules.dat and the lines written to muralo.ini.
 */
#include "PlacerFolder.h"
#include "plugins/placer/PlacerPage.h"
#include "plugins/placer/RuleEditor.h"
#include "plugins/placer/StretchSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace muralo::placer {
namespace {

std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

// The settings file's lines end with CR LF.
std::string WithoutCr(std::string text) {
    // Every CR is removed, so expected texts can be written with "\n" alone.
    std::erase(text, '\r');
    return text;
}

// One entry per list line, including the link lines shown between conditions.
std::vector<std::string> Lines(const QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// A player that records and can be told to refuse.
class FakePlayer : public SoundPlayer {
public:
    // Not owned: it points at the fixture's Played, which is destroyed after Page and so after the
    // player.
    std::vector<std::string>* Log;
    // Set to false to make Play report that the sound did not start.
    bool Starts = true;
    explicit FakePlayer(std::vector<std::string>* log) : Log(log) {}
    bool Play(const std::string& path) override {
        Log->push_back("play " + path);
        return Starts;
    }
    void Stop() override { Log->push_back("stop"); }
};

class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() {
        m_ui.ShowMessage = [this](const std::string& text) { Messages.push_back(text); };
        // The picker ignores the starting colour and returns whatever PickedColor holds at that
        // moment.
        m_ui.PickColor = [this](TColor, QWidget*) { return PickedColor; };
        // Each modal dialog is closed as rejected at once, without being shown, and counted in
        // ModalRuns.
        m_ui.RunModal = [this](QDialog& dialog) {
            ++ModalRuns;
            dialog.done(QDialog::Rejected);
            return int(QDialog::Rejected);
        };
        // A fixed default sound, so the editor's sound box has a known starting text.
        m_ui.DefaultSound = [] { return std::string("/usr/share/sounds/freedesktop/stereo/bell.oga"); };
    }
    // Must come after the test has put its files into Folder, because the core and the page read
    // them here: a damaged rules.dat is reported during this call.
    void MakePage() {
        PlacerEnvironment environment;
        environment.ShowMessage = m_ui.ShowMessage;
        environment.Log = [this](const std::string& text) { LogLines.push_back(text); };
        // The screen is fixed at 1024 x 768, whatever display the tests run on.
        environment.ScreenSize = [] { return QSize(1024, 768); };
        m_core = std::make_unique<PlacerCore>(Folder.Path(), environment);
        auto player = std::make_unique<FakePlayer>(&Played);
        // The raw pointer is kept before the page takes ownership of the player.
        Player = player.get();
        Page = std::make_unique<TFormPlacerMain>(*m_core, m_ui, std::move(player));
    }
    // Throws FormatError if rules.dat is damaged, which fails the test.
    RuleList FileRules() const { return DecodeRules(Folder.Get("rules.dat")); }
    std::string Ini() const { return WithoutCr(Folder.Get("muralo.ini")); }
    // Runs the page's next editor through fill, then presses Ok (or Cancel).
    void NextEditor(std::function<void(TFormPlacerAddRule&)> fill, bool ok = true) {
        // Replaces the page's modal run of its next editor. The hook fills the editor in, presses
        // Ok or Cancel, and returns the editor's result as the answer the page acts on.
        Page->RunEditor = [fill, ok](TFormPlacerAddRule& editor) {
            fill(editor);
            if (ok)
                editor.OkClick();
            else
                editor.CancelClick();
            return editor.result();
        };
    }
    void Select(int row) { Page->lv->setCurrentItem(Page->lv->topLevelItem(row)); }

    test::PlacerFolder Folder;
    PlacerUi m_ui;
    std::optional<TColor> PickedColor;
    int ModalRuns = 0;
    std::vector<std::string> Messages;
    std::vector<std::string> LogLines;
    std::vector<std::string> Played;
    FakePlayer* Player = nullptr;
    // Declared before Page so that Page, which is built on *m_core, is destroyed first.
    std::unique_ptr<PlacerCore> m_core;
    std::unique_ptr<TFormPlacerMain> Page;
};

void AddCondition(TFormPlacerAddRule& e, const char* kind, const char* sign, const char* value) {
    e.cbCondType->setCurrentText(QString::fromUtf8(kind));
    e.cbSign->setCurrentText(QString::fromUtf8(sign));
    // Ded, the folder box, is shown only for "Image Path"; every other kind takes its value from
    // cbValue.
    if (e.Ded->isHidden())
        e.cbValue->setCurrentText(QString::fromUtf8(value));
    else
        e.Ded->SetText(value);
    // Button3 adds the built condition to the editor's list.
    e.Button3Click();
}

TEST_F(WindowsTest, AddModifyToggleDeleteWriteTheFileEachTime) {
    MakePage();
    // Add: a style rule with two conditions.
    NextEditor([](TFormPlacerAddRule& e) {
        AddCondition(e, "Image width", ">", "Screen width");
        AddCondition(e, "Image type", "=", "Jpeg image");
        e.cbAct->setCurrentText(QStringLiteral("Set wallpaper style"));
        e.cbActValue->setCurrentText(QStringLiteral("Tile"));
    });
    Page->BrnAddRule->click();
    // The colour of a new rule is kInactiveCaptionText, the editor's starting panel colour. The
    // first condition's link is empty and the second's is "AND".
    TRule style{1,
                {"Set wallpaper style", "Tile", kInactiveCaptionText},
                {{"Image width", ">", "Screen width", 0, ""}, {"Image type", "=", "Jpeg image", 0, "AND"}}};
    EXPECT_EQ(FileRules(), RuleList{style});
    ASSERT_EQ(Page->lv->topLevelItemCount(), 1);
    EXPECT_EQ(Page->lv->topLevelItem(0)->text(0).toStdString(),
              "Image width > Screen width AND Image type = Jpeg image");
    EXPECT_EQ(Page->lv->topLevelItem(0)->text(1).toStdString(), "Set wallpaper style (Tile)");
    // Enabled 1 shows as a ticked box.
    EXPECT_EQ(Page->lv->topLevelItem(0)->checkState(0), Qt::Checked);

    // A cancelled editor changes nothing.
    NextEditor([](TFormPlacerAddRule& e) { AddCondition(e, "Image height", "<", "10"); }, false);
    Page->BrnAddRule->click();
    EXPECT_EQ(FileRules(), RuleList{style});

    // Add a sound rule, then modify the first rule into a user-colour rule.
    NextEditor([](TFormPlacerAddRule& e) {
        AddCondition(e, "Image Path", "Contains", "/home/ann/Sea");
        e.cbAct->setCurrentText(QStringLiteral("Play sound"));
        e.FEdSound->SetText("/s/ding.wav");
    });
    Page->BrnAddRule->click();
    TRule sound{
        1, {"Play sound", "/s/ding.wav", kInactiveCaptionText}, {{"Image Path", "Contains", "/home/ann/Sea", 0, ""}}};
    EXPECT_EQ(FileRules(), (RuleList{style, sound}));

    // Set before the editor runs, so its colour button (Button2) takes 0x00FF00 into the action.
    PickedColor = 0x00FF00;
    Select(0);
    NextEditor([](TFormPlacerAddRule& e) {
        e.cbAct->setCurrentText(QStringLiteral("Set background color"));
        e.cbActValue->setCurrentText(QStringLiteral("User color"));
        EXPECT_FALSE(e.PanSetUserColor->isHidden());
        e.Button2Click();
    });
    Page->btnModify->click();
    TRule colour = style;
    colour.Action = {"Set background color", "User color", 0x00FF00};
    // The rule is changed in place at row 0, keeping its conditions, and the sound rule is
    // untouched.
    EXPECT_EQ(FileRules(), (RuleList{colour, sound}));

    // Toggle the second rule off and on.
    Page->lv->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    // Unticking writes the file at once, storing Enabled 0.
    sound.Enabled = 0;
    EXPECT_EQ(FileRules(), (RuleList{colour, sound}));
    Page->lv->topLevelItem(1)->setCheckState(0, Qt::Checked);
    sound.Enabled = 1;
    EXPECT_EQ(FileRules(), (RuleList{colour, sound}));

    // Delete both: the file is the four-byte empty list, not gone.
    Select(0);
    // Button1 deletes the selected rule; the sound rule then moves up to row 0.
    Page->Button1->click();
    EXPECT_EQ(FileRules(), RuleList{sound});
    Select(0);
    Page->Button1->click();
    // The last delete leaves the four-byte empty list, not a missing file.
    EXPECT_EQ(Folder.Get("rules.dat"), std::string(4, '\0'));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(WindowsTest, WithoutASelectedRuleModifyAndDeleteDoNothing) {
    Folder.Put("rules.dat",
               EncodeRules({TRule{1, {"Set wallpaper style", "Tile", 0}, {{"Image width", ">", "1", 0, ""}}}}));
    MakePage();
    const std::string before = Folder.Get("rules.dat");
    bool opened = false;
    // This hook would only record that an editor was opened, so modify without a selection must
    // not reach it.
    Page->RunEditor = [&](TFormPlacerAddRule&) {
        opened = true;
        return int(QDialog::Accepted);
    };
    Page->lv->clearSelection();
    Page->btnModify->click();
    Page->Button1->click();
    EXPECT_FALSE(opened);
    EXPECT_EQ(Folder.Get("rules.dat"), before);
    EXPECT_EQ(Page->lv->topLevelItemCount(), 1);
}

TEST_F(WindowsTest, ModifyWithoutTouchingKeepsTheRule) {
    const TRule rule{1,
                     {"Set background color", "User color", 0x123456},
                     {{"Image Aspect Ratio", "=", "Landscape", 0, ""}, {"Image height", "<", "700", 0, "OR"}}};
    Folder.Put("rules.dat", EncodeRules({rule}));
    MakePage();
    Select(0);
    NextEditor([](TFormPlacerAddRule& e) {
        EXPECT_EQ(e.cbAct->currentText().toStdString(), "Set background color");
        EXPECT_EQ(e.cbActValue->currentText().toStdString(), "User color");
        EXPECT_FALSE(e.PanSetUserColor->isHidden());
        // Each condition is one line, with its link as a line of its own before it: 2 conditions
        // give 3 lines.
        EXPECT_EQ(Lines(e.lbCondList),
                  (std::vector<std::string>{"Image Aspect Ratio = Landscape", "OR", "Image height < 700"}));
    });
    Page->btnModify->click();
    EXPECT_EQ(FileRules(), RuleList{rule});
}

// Only Enabled 1 counts as on, so 2 shows unticked and ticking it stores 1, not 2.
TEST_F(WindowsTest, RuleWithOtherEnabledValueShowsUntickedAndTickingStoresOne) {
    TRule rule{2, {"Set wallpaper style", "Tile", 0}, {}};
    Folder.Put("rules.dat", EncodeRules({rule}));
    MakePage();
    ASSERT_EQ(Page->lv->topLevelItemCount(), 1);
    EXPECT_EQ(Page->lv->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Page->lv->topLevelItem(0)->text(0).toStdString(), ""); // no conditions: an empty column
    Page->lv->topLevelItem(0)->setCheckState(0, Qt::Checked);
    rule.Enabled = 1;
    EXPECT_EQ(FileRules(), RuleList{rule});
}

TEST_F(WindowsTest, DamagedRuleFileIsReportedAndKeptUntilTheRulesChange) {
    // The first 30 bytes of a valid encoding, so decoding fails.
    const std::string damaged = EncodeRules({TRule{1, {"Set wallpaper style", "Tile", 0}, {}}}).substr(0, 30);
    Folder.Put("rules.dat", damaged);
    MakePage();
    // Loading reports the damage once as a message and once as a log line, shows no rules, and
    // leaves the file as it was.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("damaged"), std::string::npos);
    ASSERT_EQ(LogLines.size(), 1u);
    EXPECT_NE(LogLines[0].find("rules.dat is damaged"), std::string::npos) << LogLines[0];
    EXPECT_EQ(Page->lv->topLevelItemCount(), 0);
    EXPECT_EQ(Folder.Get("rules.dat"), damaged);

    NextEditor([](TFormPlacerAddRule& e) { AddCondition(e, "Image width", "<", "5"); });
    Page->BrnAddRule->click();
    // The first save after the damage kept the old bytes under the .damaged name before writing
    // the new list.
    EXPECT_EQ(Folder.Get("rules.dat.damaged"), damaged);
    EXPECT_EQ(FileRules().size(), 1u);
}

TEST_F(WindowsTest, UnwritableRuleFileIsReportedAndTheListKeepsTheChange) {
    // Put makes rules.dat a folder holding x, so saving into it fails.
    Folder.Put("rules.dat/x", ""); // a folder where the file should be
    MakePage();
    Messages.clear();
    NextEditor([](TFormPlacerAddRule& e) { AddCondition(e, "Image width", "<", "5"); });
    Page->BrnAddRule->click();
    // The failed save gives one message, while the list still shows the new rule.
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Page->lv->topLevelItemCount(), 1);
}

TEST_F(WindowsTest, EditorValueListsFollowTheConditionKind) {
    // Built straight from a list of filter names, without a page.
    TFormPlacerAddRule e({"None", "Mosaic"}, m_ui);
    struct Case {
        const char* kind;
        std::vector<std::string> signs;
        std::vector<std::string> values; // empty: left as they were
        bool editable;
        bool folder;
    } cases[] = {
        {"Image Aspect Ratio", {"="}, {"Portrait", "Landscape", "Like screen"}, false, false},
        {"Image Path", {"=", "<", ">", "Contains"}, {}, false, true},
        {"Image width",
         {"=", "<", ">"},
         {"Screen width", "Screen height", "Screen visible area width", "Screen visible area height"},
         true,
         false},
        {"Image height", {"=", "<", ">"}, {}, true, false},
        {"Image type",
         {"="},
         {"Jpeg image", "Bmp image", "Png image", "Gif image", "WebP image", "Tiff image", "Heic image", "Avif image"},
         false,
         false},
        {"Screen Resolution",
         {"="},
         {"640x480", "800x600", "1024x768", "1152x864", "1280x720", "1280x768", "1280x960", "1280x1024", "1360x768",
          "1600x900", "1600x1024", "1600x1200"},
         false,
         false},
    };
    // The editor starts on the "Image width" kind.
    EXPECT_EQ(e.cbCondType->currentText().toStdString(), "Image width");
    std::vector<std::string> previous = Items(e.cbValue);
    // Cases run in order on one editor. A kind without its own values keeps the previous case's
    // items: "Image Path" keeps the aspect values and "Image height" keeps the width values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        e.cbCondType->setCurrentText(QString::fromUtf8(c.kind));
        EXPECT_EQ(Items(e.cbSign), c.signs);
        EXPECT_EQ(e.cbSign->currentIndex(), 0);
        EXPECT_EQ(Items(e.cbValue), c.values.empty() ? previous : c.values);
        // A kind with its own value list must also reset its choice to the first value.
        if (!c.folder && !c.values.empty()) {
            EXPECT_EQ(e.cbValue->currentIndex(), 0);
        }
        EXPECT_EQ(e.cbValue->isEditable(), c.editable);
        // For "Image Path" the folder box replaces the value list, and for every other kind the
        // list shows.
        EXPECT_EQ(e.Ded->isHidden(), !c.folder);
        EXPECT_EQ(e.cbValue->isHidden(), c.folder);
        previous = Items(e.cbValue);
    }
}

TEST_F(WindowsTest, EditorActionsAndTheirValues) {
    // A new editor starts on "Set background color" with "Auto" and the kInactiveCaptionText
    // colour.
    TFormPlacerAddRule e({"None", "Mosaic"}, m_ui);
    EXPECT_EQ(e.Action.ActionName, "Set background color");
    EXPECT_EQ(e.Action.ActionValue, "Auto");
    EXPECT_EQ(e.PanCol->Color(), kInactiveCaptionText);
    struct Case {
        const char* action;
        std::vector<std::string> values;
    } cases[] = {
        {"Apply filter", {"None", "Mosaic"}},
        {"Set wallpaper style", {"Stretch", "Auto", "Tile", "Center"}},
        {"Set background color", {"Auto", "User color", "Desktop", "Random"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        e.cbAct->setCurrentText(QString::fromUtf8(c.action));
        EXPECT_EQ(Items(e.cbActValue), c.values);
        EXPECT_EQ(e.Action.ActionName, c.action);
        // Choosing an action also chooses its first value.
        EXPECT_EQ(e.Action.ActionValue, c.values[0]);
        EXPECT_FALSE(e.cbActValue->isHidden());
        EXPECT_TRUE(e.FEdSound->isHidden());
        EXPECT_TRUE(e.PanSetUserColor->isHidden());
    }
    // Only the "User color" value shows the colour panel.
    e.cbActValue->setCurrentText(QStringLiteral("User color"));
    EXPECT_FALSE(e.PanSetUserColor->isHidden());
    e.cbAct->setCurrentText(QStringLiteral("Play sound"));
    EXPECT_TRUE(e.cbActValue->isHidden());
    EXPECT_FALSE(e.FEdSound->isHidden());
    EXPECT_TRUE(e.PanSetUserColor->isHidden());
    // The sound box starts with the DefaultSound callback's path.
    EXPECT_EQ(e.FEdSound->Text(), "/usr/share/sounds/freedesktop/stereo/bell.oga");
}

TEST_F(WindowsTest, EditorConditionLinesLinksAndDelete) {
    TFormPlacerAddRule e({"None"}, m_ui);
    // Ok without a condition asks for one and stays open.
    e.OkClick();
    EXPECT_EQ(Messages, std::vector<std::string>{"You need specify at least 1 condition. Press Add button to add "
                                                 "condition to list"});
    EXPECT_EQ(e.result(), 0);

    AddCondition(e, "Image width", ">", "1200");
    // A later condition gets the link "AND" unless it is changed.
    AddCondition(e, "Image Aspect Ratio", "=", "Portrait");
    // The folder box takes over from the value list, which keeps the aspect values.
    e.cbCondType->setCurrentText(QStringLiteral("Image Path"));
    EXPECT_EQ(Items(e.cbValue), (std::vector<std::string>{"Portrait", "Landscape", "Like screen"}));
    e.Ded->SetText("/home/ann/Sea");
    e.Button3Click();
    EXPECT_EQ(Lines(e.lbCondList),
              (std::vector<std::string>{"Image width > 1200", "AND", "Image Aspect Ratio = Portrait", "AND",
                                        "Image Path = /home/ann/Sea"}));

    // Clicking a link line offers the link box over it; choosing OR changes that condition's link.
    e.show();
    e.lbCondListClick(e.lbCondList->item(1));
    EXPECT_FALSE(e.cbORAND->isHidden());
    EXPECT_EQ(e.cbORAND->currentText().toStdString(), "AND");
    EXPECT_EQ(e.cbORAND->x(), e.lbCondList->x() + 6);
    EXPECT_EQ(e.cbORAND->y(), e.lbCondList->y() + e.lbCondList->visualItemRect(e.lbCondList->item(1)).top() + 1);
    // The builder shows the clicked condition.
    EXPECT_EQ(e.cbCondType->currentText().toStdString(), "Image Aspect Ratio");
    EXPECT_EQ(e.cbValue->currentText().toStdString(), "Portrait");
    e.cbORAND->setCurrentText(QStringLiteral("OR"));
    // The change handler stores the link in the condition after the line, hides the box and
    // redraws the line.
    e.cbORANDChange();
    EXPECT_TRUE(e.cbORAND->isHidden());
    EXPECT_EQ(e.Conditions[1].CondLink, "OR");
    EXPECT_EQ(Lines(e.lbCondList)[1], "OR");

    // A condition line loads the builder, and an editable value that is not in the list stays as typed.
    e.lbCondListClick(e.lbCondList->item(0));
    EXPECT_TRUE(e.cbORAND->isHidden());
    EXPECT_EQ(e.cbValue->currentText().toStdString(), "1200");
    EXPECT_EQ(e.Conditions.size(), 3u);

    // Delete without a selection does nothing; deleting the first makes the next one first.
    e.lbCondList->setCurrentRow(-1);
    // Button4 is delete; with no current row it removes nothing.
    e.Button4Click();
    EXPECT_EQ(e.Conditions.size(), 3u);
    e.lbCondList->setCurrentRow(0);
    e.Button4Click();
    // The new first condition's link line is gone; the remaining "AND" belongs to Image Path.
    EXPECT_EQ(Lines(e.lbCondList),
              (std::vector<std::string>{"Image Aspect Ratio = Portrait", "AND", "Image Path = /home/ann/Sea"}));
    // A link line stands for its condition.
    e.lbCondList->setCurrentRow(1);
    // Deleting at a link line removes the condition after it, here "Image Path".
    e.Button4Click();
    EXPECT_EQ(Lines(e.lbCondList), (std::vector<std::string>{"Image Aspect Ratio = Portrait"}));

    e.OkClick();
    // With one condition left, Ok now accepts.
    EXPECT_EQ(e.result(), int(QDialog::Accepted));
}

TEST_F(WindowsTest, EditorRefusesASizeThatIsNoNumberAtOk) {
    struct Case {
        const char* kind;
        const char* value;
        bool accepted;
    } cases[] = {
        {"Image width", "12OO", false},
        {"Image height", "", false},
        {"Image height", "tall", false},
        {"Image width", "1200", true},
        {"Image height", "Screen visible area height", true},
        {"Image Path", "tall", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        Messages.clear();
        // A new editor for each case, so conditions do not pile up across cases.
        TFormPlacerAddRule e({"None"}, m_ui);
        AddCondition(e, c.kind, "=", c.value);
        e.OkClick();
        EXPECT_EQ(e.result(), c.accepted ? int(QDialog::Accepted) : 0);
        ASSERT_EQ(Messages.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            // The message quotes the value, then the kind and sign of the condition it came from.
            EXPECT_EQ(Messages[0], "'" + std::string(c.value) + "' is not a size (condition " + c.kind +
                                       " =). Give a number of pixels or a screen size.");
        }
    }
}

TEST_F(WindowsTest, SettingsPageReadsAndWritesTheSettingsFile) {
    // BColorMode 1 is the user colour, with BColorUser 255. A missing Active means off, and
    // Button5 (stop music) starts disabled.
    Folder.Put("muralo.ini", "[main]\nallowstretch=1\nBColorMode=1\nBColorUser=255\n[Placer Plugin]\nFilter=none\n");
    MakePage();
    EXPECT_TRUE(Page->chbAllowStretch->isChecked());
    EXPECT_TRUE(Page->RadioUserCol->isChecked());
    EXPECT_FALSE(Page->PanSetUserColor->isHidden());
    EXPECT_EQ(Page->panCol->Color(), 255);
    EXPECT_EQ(Page->cbFilters->currentText().toStdString(), "None");
    EXPECT_FALSE(Page->ChbActive->isChecked());
    EXPECT_FALSE(Page->Button5->isEnabled());
    // Reading wrote nothing.
    EXPECT_EQ(Ini(), "[main]\nallowstretch=1\nBColorMode=1\nBColorUser=255\n[Placer Plugin]\nFilter=none\n");

    // A new colour alone is used at once but written only with the next colour button.
    PickedColor = 0xFF0000;
    // The picked colour is used at once in the core's choices, but the file keeps 255 until the
    // next colour radio button is clicked.
    Page->btnColSel->click();
    EXPECT_EQ(m_core->Choices.Color, 0xFF0000);
    EXPECT_NE(Ini().find("BColorUser=255\n"), std::string::npos);
    // The random colour button writes mode 3 together with the pending colour, 16711680 =
    // 0xFF0000.
    Page->RadioRandomCol->click();
    EXPECT_NE(Ini().find("BColorMode=3\n"), std::string::npos);
    EXPECT_NE(Ini().find("BColorUser=16711680\n"), std::string::npos);
    EXPECT_TRUE(Page->PanSetUserColor->isHidden());
    EXPECT_EQ(m_core->Choices.ColorMode, 3);

    // The box was ticked from the file, so clicking clears it and writes 0.
    Page->chbAllowStretch->click();
    EXPECT_NE(Ini().find("allowstretch=0\n"), std::string::npos);
    Page->ChbActive->click();
    EXPECT_NE(Ini().find("Active=1\n"), std::string::npos);
    EXPECT_TRUE(m_core->Active());

    // Button4 opens the stretch settings. The fixture's modal run rejects it, and closing writes
    // the default ranges 0.05 and 0.3.
    Page->Button4->click();
    EXPECT_EQ(ModalRuns, 1);
    EXPECT_NE(Ini().find("AspectRange=0.05\n"), std::string::npos);
    EXPECT_NE(Ini().find("StretchRange=0.3\n"), std::string::npos);
}

TEST_F(WindowsTest, PageFitsThePluginsDialog) {
    MakePage();
    Page->RadioUserCol->click(); // the tallest state: the colour panel shown
    // The dialog is 802 x 453 with a 195 pixels wide tree on the left; the page gets the rest.
    const QSize least = Page->minimumSizeHint();
    EXPECT_LE(least.width(), 802 - 195);
    EXPECT_LE(least.height(), 453);
}

// Colour mode 9 is not a known mode, so the page ticks the desktop colour and the core takes mode
// 2.
TEST_F(WindowsTest, UnknownColourModeLeavesDesktopColourTicked) {
    Folder.Put("muralo.ini", "[main]\nBColorMode=9\n");
    MakePage();
    EXPECT_TRUE(Page->RadioDeskCol->isChecked());
    EXPECT_EQ(m_core->Choices.ColorMode, 2);
}

// Button5 is enabled only while a sound has started. A click on it, a start that Play refuses and
// the player's Failed signal each leave it disabled.
TEST_F(WindowsTest, StopMusicFollowsThePlayer) {
    MakePage();
    Page->PlaySound("/s/a.wav");
    EXPECT_TRUE(Page->Button5->isEnabled());
    Page->Button5->click();
    EXPECT_FALSE(Page->Button5->isEnabled());
    Player->Starts = false;
    Page->PlaySound("/s/missing.wav");
    EXPECT_FALSE(Page->Button5->isEnabled());
    Player->Starts = true;
    Page->PlaySound("/s/broken.wav");
    Q_EMIT Player->Failed();
    EXPECT_FALSE(Page->Button5->isEnabled());
    // "stop" appears only once, from the button: neither a refused start nor Failed calls Stop.
    EXPECT_EQ(Played, (std::vector<std::string>{"play /s/a.wav", "stop", "play /s/missing.wav", "play /s/broken.wav"}));
}

// Offscreen and without a display the screen is the one the program lays pictures out for.
TEST(ScreenTest, WithoutADisplayTheProgramsAssumedScreen) {
    const char* display = std::getenv("DISPLAY");
    const std::string keep = display ? display : "";
    ::unsetenv("DISPLAY");
    const std::pair<const char*, QSize> cases[] = {{"640x480", QSize(640, 480)},
                                                   {nullptr, QSize(1920, 1080)},
                                                   {"0x5", QSize(1920, 1080)},
                                                   {"wide", QSize(1920, 1080)}};
    for (const auto& [setting, size] : cases) {
        if (setting)
            ::setenv("MURALO_SCREEN_SIZE", setting, 1);
        else
            ::unsetenv("MURALO_SCREEN_SIZE");
        EXPECT_EQ(PrimaryScreenSize(), size) << (setting ? setting : "unset");
    }
    ::unsetenv("MURALO_SCREEN_SIZE");
    // DISPLAY is put back only if it was set, and stays unset otherwise.
    if (display)
        ::setenv("DISPLAY", keep.c_str(), 1);
}

TEST(StretchSettingsTest, ClosingWritesTheRoundedPositions) {
    struct Case {
        const char* ini;
        int aspect, size;
        const char* written;
    } cases[] = {
        {"", 5, 3, "AspectRange=0.05\nStretchRange=0.3\n"},
        {"[main]\nAspectRange=0.123\nStretchRange=0.36\n", 12, 4, "AspectRange=0.12\nStretchRange=0.4\n"},
        {"[main]\nAspectRange=0.125\nStretchRange=0.25\n", 12, 2, "AspectRange=0.12\nStretchRange=0.2\n"},
        {"[main]\nAspectRange=7\nStretchRange=-1\n", 100, 0, "AspectRange=1\nStretchRange=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        test::PlacerFolder folder;
        folder.Put("muralo.ini", c.ini);
        TIniFile ini(folder.Path("muralo.ini"));
        TFormStretchSettings dialog(ini, nullptr);
        EXPECT_EQ(dialog.tbAspect->value(), c.aspect);
        EXPECT_EQ(dialog.tbSize->value(), c.size);
        // Closing by reject still writes the sliders' positions back.
        dialog.reject();
        EXPECT_NE(WithoutCr(folder.Get("muralo.ini")).find(c.written), std::string::npos) << folder.Get("muralo.ini");
    }
}

TEST(StretchSettingsTest, TextsByPosition) {
    // Each pair checks the text at one position. 9/10 and 29/30 are band edges, and 50 to 89 share
    // one text.
    const std::pair<int, const char*> aspects[] = {
        {0, "The picture has screen aspect ratio - very little distortions"},
        {9, "The picture has screen aspect ratio - very little distortions"},
        {10, "The picture has like screen aspect ratio - little distortions"},
        {29, "The picture has similar to screen aspect ratio - visible distortions"},
        {30, "The picture has different of screen aspect ratio - medium distortions"},
        {50, "The picture has very different of screen aspect ratio - big distortions"},
        {89, "The picture has very different of screen aspect ratio - big distortions"},
        {100, "Square pictures - very big distortions"},
    };
    for (const auto& [position, text] : aspects)
        EXPECT_EQ(AspectText(position), text) << position;
    // Sizes 3 to 4 and 5 to 7 each share one text, and 8 has its own.
    const std::pair<int, const char*> sizes[] = {
        {2, "Allow stretch all pictures - even if They are very small"},
        {3, "Allow stretch small pictures, but not very small"},
        {4, "Allow stretch small pictures, but not very small"},
        {5, "Allow stretch medium pictures, not small"},
        {7, "Allow stretch medium pictures, not small"},
        {8, "Allow stretch only the pictures has almost screen size"},
    };
    for (const auto& [position, text] : sizes)
        EXPECT_EQ(SizeText(position), text) << position;
}

TEST(StretchSettingsTest, PreviewRectangles) {
    struct Case {
        int aspect, size;
        TRect wide, narrow, box;
    } cases[] = {
        // 40 / 1.33 = 30.08: 30 high, top 42 - 15.
        {0, 0, {15, 27, 55, 57}, {65, 27, 105, 57}, {60, 42, 60, 42}},
        // x = 5/120: 40 / 1.3717 = 29.16 and 40 / 1.3069 = 30.61.
        {5, 3, {15, 28, 55, 57}, {65, 27, 105, 58}, {42, 30, 78, 55}},
        // x = 100/120: 40 / 2.1633 = 18.49 and 40 / 0.8670 = 46.14.
        {100, 10, {15, 33, 55, 51}, {65, 19, 105, 65}, {0, 0, 120, 84}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.aspect) + " " + std::to_string(c.size));
        const StretchPreview p = PreviewRects(c.aspect, c.size);
        EXPECT_EQ(p.Wide, c.wide);
        EXPECT_EQ(p.Narrow, c.narrow);
        EXPECT_EQ(p.Size, c.box);
    }
}

} // namespace
} // namespace muralo::placer
