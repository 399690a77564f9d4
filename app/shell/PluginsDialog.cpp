/*
 * Builds the plug-ins dialog and drives the plug-ins' lifecycle through host::PluginHost.
 * LoadPlugins loads each ".mup" module, and Embed takes what the plug-in hands over: its forms and
 * main menu go to the main window through PluginSite, an info panel is added to the scrolled
 * overview, and a node is added under the tree's root. Embed also gives the plug-in callbacks into
 * the dialog. Tree selection or a settings link ends in ShowPage, which shows either the overview
 * or one plug-in's main form. FreePlugins, also run by the destructor, removes panels and nodes
 * before the host frees the modules, and detaches any form a module left behind.
 */
#include "app/shell/PluginsDialog.h"

#include "app/shell/Guard.h"
#include "app/shell/LinkLabel.h"
#include "app/shell/Links.h"
#include "app/shell/TrayMenu.h"
#include "log/Trace.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace muralo {
namespace {

// Serves both as the root node's caption and as the overview band's heading.
constexpr const char* kRootCaption = "Installed plugins";
const QColor kBandColour(230, 235, 240);
const QColor kHeaderColour(79, 112, 136);

// A panel that paints its own colour whatever the style would give it.
QWidget* ColouredPanel(QWidget* parent, const QColor& colour) {
    auto* panel = new QWidget(parent);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    return panel;
}

// Sets the colour through the palette's WindowText role. Point size and weight go through the
// label's font.
QLabel* Label(QWidget* parent, const QString& text, int points, const QColor& colour, bool bold = false) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A small white underlined link for the dark header band. adjustSize fixes its width here, which
// TInfoPanel needs to place it from the right edge.
TLinkLabel* HeaderLink(QWidget* parent, const QString& caption) {
    auto* link = new TLinkLabel(parent);
    link->setText(caption);
    QFont font = link->font();
    font.setPointSize(8);
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    link->setPalette(palette);
    link->adjustSize();
    return link;
}

// Plug-in info strings may be null; a null string becomes an empty QString.
QString Text(const char* text) {
    return QString::fromUtf8(text ? text : "");
}

} // namespace

// A fixed 580×100 white box. It has a 21-pixel coloured header holding the name and two links,
// with the plug-in's description below it.
TInfoPanel::TInfoPanel(QWidget* parent, const host::Tplugin& plugin) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    QWidget* header = ColouredPanel(this, kHeaderColour);
    header->setGeometry(0, 0, kWidth, 21);
    m_settings = HeaderLink(header, QStringLiteral("settings"));
    m_settings->setObjectName(QStringLiteral("settings"));
    m_homePage = HeaderLink(header, QStringLiteral("plugin homepage"));
    m_homePage->setObjectName(QStringLiteral("homepage"));
    // Placed from the right edge, so both links read whole in any font; a long name gives way.
    m_homePage->move(kWidth - 6 - m_homePage->width(), 2);
    m_settings->move(m_homePage->x() - 12 - m_settings->width(), 2);
    QLabel* title = Label(header, QString(), 10, Qt::white, true);
    title->setObjectName(QStringLiteral("title"));
    // The name is elided to end 24 pixels before the settings link. For example, a homepage link
    // 90 wide sits at 580-6-90=484, a settings link 50 wide at 484-12-50=422, and the name gets
    // 398 pixels.
    title->setText(
        title->fontMetrics().elidedText(QString::fromStdString(plugin.Name), Qt::ElideRight, m_settings->x() - 24));
    title->move(8, 2);
    title->adjustSize();
    // A plug-in without Info gets an empty link address.
    m_homePage->SetLink(Text(plugin.Info ? plugin.Info->HomePage : nullptr));

    QLabel* description =
        Label(this, Text(plugin.Info ? plugin.Info->Description : nullptr), 10, QColor(128, 128, 128));
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setGeometry(4, 32, kWidth - 4, 88);
}

// The tree sits on the left at 195 pixels and panPlug fills the rest. panPlug holds panPrev, the
// overview: a heading band, the scroll area of info panels, and a bottom band with the website
// link. Plug-ins' main forms later become children of panPlug outside its layout.
TFormPlugins::TFormPlugins(host::PluginHost& host, PluginSite site, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_host(host), m_site(std::move(site)) {
    setObjectName(QStringLiteral("FormPlugins"));
    setWindowTitle(QStringLiteral("Plugins"));
    setFixedSize(802, 453);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tv = new QTreeWidget(this);
    m_tv->setObjectName(QStringLiteral("tv"));
    m_tv->setFixedWidth(195);
    m_tv->setHeaderHidden(true);
    m_tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tv);
    // The root's UserRole is never set, so lbClick reads it as a null plug-in and shows the
    // overview.
    m_root = new QTreeWidgetItem(m_tv, QStringList{QString::fromLatin1(kRootCaption)});

    m_panPlug = new QWidget(this);
    m_panPlug->setObjectName(QStringLiteral("panPlug"));
    layout->addWidget(m_panPlug, 1);
    auto* plugLayout = new QVBoxLayout(m_panPlug);
    plugLayout->setContentsMargins(0, 0, 0, 0);

    m_panPrev = ColouredPanel(m_panPlug, Qt::white);
    m_panPrev->setObjectName(QStringLiteral("panPrev"));
    plugLayout->addWidget(m_panPrev);
    auto* prevLayout = new QVBoxLayout(m_panPrev);
    prevLayout->setContentsMargins(0, 0, 0, 0);
    prevLayout->setSpacing(0);

    QWidget* panel3 = ColouredPanel(m_panPrev, kBandColour);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setFixedHeight(39);
    QLabel* caption = Label(panel3, QString::fromLatin1(kRootCaption), 13, Qt::black, true);
    QFont arial = caption->font();
    arial.setFamily(QStringLiteral("Arial"));
    caption->setFont(arial);
    auto* band = new QHBoxLayout(panel3);
    band->addWidget(caption);
    prevLayout->addWidget(panel3);

    m_sb = new QScrollArea(m_panPrev);
    m_sb->setObjectName(QStringLiteral("sb"));
    m_sb->setFrameShape(QFrame::NoFrame);
    // The content widget has no layout. Embed places each panel by hand and resizes the content to
    // NextPanelTop, so the scroll range follows the panel count.
    m_sbContent = new QWidget;
    m_sbContent->setAutoFillBackground(false);
    m_sb->setWidget(m_sbContent);
    m_sb->viewport()->setAutoFillBackground(false);
    prevLayout->addWidget(m_sb, 1);

    QWidget* panel2 = ColouredPanel(m_panPrev, kBandColour);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFixedHeight(41);
    auto* more = new TLinkLabel(panel2);
    more->setObjectName(QStringLiteral("more"));
    const QString webSite = QString::fromLatin1(links::kWebSite);
    // The caption shows only the host part of kWebSite. The link appends "muplugins.htm" directly,
    // so kWebSite must end with a slash to name a page under the site.
    more->setText(QStringLiteral("More plugins at ") + QUrl(webSite).host());
    more->SetLink(webSite + QStringLiteral("muplugins.htm"));
    auto* bottom = new QHBoxLayout(panel2);
    bottom->addWidget(more);
    prevLayout->addWidget(panel2);

    // itemClicked also covers a click on the node that is already current, which
    // currentItemChanged does not report.
    connect(m_tv, &QTreeWidget::currentItemChanged, this,
            Guarded([this](QTreeWidgetItem*, QTreeWidgetItem*) { lbClick(); }));
    connect(m_tv, &QTreeWidget::itemClicked, this, Guarded([this](QTreeWidgetItem*, int) { lbClick(); }));

    // Centred on the primary screen's available area. Without a screen the position is left as Qt
    // chose it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Plug-ins are released here, while the dialog's widgets and tree still exist.
TFormPlugins::~TFormPlugins() {
    FreePlugins();
}

// Modules are loaded in the order ListModules returns them. One that fails to load gets no panel
// or node. Embed takes Plugins().back() as the plug-in just loaded.
void TFormPlugins::LoadPlugins(const std::vector<std::string>& folders) {
    for (const std::string& path : host::ListModules(folders, ".mup")) {
        Trace("add plugin ip:" + path);
        if (m_host.LoadPlugin(path)) {
            // The start's calls that hand over forms and menus: a crash in them is recorded too.
            const host::MarkedCall marked(m_host.Marker(), path);
            Embed(*m_host.Plugins().back());
        }
    }
    // With at least one plug-in the overview is chosen and shown explicitly. setCurrentItem emits
    // nothing when the root is already current.
    if (!m_host.Plugins().empty()) {
        m_tv->setCurrentItem(m_root);
        lbClick();
    }
    m_tv->expandAll();
    // Only after every module is embedded is it known whether a manager form took the
    // picture-lists tab. If none did, the explorer page is shown.
    if (!m_managerInPictureLists && m_site.ShowExplorerPage)
        m_site.ShowExplorerPage();
}

// The record holds QPointers, so a form the plug-in deletes on its own reads as null in
// FreePlugins.
void TFormPlugins::Embed(host::Tplugin& plugin) {
    Embedded record{&plugin, nullptr, nullptr, nullptr};
    host::CallModule(*plugin.Module, "Plugin " + plugin.Name + " failed to hand over its forms", [&] {
        if (QWidget* form = MainForm(plugin)) {
            form->hide();
            form->setParent(m_panPlug);
            record.mainForm = form;
        }
        if (QWidget* manager = plugin.GetManagerForm ? plugin.GetManagerForm() : nullptr) {
            record.managerForm = manager;
            // A manager form is told apart by its object name alone. "MyFavManageForm" goes to the
            // picture-lists tab and sets the flag LoadPlugins checks; any other is docked at the
            // top.
            if (manager->objectName() == QStringLiteral("MyFavManageForm")) {
                m_managerInPictureLists = true;
                if (m_site.PlaceInPictureLists)
                    m_site.PlaceInPictureLists(manager);
            } else if (m_site.DockAtTop) {
                m_site.DockAtTop(manager);
            }
        }
        // GetMainMenu is called twice, once to test and once to keep. The second result is checked
        // again before it is installed.
        if (plugin.GetMainMenu && plugin.GetMainMenu()) {
            QMenuBar* menu = plugin.GetMainMenu();
            record.mainMenu = menu;
            if (menu && m_site.InstallMainMenu)
                m_site.InstallMainMenu(menu);
        }
    });

    // Panels stack down from NextPanelTop, each 100 high with a 16-pixel gap. They go at 16, 132
    // and 248, and the content widget becomes 590 wide and NextPanelTop tall.
    auto* panel = new TInfoPanel(m_sbContent, plugin);
    panel->move(5, NextPanelTop);
    NextPanelTop += panel->height() + 16;
    m_sbContent->resize(TInfoPanel::kWidth + 10, NextPanelTop);
    // The link carries the plug-in as Data. The click handler recovers it with any_cast and
    // ignores any other content.
    panel->SettingsLink()->Data = &plugin;
    panel->SettingsLink()->SetOnClick([this](TLinkLabel& link) {
        if (auto* const* target = std::any_cast<host::Tplugin*>(&link.Data))
            SettingsLinkClick(**target);
    });
    panel->show();
    m_panels.push_back(panel);

    // Each node keeps the plug-in's address in UserRole as a void*. lbClick and ShowPluginSettings
    // read it back from there.
    auto* item = new QTreeWidgetItem(m_root, QStringList{QString::fromStdString(plugin.Name)});
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&plugin)));

    // The main form keeps its width and y position; only its height is set, to 222.
    if (record.mainForm)
        record.mainForm->setGeometry(0, record.mainForm->y(), record.mainForm->width(), 222);
    host::CallModule(*plugin.Module, "Plugin " + plugin.Name + " failed to take its callbacks", [&] {
        if (plugin.SetShowSettingsProcedure) {
            // The plug-in receives a captureless function and a context pointer. The function
            // casts self back to this dialog and ref to the plug-in, so both must stay alive while
            // the plug-in may call it.
            MuraloShowSettingsProcedure show{[](void* self, void* ref) {
                                                 Guarded([&] {
                                                     static_cast<TFormPlugins*>(self)->ShowPluginSettings(
                                                         *static_cast<host::Tplugin*>(ref));
                                                 })();
                                             },
                                             this};
            plugin.SetShowSettingsProcedure(show, &plugin);
        }
        if (plugin.SetFillListsFromPictureListProcedure) {
            // The context here is m_site, not the dialog. FillListsFromPictureList is checked on
            // each call because the site may leave it empty.
            MuraloFillListsProcedure fill{[](void* self) {
                                              Guarded([&] {
                                                  auto* site = static_cast<PluginSite*>(self);
                                                  if (site->FillListsFromPictureList)
                                                      site->FillListsFromPictureList();
                                              })();
                                          },
                                          &m_site};
            plugin.SetFillListsFromPictureListProcedure(fill);
        }
    });
    // Stored last, so FreePlugins can find the record by the plug-in's address.
    m_embedded.push_back(record);
}

// Asks the plug-in each time rather than reading the record. It returns null when the plug-in has
// no GetMainForm.
QWidget* TFormPlugins::MainForm(host::Tplugin& plugin) const {
    QWidget* form = nullptr;
    if (plugin.GetMainForm)
        host::CallModule(*plugin.Module, "Plugin " + plugin.Name + " failed to give its settings page",
                         [&] { form = plugin.GetMainForm(); });
    return form;
}

void TFormPlugins::ShowPage(host::Tplugin* plugin) {
    // The right side shows one thing: the overview, or one plug-in's page.
    m_panPrev->setVisible(plugin == nullptr);
    // The forms lie on top of each other in panPlug outside its layout. So every one is hidden and
    // stretched over panPlug, and only the chosen one is then shown and raised.
    for (const auto& each : m_host.Plugins()) {
        if (QWidget* form = MainForm(*each)) {
            form->hide();
            form->setGeometry(0, 0, m_panPlug->width(), m_panPlug->height());
        }
    }
    if (QWidget* form = plugin ? MainForm(*plugin) : nullptr) {
        form->show();
        form->raise();
    }
}

void TFormPlugins::lbClick() {
    // With no current node, for example while the tree is empty, the page stays as it is.
    QTreeWidgetItem* node = m_tv->currentItem();
    if (!node)
        return;
    // The root node carries no plug-in: the overview.
    ShowPage(static_cast<host::Tplugin*>(node->data(0, Qt::UserRole).value<void*>()));
}

void TFormPlugins::SettingsLinkClick(host::Tplugin& plugin) {
    ShowPage(&plugin);
}

void TFormPlugins::ShowPluginSettings(host::Tplugin& plugin) {
    // Asked by the plug-in itself (a menu of its own): the tree shows where the page belongs.
    for (int i = 0; i < m_root->childCount(); ++i)
        if (m_root->child(i)->data(0, Qt::UserRole).value<void*>() == &plugin)
            m_tv->setCurrentItem(m_root->child(i));
    // The page is set before the dialog appears, so the dialog opens on it.
    SettingsLinkClick(plugin);
    show();
    raise();
    activateWindow();
}

// The dialog stays on whichever page was last chosen.
void TFormPlugins::pPlugConfigClick() {
    Trace("pPlugConfigClick->");
    show();
    raise();
    activateWindow();
}

// Only the items after the first two are rebuilt, one per loaded plug-in, each carrying its
// Tplugin pointer as ItemData.
void TFormPlugins::FillPluginsPopupList(QMenu& pPlugins) {
    Trace("FillPluginsPopupList->");
    std::vector<std::pair<QString, std::any>> items;
    for (const auto& plugin : m_host.Plugins())
        items.emplace_back(QString::fromStdString(plugin->Name), plugin.get());
    for (TPointerMenuItem* item : RebuildItems(pPlugins, 2, items)) {
        // ItemData was filled with a Tplugin* just above, so this any_cast matches the stored
        // type.
        host::Tplugin* target = std::any_cast<host::Tplugin*>(item->ItemData);
        // A plug-in without Active shows unchecked.
        bool active = false;
        if (target->Active)
            host::CallModule(*target->Module, "Plugin " + target->Name + " failed to say whether it is enabled",
                             [&] { active = target->Active() != 0; });
        item->setCheckable(true);
        item->setChecked(active);
        // A checkable action has already flipped its mark when triggered fires, so checked is the
        // new state handed to SetActive.
        connect(item, &QAction::triggered, this,
                Guarded([this, target](bool checked) { pMenuPluginClick(*target, checked); }));
    }
}

void TFormPlugins::pMenuPluginClick(host::Tplugin& plugin, bool checked) {
    Trace("pMenuPluginClick->");
    if (plugin.SetActive)
        host::CallModule(*plugin.Module, "Plugin " + plugin.Name + " failed to change its state",
                         [&] { plugin.SetActive(checked ? 1 : 0); });
}

void TFormPlugins::ActivatePlugins() {
    for (const auto& plugin : m_host.Plugins())
        if (plugin->Activate) {
            // Like the hand-over calls in LoadPlugins, each Activate runs under a MarkedCall for
            // its module path. Plug-ins without Activate are skipped.
            const host::MarkedCall marked(m_host.Marker(), plugin->Module->Path());
            host::CallModule(*plugin->Module, "Plugin " + plugin->Name + " failed to start its work",
                             [&] { return plugin->Activate() != 0; });
        }
}

// The order matters: panels and nodes point at plug-ins, so they go before the host frees them.
void TFormPlugins::FreePlugins() {
    for (TInfoPanel* panel : m_panels)
        delete panel;
    m_panels.clear();
    {
        // The nodes name the plug-ins: they go first, without showing a page on the way.
        const QSignalBlocker quiet(m_tv);
        // takeChild(0) returns null once the root has no children, which ends the loop. The root
        // itself stays.
        while (QTreeWidgetItem* child = m_root->takeChild(0))
            delete child;
    }
    // No plug-in page is left, so the dialog returns to the overview.
    m_panPrev->show();
    // What a module did not destroy in Free must not be destroyed by the dialog once its code is gone;
    // it is let go instead, while the module is still loaded.
    m_host.FreePlugins([this](host::Tplugin& plugin) {
        for (Embedded& record : m_embedded) {
            if (record.plugin != &plugin)
                continue;
            // QPointer makes forms the module already deleted read as null, so only the forms that
            // survive are detached.
            for (QWidget* left : {static_cast<QWidget*>(record.mainForm), static_cast<QWidget*>(record.managerForm),
                                  static_cast<QWidget*>(record.mainMenu)}) {
                if (left) {
                    Trace("Plugin " + plugin.Name + " left a window behind at its end");
                    left->hide();
                    left->setParent(nullptr);
                }
            }
        }
    });
    // The records point at freed plug-ins, so they are all dropped.
    m_embedded.clear();
}

} // namespace muralo
