#include "app/shell/Program.h"

#include "app/core/CommandLine.h"
#include "app/host/FilterManager.h"
#include "app/host/PluginHost.h"
#include "app/shell/AboutBox.h"
#include "app/shell/AppIcon.h"
#include "app/shell/BrowserPresenter.h"
#include "app/shell/DesktopToolsActions.h"
#include "app/shell/FiltersDialog.h"
#include "app/shell/FreeMemory.h"
#include "app/shell/Guard.h"
#include "app/shell/Links.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ModesWindow.h"
#include "app/shell/PluginsDialog.h"
#include "app/shell/ScreenWatcher.h"
#include "app/shell/SignalWatcher.h"
#include "app/shell/TrayIcon.h"
#include "app/shell/TrayMenu.h"
#include "imaging/ImageIO.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "muralo/Version.h"
#include "platform/Clipboard.h"
#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace muralo {
namespace {

// Without a screen to show a box on, the message goes to the terminal only.
bool Headless() {
    return !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
           QGuiApplication::platformName() == QStringLiteral("offscreen");
}

// A message names paths that may be absurdly long; laying out megabytes of text would hang the
// program, so the middle of such a text is left out.
std::string Shortened(const std::string& text) {
    constexpr std::size_t kMax = 2000;
    if (text.size() <= kMax)
        return text;
    return text.substr(0, kMax / 2) + " … " + text.substr(text.size() - kMax / 2);
}

// A wait in milliseconds that tests shorten through the environment variable.
int WaitMs(const char* variable, int byDefault) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(variable, &ok);
    return ok && ms >= 0 ? ms : byDefault;
}

// How long a missing notification area is waited for before the window stands in for it; the panel may
// start after the program at logon.
int TrayWaitMs() {
    return WaitMs("MURALO_TRAY_WAIT_MS", 30000);
}

// How long the monitors must stay unchanged before the wallpaper is laid out for them again: a mode switch
// or a hot-plug reports several changes in a row.
int ScreenSettleMs() {
    return WaitMs("MURALO_SCREEN_SETTLE_MS", 500);
}

// How long the shutdown asked for by SIGTERM, SIGINT or SIGHUP may take before the signal ends the program at
// once: the session's end must end it, also when a module's call never returns.
int ShutdownLimitMs() {
    return WaitMs("MURALO_SHUTDOWN_LIMIT_MS", 3000);
}

// The executable's own module folder, the installed tree's, then the program folder's (host::ModuleFolders).
std::vector<std::string> ModuleFolders(const std::string& installPath, std::string_view sub) {
    return host::ModuleFolders(QCoreApplication::applicationDirPath().toStdString() + "/", installPath, sub);
}

QString FileName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

Program::Program(CoreDeps deps, platform::InstanceChannel* channel)
    : m_core(std::make_unique<Core>(std::move(deps))), m_channel(channel) {
    // A run without widgets (one that ends right after start-up) has no window to make.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_form = std::make_unique<TForm1>();
}

Program::~Program() {
    Shutdown();
    ReleaseModules();
}

void Program::CreateFilters() {
    const std::string& installPath = m_core->InstallPath();
    m_filterManager = std::make_unique<host::FilterManager>(QCoreApplication::instance(), installPath);
    if (m_form) {
        m_filtersDialog = std::make_unique<TFormFilters>(*m_filterManager, m_core->applier(), m_core->history());
        m_filtersDialog->LoadFilters(ModuleFolders(installPath, "filters/"));
    } else {
        m_filterManager->LoadFilters(ModuleFolders(installPath, "filters/"));
    }
    m_core->applier().SetFilterRunner(
        [this](const std::string& name, QImage& picture) { return m_filterManager->ApplyFilter(name, picture); });
}

void Program::CreatePlugins() {
    const std::string& installPath = m_core->InstallPath();
    m_pluginHost = std::make_unique<host::PluginHost>(QCoreApplication::instance(), installPath, kFileVersion);
    m_core->applier().SetPluginRunner([this](QImage& picture, TCommandQueue& queue, const std::string& path) {
        m_pluginHost->ProcessPlugins(picture, queue, path);
    });
    // A run without widgets (one that only sets a wallpaper) loads the plug-ins without their forms: they
    // still see the picture.
    if (!m_form) {
        m_pluginHost->LoadPlugins(ModuleFolders(installPath, "plugins/"));
        m_core->SetActivatePlugins([this] { m_pluginHost->ActivatePlugins(); });
        return;
    }
    PluginSite site;
    site.DockAtTop = [this](QWidget* form) { m_form->DockPluginForm(form); };
    site.PlaceInPictureLists = [this](QWidget* form) { m_form->PlaceInPictureLists(form); };
    site.ShowExplorerPage = [this] { m_form->ShowExplorerPage(); };
    site.InstallMainMenu = [this](QMenuBar* menu) {
        // setMenuBar deletes the bar it replaces, which may be another module's: set that one aside.
        if (QWidget* old = m_form->menuWidget(); old && old != menu) {
            m_form->layout()->setMenuBar(nullptr);
            old->hide();
        }
        m_form->setMenuBar(menu);
    };
    site.FillListsFromPictureList = [this] { m_core->pool().FillListsFromPictureList(); };
    m_pluginsDialog = std::make_unique<TFormPlugins>(*m_pluginHost, std::move(site));
    m_pluginsDialog->LoadPlugins(ModuleFolders(installPath, "plugins/"));
}

void Program::ReleaseModules() {
    // The plug-ins dialog goes first, then the filters; the main window after them.
    if (m_core) {
        // A change still on its way may be in a filter: it ends before the modules go.
        m_core->applier().WaitAtExit();
        m_core->applier().SetPluginRunner({});
        m_core->applier().SetFilterRunner({});
    }
    m_pluginsDialog.reset();
    m_pluginHost.reset();
    m_filtersDialog.reset();
    m_filterManager.reset();
    host::SetModuleNoticeSink({});
}

void Program::Create() {
    connect(m_core.get(), &Core::message, this, Guarded([this](const std::string& text) { ShowMessage(text); }));
    connect(m_core.get(), &Core::started, this, Guarded([this] { OnStarted(); }));
    if (m_form) {
        connect(m_form.get(), &TForm1::hideRequested, this, Guarded([this] { HideWindow(); }));
    }

    m_core->FormCreate();
    ChangeScheduler& scheduler = m_core->scheduler();
    connect(&scheduler, &ChangeScheduler::exitRequested, this, Guarded([this] { ExitWhenMessagesRead(); }));
    if (m_form) {
        CreateShell();
        WireBrowser();
        if (m_core->FirstLaunch()) {
            // An installed program's package brought the desktop entry, the file type and the icons already.
            if (m_core->PackagedData().empty())
                m_tools->registIcon();
            m_tools->SetAutoStart(true);
            m_form->actShowExecute();
            m_trayMenu->actHistoryPrev->setEnabled(false);
        }
        if (QFileInfo::exists(FileName(m_core->InstallPath() + "~show.txt")))
            m_form->actShowExecute();
    }
    // A module refused or failing is told once; those of one turn of the event loop in one message.
    host::SetModuleNoticeSink([this](const std::string& text) {
        if (m_moduleNotices.empty())
            QTimer::singleShot(0, this, Guarded([this] { ShowMessage(std::exchange(m_moduleNotices, {})); }));
        m_moduleNotices += (m_moduleNotices.empty() ? "" : "\n\n") + text;
    });
    // A crash inside a module leaves it out from the next start on.
    host::RecordModuleCrashes(m_core->InstallPath());
    CreateFilters();
    if (m_form) {
        // InstanceAction: from now on a second start finds this one, and the icon has its picture.
        m_form->InstanceAction();
        m_tray->SetIcon(AppIcon());
        m_form->setWindowIcon(AppIcon());
        m_tray->Show();
    }
    CreatePlugins();
    if (m_pluginsDialog)
        m_core->SetActivatePlugins([this] { m_pluginsDialog->ActivatePlugins(); });

    if (m_channel) {
        m_channel->SetAsyncHandler([this](const std::string& text, const std::string& workingDir,
                                          const platform::InstanceChannel::Answerer& answer) {
            try {
                ShowWindowIfUnreachable(text);
                m_core->commandLine().WMCOPYDATA(text, workingDir, answer);
            } catch (const std::exception& e) {
                ApplicationEvents1Exception(e.what());
                answer(e.what());
            }
        });
    }
    m_signals = std::make_unique<SignalWatcher>(
        [this](int) {
            Trace("Session end requested");
            CloseMainWindow();
        },
        ShutdownLimitMs());
    // The session manager may save and then cancel the logout: save, but keep running.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this,
                Guarded([this](QSessionManager&) { m_core->SaveState(); }));
}

void Program::Init() {
    try {
        if (m_tools)
            m_tools->RestoreDesktopIcons();
        m_core->Init();
        if (m_form)
            m_form->RestoreTree();
        if (m_trayMenu) {
            if (std::vector<HistoryMenuItem> favorites = m_core->history().FillFavoritesPopupList(); !favorites.empty())
                m_trayMenu->SetFavoriteItems(favorites);
            m_trayMenu->FavoritesChecks(m_core->applier().GetCurrentWallpaper());
            KeepResolutionsFresh(*m_trayMenu, *m_tools);
            // Built now as well as at every opening: a menu exported over D-Bus may be read without opening.
            m_trayMenu->SetHistoryItems(m_core->history().FillHistoryPopupList());
        }
        ReleaseFreeMemorySoon(this);
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(e.what());
    }
}

void Program::OnStarted() {
    // Start-up has loaded the command line's picture; one it did not take is not kept.
    DropPrefetchedImage(false);
    if (!m_core->StartFailure().empty()) {
        // Said once: a failure the core already reported as a message is not repeated.
        if (Shortened(m_core->StartFailure()) != m_lastPrinted)
            std::fprintf(stderr, "muralo: %s\n", m_core->StartFailure().c_str());
        m_exitCode = 1;
    }
    // A run that ends after start-up ends once the command line's picture is on the desktop, and the start-up
    // change of a run without one has ended too.
    if (!m_quitAfterStart)
        return;
    WallpaperApplier& applier = m_core->applier();
    if (!applier.Busy()) {
        CloseMainWindow();
        return;
    }
    Trace("The end waits for the change on its way");
    connect(&applier, &WallpaperApplier::idle, this, Guarded([this] { CloseMainWindow(); }), Qt::SingleShotConnection);
}

void Program::ShowMessage(const std::string& message) {
    ShowBox("Muralo", message, QMessageBox::Information);
}

void Program::ShowBox(const std::string& title, const std::string& message, int icon) {
    const std::string text = Shortened(message);
    std::fprintf(stderr, "muralo: %s\n", text.c_str());
    m_lastPrinted = text;
    if (Headless())
        return;
    // Not modal: the program keeps running (timers, hand-overs) while the box is open.
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), QString::fromStdString(title),
                                QString::fromStdString(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    ++m_openMessages;
    connect(box, &QObject::destroyed, this, [this] {
        if (--m_openMessages == 0 && m_exitWaiting)
            CloseMainWindow();
    });
    box->show();
}

void Program::ExitWhenMessagesRead() {
    if (m_openMessages > 0) {
        Trace("Exit waits for the open messages");
        m_exitWaiting = true;
        return;
    }
    CloseMainWindow();
}

void Program::CloseMainWindow() {
    Shutdown();
    // exit(), not quit(): the end must not wait for windows to agree to close.
    QCoreApplication::exit(m_exitCode);
}

void Program::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Hand-overs that wait or come now are refused, never run on a closing program.
    if (m_channel)
        m_channel->StopAccepting("Muralo is shutting down");
    if (m_tray)
        m_tray->Hide();
    if (m_form)
        m_form->StoreLayout();
    m_core->FormCloseQuery();
}

void Program::CreateShell() {
    m_trayMenu = std::make_unique<TrayMenu>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_tray = std::make_unique<TrayIcon>(
        m_trayMenu->PMenuTray(), [clock] { return clock->elapsed(); }, TrayWaitMs());
    DesktopToolsDeps deps = DesktopToolsDeps::FromEnvironment(QCoreApplication::applicationFilePath().toStdString());
    deps.Warn = [this](const std::string& title, const std::string& text) {
        ShowBox(title, text, QMessageBox::Warning);
    };
    m_tools = std::make_unique<DesktopToolsActions>(m_core->settings(), std::move(deps));
    m_screens = std::make_unique<ScreenWatcher>(ScreenSettleMs(), Guarded([this] { m_core->RedrawWallpaper(); }));

    ChangeScheduler& scheduler = m_core->scheduler();
    connect(m_tray.get(), &TrayIcon::pressed, this, Guarded([this] { m_core->scheduler().StopExitTimer(); }));
    connect(m_tray.get(), &TrayIcon::menuOpening, this, Guarded([this] { m_core->scheduler().StopExitTimer(); }));
    connect(m_tray.get(), &TrayIcon::showWindowRequested, this, Guarded([this] { m_form->actShowExecute(); }));
    connect(m_tray.get(), &TrayIcon::changeRequested, this, Guarded([this] { m_core->scheduler().pChangeClick(); }));
    connect(m_tray.get(), &TrayIcon::unavailable, this, Guarded([this] {
                m_trayMenu->ShowTrayClicks(false);
                m_form->OfferMenu(m_trayMenu->PMenuTray());
                m_form->actShowExecute();
            }));
    connect(m_tray.get(), &TrayIcon::available, this, Guarded([this] { m_trayMenu->ShowTrayClicks(true); }));
    scheduler.TrayReachable = [this] { return m_tray->Reachable(); };
    connect(&scheduler, &ChangeScheduler::clickSequenceEnded, m_tray.get(), &TrayIcon::EndClickSequence);
    connect(&scheduler, &ChangeScheduler::intervalChanged, this,
            [this] { m_trayMenu->ShowOptions(m_core->options()); });

    History& history = m_core->history();
    auto showHistoryActions = [this] {
        m_trayMenu->actHistoryNext->setEnabled(m_core->history().NextEnabled());
        m_trayMenu->actHistoryPrev->setEnabled(m_core->history().PrevEnabled());
    };
    connect(&history, &History::actionsChanged, this, showHistoryActions);
    connect(&history, &History::historyAdded, this, Guarded([this] {
        m_trayMenu->SetHistoryItems(m_core->history().FillHistoryPopupList());
        m_trayMenu->CheckFirstHistoryItem();
    }));
    connect(&m_core->applier(), &WallpaperApplier::wallpaperSet, this, [this](const std::string& path, bool) {
        m_trayMenu->FavoritesChecks(path);
        ReleaseFreeMemorySoon(this);
    });
    WireTrayMenu();
    m_trayMenu->ShowOptions(m_core->options());
}

void Program::WireTrayMenu() {
    TrayMenu& menu = *m_trayMenu;
    auto on = [this](QAction* item, auto slot) { connect(item, &QAction::triggered, this, Guarded(slot)); };
    History& history = m_core->history();
    on(menu.pChange, [this](bool) { m_core->scheduler().pChangeClick(); });
    on(menu.actHistoryNext, [&history](bool) { history.actHistoryNextExecute(); });
    on(menu.actHistoryPrev, [&history](bool) { history.actHistoryPrevExecute(); });
    on(menu.pHideIcons, [this, &menu](bool) { menu.pHideIcons->setChecked(m_tools->pHideIconsClick()); });
    on(menu.Showdesktoppropertiesdialog1, [this, &menu](bool) {
        const std::string error = m_tools->Showdesktoppropertiesdialog1Click();
        if (error.empty())
            return;
        QMenu* modes = menu.pResolution;
        // The program's own list of modes is the next best thing.
        if (!modes->menuAction()->isEnabled() || modes->actions().isEmpty()) {
            ShowMessage(error);
            return;
        }
        m_tools->ReadModes(Guarded([this](const std::vector<std::string>& texts, const std::string& inEffect) {
            m_trayMenu->SetResolutionItems(texts);
            m_trayMenu->ShowResolution(inEffect);
            ShowModesWindow(*m_trayMenu, m_form && m_form->isVisible() ? m_form.get() : nullptr);
        }));
    });
    on(menu.actCopyCurrWallpaperPath, [this](bool) { actCopyCurrWallpaperPathExecute(); });
    on(menu.actShow, [this](bool) { m_form->actShowExecute(); });
    on(menu.pRandom, [this](bool) { m_core->options().Random = true; });
    on(menu.pOneByOne, [this](bool) { m_core->options().Random = false; });
    on(menu.pActive, [this](bool checked) { m_core->options().Active = checked; });
    on(menu.pLoadAtWindowsStartup, [this](bool checked) { m_tools->pLoadAtWindowsStartupClick(checked); });
    on(menu.pCloseProgram, [this](bool checked) { m_core->options().CloseAfterChange = checked; });
    on(menu.pPlugConfig, [this](bool) { m_pluginsDialog->pPlugConfigClick(); });
    on(menu.pFiltersConfig, [this](bool) { m_filtersDialog->pFiltersConfigClick(); });
    on(menu.pAbout, [this](bool) { pAboutClick(); });
    on(menu.pProductHome, [this](bool) { OpenUrl(QString::fromLatin1(links::kWebSite)); });
    on(menu.pProductSource, [this](bool) { OpenUrl(QString::fromLatin1(links::kSourceCode)); });
    on(menu.Sendcomments1, [this](bool) {
        Trace("Sendcomments1Click->");
        OpenUrl(QStringLiteral("mailto:") + QString::fromLatin1(links::kFeedbackMail) +
                QStringLiteral("?subject=Muralo"));
    });
    on(menu.pHelp, [this](bool) { pHelpClick(); });
    on(menu.pExit, [this](bool) {
        Trace("pExitClick->");
        CloseMainWindow();
    });
    connect(&menu, &TrayMenu::intervalChosen, this,
            Guarded([this](const std::string& name) { m_core->scheduler().pEvery5SecClick(name); }));
    connect(&menu, &TrayMenu::styleChosen, this, Guarded([this](const std::string& name) { ChangeStyle(name); }));
    connect(&menu, &TrayMenu::monitorModeChosen, this, Guarded([this](const std::string& name) {
        m_core->settings().SetMonitorMode(name);
        m_core->RedrawWallpaper();
    }));
    connect(&menu, &TrayMenu::historyItemClicked, this,
            Guarded([&history](const THistoryData& item) { history.HistoryItemClick(item); }));
    connect(&menu, &TrayMenu::favoriteClicked, this,
            Guarded([&history](const THistoryData& item) { history.FavoritesItemClick(item); }));
    connect(&menu, &TrayMenu::resolutionClicked, this, Guarded([this](const std::string& mode) {
        const std::string inEffect = m_tools->ResolutionItemClick(mode);
        m_trayMenu->ShowResolution(inEffect);
        if (inEffect == mode)
            m_screens->Changed();
    }));
    connect(menu.PMenuTray(), &QMenu::aboutToShow, this, Guarded([this] { PMenuTrayPopup(); }));

    // Where the desktop offers no switch, the item says so and the stored choice waits for a desktop that has one.
    if (const std::string why = m_tools->IconsUnsupported(); !why.empty()) {
        QAction* icons = menu.pHideIcons;
        icons->setEnabled(false);
        icons->setToolTip(QStringLiteral("Not supported on this desktop: ") + QString::fromStdString(why));
    }
    if (const std::string why = m_tools->ModesUnsupported(); !why.empty()) {
        QAction* modes = menu.pResolution->menuAction();
        modes->setEnabled(false);
        modes->setToolTip(QStringLiteral("Not supported on this desktop: ") + QString::fromStdString(why));
    }
    menu.PMenuTray()->setToolTipsVisible(true);
    m_tools->FindAutostartHint(Guarded([this](const std::string& hint) {
        if (hint.empty())
            return;
        m_trayMenu->pLoadAtWindowsStartup->setToolTip(QString::fromStdString(hint));
        m_trayMenu->Submenu(QStringLiteral("pOptions"))->setToolTipsVisible(true);
    }));
}

void Program::PMenuTrayPopup() {
    Trace("PMenuTrayPopup->");
    if (m_pluginsDialog)
        m_pluginsDialog->FillPluginsPopupList(*m_trayMenu->pPlugins);
    if (m_filtersDialog)
        m_filtersDialog->FillFiltersPopupList(*m_trayMenu->pFilters);
    m_trayMenu->SetHistoryItems(m_core->history().FillHistoryPopupList());
}

void Program::ChangeStyle(const std::string& name) {
    m_core->applier().ChangeStyle(name);
}

void Program::actCopyCurrWallpaperPathExecute() {
    Trace("actCopyCurrWallpaperPathExecute->");
    CopyText(FileName(m_core->applier().GetCurrentWallpaper()));
}

void Program::CopyText(const QString& text) {
    // On Wayland only a focused window may set the clipboard; wl-copy serves it from a process of its own.
    QString helper;
    if (QGuiApplication::platformName() == QStringLiteral("wayland"))
        helper = QString::fromStdString(platform::ToolRunner(m_tools->Deps().Tools).Find("wl-copy"));
    platform::CopyText(text, helper);
}

void Program::WireBrowser() {
    BrowserHooks hooks;
    hooks.CopyText = [this](const QString& text) { CopyText(text); };
    hooks.CopyCurrentWallpaperPath = [this] { actCopyCurrWallpaperPathExecute(); };
    m_browser = std::make_unique<BrowserPresenter>(*m_core);
    connect(m_browser.get(), &BrowserPresenter::message, this,
            Guarded([this](const std::string& text) { ShowMessage(text); }));
    m_form->CreateBrowser(*m_browser, std::move(hooks));
    m_core->scheduler().BrowserInBackground = [this] { return m_form->InBackground(); };
    connect(m_form.get(), &TForm1::hidden, this, Guarded([this] { m_core->pool().SaveChecked(); }));
    connect(&m_core->pool(), &ImagePool::scanFinished, m_form.get(),
            Guarded([this](bool) { m_form->FillPanelInfo(); }));
}

void Program::HideWindow() {
    Trace("HideWindow->");
    if (const QString folder = m_form->CurrentFolder(); !folder.isEmpty())
        m_browser->SaveFolder(folder);
    m_form->hide();
    m_core->pool().ScanChecked();
}

void Program::pAboutClick() {
    Trace("pAboutClick->");
    std::string version = ReadVersionInfo(QCoreApplication::applicationFilePath().toStdString(), "FileVersion");
    TFormAbout about(version);
    about.exec();
}

void Program::pHelpClick() {
    Trace("pHelpClick->");
    // An installed program has the manual in its data folder. Otherwise it lies in the program folder, or beside
    // the executable of a build tree used with another program folder.
    QString help = FileName(m_core->DataFolder() + "help.html");
    if (m_core->PackagedData().empty() && !QFileInfo::exists(help))
        help = QCoreApplication::applicationDirPath() + QStringLiteral("/help.html");
    OpenUrl(QUrl::fromLocalFile(help).toString());
}

void Program::OpenUrl(const QString& url) {
    // Opened by the desktop's own handler, without a shell; what it does with it is up to the desktop.
    if (!QDesktopServices::openUrl(QUrl(url)))
        Trace("No program to open " + url.toStdString());
}

void Program::ShowWindowIfUnreachable(const std::string& commandLine) {
    if (!m_tray || m_tray->Visible() || SplitCommandLine(commandLine).size() > 1)
        return;
    Trace("A start without arguments shows the window: the icon is in no notification area");
    m_form->OfferMenu(m_trayMenu->PMenuTray());
    m_form->actShowExecute();
}

} // namespace muralo
