#pragma once

#include "app/core/Core.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

class QMessageBox;

namespace muralo {

class BrowserPresenter;
class DesktopToolsActions;
class ScreenWatcher;
class SignalWatcher;
class TForm1;
class TFormFilters;
class TFormPlugins;
class TrayIcon;
class TrayMenu;
namespace platform {
class InstanceChannel;
}
namespace host {
class FilterManager;
class PluginHost;
} // namespace host

// The composition root: owns the core and the windows and wires the core's signals to them, so
// that the windows and the core know nothing of each other.
class Program : public QObject {
    Q_OBJECT
public:
    Program(CoreDeps deps, platform::InstanceChannel* channel);
    ~Program() override;

    // FormCreate and InstanceAction, with the hand-over and the signals connected.
    void Create();
    // Init: the command line, the start-up change, the timers.
    void Init();
    // The run ends once start-up has done its work (the command line's picture is shown or failed).
    void QuitAfterStart() { m_quitAfterStart = true; }
    // Runs the shutdown sequence once and ends the event loop.
    void CloseMainWindow();
    void OnStarted();
    bool IsShutDown() const { return m_shutDown; }
    // Non-zero when the picture of the own command line was not shown.
    int ExitCode() const { return m_exitCode; }

    Core& core() { return *m_core; }
    // The shell's pieces; null in a run without widgets.
    TrayMenu* trayMenu() { return m_trayMenu.get(); }
    TrayIcon* trayIcon() { return m_tray.get(); }
    TForm1* mainWindow() { return m_form.get(); }
    BrowserPresenter* browser() { return m_browser.get(); }
    TFormFilters* filtersDialog() { return m_filtersDialog.get(); }
    TFormPlugins* pluginsDialog() { return m_pluginsDialog.get(); }
    host::PluginHost* plugins() { return m_pluginHost.get(); }
    host::FilterManager* filters() { return m_filterManager.get(); }

private:
    void Shutdown();
    void ShowMessage(const std::string& text);
    void ShowBox(const std::string& title, const std::string& text, int icon);
    // The tray, its menu and the desktop services, wired to the core.
    void CreateShell();
    // The filter modules (with their dialog where there are widgets), and the queue's way to them.
    void CreateFilters();
    // The plug-in modules and their dialog; a run without widgets has none.
    void CreatePlugins();
    void ReleaseModules();
    void WireTrayMenu();
    void PMenuTrayPopup();
    void ChangeStyle(const std::string& name);
    void actCopyCurrWallpaperPathExecute();
    void CopyText(const QString& text);
    // The browser window: its tree and list on the core, its close box, its hide and the background rescan.
    void WireBrowser();
    void HideWindow();
    void pAboutClick();
    void pHelpClick();
    void OpenUrl(const QString& url);
    // A start with no arguments while the icon is in no notification area shows the window.
    void ShowWindowIfUnreachable(const std::string& commandLine);
    // The end asked for by the exit timer waits until the user has read the open messages.
    void ExitWhenMessagesRead();

    std::unique_ptr<Core> m_core;
    // Declared before the window, which holds it, so that it goes after it.
    std::unique_ptr<BrowserPresenter> m_browser;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<SignalWatcher> m_signals;
    std::unique_ptr<TrayMenu> m_trayMenu;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<DesktopToolsActions> m_tools;
    std::unique_ptr<ScreenWatcher> m_screens;
    std::unique_ptr<host::FilterManager> m_filterManager;
    std::unique_ptr<TFormFilters> m_filtersDialog;
    std::unique_ptr<host::PluginHost> m_pluginHost;
    std::unique_ptr<TFormPlugins> m_pluginsDialog;
    platform::InstanceChannel* m_channel;
    std::string m_lastPrinted;   // the last message written to stderr
    std::string m_moduleNotices; // what modules had to tell, until the next turn of the event loop
    int m_openMessages = 0;
    bool m_exitWaiting = false;
    bool m_shutDown = false;
    bool m_quitAfterStart = false;
    int m_exitCode = 0;
};

} // namespace muralo
