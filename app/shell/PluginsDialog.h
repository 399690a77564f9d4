#pragma once

#include "app/host/PluginHost.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QMenuBar;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace muralo {

class TLinkLabel;

// What the plug-ins dialog may do to the main window for a plug-in; the composition root fills it.
struct PluginSite {
    std::function<void(QWidget* form)> DockAtTop;           // PanPlugContainer and Splitter3 shown
    std::function<void(QWidget* form)> PlaceInPictureLists; // the "Picture lists" tab, tab buttons shown
    std::function<void()> ShowExplorerPage;                 // no manager form took the picture-lists page
    std::function<void(QMenuBar* menu)> InstallMainMenu;    // replaces the main window's menu
    std::function<void()> FillListsFromPictureList;         // re-read the picture list
};

// The box that presents one plug-in in the overview.
class TInfoPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 580;
    static constexpr int kHeight = 100;
    TInfoPanel(QWidget* parent, const host::Tplugin& plugin);

    TLinkLabel* SettingsLink() const { return m_settings; }
    TLinkLabel* HomePageLink() const { return m_homePage; }

private:
    TLinkLabel* m_settings;
    TLinkLabel* m_homePage;
};

// The plug-ins dialog: loads the plug-in modules at its creation, embeds their forms, shows an overview of
// info panels or one plug-in's settings page, and releases the plug-ins when it is destroyed. Closing it
// only hides it.
class TFormPlugins : public QDialog {
    Q_OBJECT
public:
    TFormPlugins(host::PluginHost& host, PluginSite site, QWidget* parent = nullptr);
    ~TFormPlugins() override;

    // FormCreate: every ".mup" module of the folders, in listing order.
    void LoadPlugins(const std::vector<std::string>& folders);
    // Activate of every plug-in, in load order.
    void ActivatePlugins();
    // Shows the overview (root node) or the selected plug-in's page.
    void lbClick();
    // Shows that plug-in's page; the tree selection stays.
    void SettingsLinkClick(host::Tplugin& plugin);
    // The same, and brings the dialog up: what a plug-in's ShowSettingsProcedure does.
    void ShowPluginSettings(host::Tplugin& plugin);
    // pPlugConfigClick: the dialog, not modal.
    void pPlugConfigClick();
    // Rebuilds the plug-in items after the submenu's two fixed items, ticked as each plug-in's Active says.
    void FillPluginsPopupList(QMenu& pPlugins);
    // A plug-in's tray item was clicked; its check mark already shows the new state.
    void pMenuPluginClick(host::Tplugin& plugin, bool checked);
    // Releases the plug-ins, last loaded first; their forms leave the dialog first.
    void FreePlugins();

    QTreeWidget* tv() const { return m_tv; }
    QWidget* panPlug() const { return m_panPlug; }
    QWidget* panPrev() const { return m_panPrev; }
    const std::vector<TInfoPanel*>& InfoPanels() const { return m_panels; }
    bool ManagerInPictureLists() const { return m_managerInPictureLists; }

private:
    struct Embedded {
        host::Tplugin* plugin;
        QPointer<QWidget> mainForm;
        QPointer<QWidget> managerForm;
        QPointer<QMenuBar> mainMenu;
    };
    void Embed(host::Tplugin& plugin);
    // The plug-in's page alone, or the overview alone for nullptr.
    void ShowPage(host::Tplugin* plugin);
    QWidget* MainForm(host::Tplugin& plugin) const;

    host::PluginHost& m_host;
    PluginSite m_site;
    QTreeWidget* m_tv;
    QTreeWidgetItem* m_root;
    QWidget* m_panPlug;
    QWidget* m_panPrev;
    QScrollArea* m_sb;
    QWidget* m_sbContent;
    int NextPanelTop = 16;
    bool m_managerInPictureLists = false;
    std::vector<TInfoPanel*> m_panels;
    std::vector<Embedded> m_embedded;
};

} // namespace muralo
