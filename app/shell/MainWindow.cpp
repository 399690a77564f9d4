/*
 * Builds the picture browser window: a folder tree, a file list shown by two views that share one
 * model and one selection, and a right side with the preview, its facts and a toolbar. The
 * constructor only builds widgets and menus. CreateBrowser must come next: it connects the
 * window's request signals to the presenter, creates the folder tree model and the thumbnail jobs,
 * and restores the saved layout and folder. A selected row flows through VELPrevChange and
 * FillPreview to previewWanted, and the presenter's answer comes back in PreviewLoaded. Showing
 * the window turns folder watching on, hiding it turns watching off, and closing only asks for the
 * window to be hidden.
 */
#include "app/shell/MainWindow.h"

#include "app/shell/BrowserPresenter.h"
#include "app/shell/FileList.h"
#include "app/shell/FolderTree.h"
#include "app/shell/Guard.h"
#include "app/shell/PreviewPanel.h"
#include "app/sources/TickedFolders.h"
#include "imaging/Preview.h"
#include "imaging/Thumbnails.h"
#include "log/Trace.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace muralo {
namespace {

// The view styles: the menu item's name, its caption and the word the settings file keeps.
struct ViewStyle {
    const char* item;
    const char* caption;
    const char* key;
};
// The table's order is the menu's order. SetViewStyle matches the key: "Icons" and "Thumbs" give
// icon mode, "Report" gives the report view, and "List" and "SmallIcons" give list mode with
// column or row flow.
constexpr ViewStyle kViewStyles[] = {
    {"pPrevLargeIcons", "Large icons", "Icons"},
    {"pPrevSmallIcons", "Small Icons", "SmallIcons"},
    {"pPrevList", "List", "List"},
    {"pPrevThumbnails", "Thumbnails", "Thumbs"},
    {"pPrevReport", "Report", "Report"},
};

// The pixel edge of every requested thumbnail, of the icons in the Thumbs style, and of the grid
// cell that RequestVisibleThumbnails assumes when the view has none.
constexpr int kThumbSize = 128;

// Gives the path in the local file-name encoding, for trace lines.
std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Uses the desktop theme's icon when the theme has one, and otherwise the style's built-in pixmap.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// Action() looks up this object name with findChild.
QAction* NewAction(QObject* parent, const char* name, const char* caption) {
    auto* a = new QAction(QString::fromUtf8(caption), parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The desktop's notices of changed settings that reach the program: a screen added, removed or resized, or its
// work area changed (a panel moved). They are logged; Qt itself follows them.
void LogSettingChanges(QObject* receiver) {
    auto notice = [] { Trace("WmSettingChange->"); };
    // Each screen gets its own connections; screens added later are watched from screenAdded
    // below.
    auto watch = [receiver, notice](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, receiver, notice);
        QObject::connect(screen, &QScreen::availableGeometryChanged, receiver, notice);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, receiver, [notice, watch](QScreen* screen) {
        notice();
        watch(screen);
    });
    // A removed screen's connections end with the QScreen object itself.
    QObject::connect(qApp, &QGuiApplication::screenRemoved, receiver, notice);
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, receiver, notice);
}

} // namespace

// PictureFacts is registered so that queued connections can carry it in previewLoaded. The menus
// are built after the layout because they attach to pbox, the toolbar and the list views.
TForm1::TForm1() {
    setObjectName(QStringLiteral("Form1"));
    resize(822, 390);
    qRegisterMetaType<imaging::PictureFacts>();
    BuildLayout();
    BuildMenus();
    LogSettingChanges(this);
}

TForm1::~TForm1() = default;

void TForm1::InstanceAction() {
    setWindowTitle(QStringLiteral("Muralo"));
}

void TForm1::BuildLayout() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A strip above the panes, hidden and left empty here.
    PanPlugContainer = new QWidget(central);
    PanPlugContainer->setObjectName(QStringLiteral("PanPlugContainer"));
    PanPlugContainer->hide();
    column->addWidget(PanPlugContainer);

    m_outer = new QSplitter(Qt::Horizontal, central);
    m_outer->setObjectName(QStringLiteral("Splitter2"));
    m_outer->setHandleWidth(5);
    // No pane can be dragged down to zero width.
    m_outer->setChildrenCollapsible(false);
    column->addWidget(m_outer, 1);
    m_inner = new QSplitter(Qt::Horizontal, m_outer);
    m_inner->setObjectName(QStringLiteral("Splitter1"));
    m_inner->setHandleWidth(4);
    m_inner->setChildrenCollapsible(false);

    pcImageSource = new QTabWidget(m_inner);
    pcImageSource->setObjectName(QStringLiteral("pcImageSource"));
    auto* tsPicList = new QWidget(pcImageSource);
    tsPicList->setObjectName(QStringLiteral("tsPicList"));
    auto* tsExplorer = new QWidget(pcImageSource);
    tsExplorer->setObjectName(QStringLiteral("tsExplorer"));
    pcImageSource->addTab(tsPicList, QStringLiteral("Picture lists"));
    pcImageSource->addTab(tsExplorer, QStringLiteral("Explorer"));
    // Only a plug-in fills "Picture lists"; until one does the pages show no tabs.
    pcImageSource->setTabVisible(0, false);
    pcImageSource->tabBar()->hide();
    pcImageSource->setCurrentIndex(1);
    pcImageSource->setDocumentMode(true);
    auto* explorerLayout = new QVBoxLayout(tsExplorer);
    explorerLayout->setContentsMargins(0, 0, 0, 0);
    // The tree gets its model only in CreateBrowser.
    tv = new QTreeView(tsExplorer);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setUniformRowHeights(true);
    tv->setAnimated(false);
    explorerLayout->addWidget(tv);

    VELPrev = new QStackedWidget(m_inner);
    VELPrev->setObjectName(QStringLiteral("VELPrev"));
    m_files = new FileListModel(this);
    m_listView = new QListView(VELPrev);
    m_listView->setObjectName(QStringLiteral("VELPrevIcons"));
    m_listView->setModel(m_files);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setUniformItemSizes(true);
    m_listView->setResizeMode(QListView::Adjust);
    // Batched layout places rows 500 at a time, so a very large folder does not hold up the window
    // while it is laid out.
    m_listView->setLayoutMode(QListView::Batched);
    m_listView->setBatchSize(500);
    m_listView->setMovement(QListView::Static);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_reportView = new QTreeView(VELPrev);
    m_reportView->setObjectName(QStringLiteral("VELPrevReport"));
    m_reportView->setModel(m_files);
    m_reportView->setRootIsDecorated(false);
    m_reportView->setSortingEnabled(true);
    m_reportView->sortByColumn(FileListModel::ColName, Qt::AscendingOrder);
    m_reportView->setUniformRowHeights(true);
    m_reportView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_reportView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_reportView->header()->setStretchLastSection(false);
    m_reportView->header()->setSectionResizeMode(FileListModel::ColName, QHeaderView::Stretch);
    for (int section : {FileListModel::ColSize, FileListModel::ColType, FileListModel::ColModified})
        m_reportView->header()->setSectionResizeMode(section, QHeaderView::ResizeToContents);
    m_reportView->header()->setMinimumSectionSize(60);
    // Both views show the same rows and the same selection.
    m_selection = m_listView->selectionModel();
    // The report view drops its own selection model and uses the list view's. A row selected in
    // one style therefore stays selected after a switch, and currentRowChanged needs to be watched
    // only once.
    m_reportView->setSelectionModel(m_selection);
    VELPrev->addWidget(m_listView);
    VELPrev->addWidget(m_reportView);

    auto* side = new QWidget(m_outer);
    side->setObjectName(QStringLiteral("PanPrevRight"));
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    PanImgName = new QLabel(QStringLiteral("No image"), side);
    PanImgName->setObjectName(QStringLiteral("PanImgName"));
    QFont bold = PanImgName->font();
    bold.setBold(true);
    PanImgName->setFont(bold);
    PanImgName->setAlignment(Qt::AlignCenter);
    PanImgName->setMinimumWidth(1);
    PanImgName->setContentsMargins(4, 4, 4, 4);
    sideLayout->addWidget(PanImgName);
    PanImg = new TResizePanel(side);
    PanImg->setObjectName(QStringLiteral("PanImg"));
    PanImg->setMinimumSize(40, 40);
    // The panel's resize recomputes the preview box and re-centres the toolbar; both panels share
    // PanPrevRightResize.
    PanImg->OnResize = [this] { PanPrevRightResize(); };
    pbox = new TPaintBox(PanImg);
    pbox->setObjectName(QStringLiteral("pbox"));
    pbox->OnPaint = [this](QPainter& p) { pboxPaint(p); };
    pbox->setContextMenuPolicy(Qt::CustomContextMenu);
    sideLayout->addWidget(PanImg, 1);

    auto* info = new QWidget(side);
    info->setObjectName(QStringLiteral("PanInfo"));
    info->setFixedHeight(71);
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    lbInfoPath = new TElidedLabel(info);
    lbInfoPath->setObjectName(QStringLiteral("lbInfoPath"));
    lbInfoResolut = new QLabel(info);
    lbInfoResolut->setObjectName(QStringLiteral("lbInfoResolut"));
    lbInfoFileSize = new QLabel(info);
    lbInfoFileSize->setObjectName(QStringLiteral("lbInfoFileSize"));
    lbInfoDate = new QLabel(info);
    lbInfoDate->setObjectName(QStringLiteral("lbInfoDate"));
    // Each caption goes in column 0 and its value in column 1, on rows 0 to 3. Column 1 stretches
    // to take the width.
    const std::pair<const char*, QWidget*> rows[] = {
        {"Path:", lbInfoPath}, {"Resolution:", lbInfoResolut}, {"File size:", lbInfoFileSize}, {"Date:", lbInfoDate}};
    int r = 0;
    for (const auto& [caption, value] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), info), r, 0);
        grid->addWidget(value, r++, 1);
    }
    grid->setColumnStretch(1, 1);
    sideLayout->addWidget(info);

    auto* toolbarPanel = new TResizePanel(side);
    PanToolbar = toolbarPanel;
    PanToolbar->setObjectName(QStringLiteral("PanToolbar"));
    PanToolbar->setFixedHeight(35);
    toolbarPanel->OnResize = [this] { PanPrevRightResize(); };
    ToolBar1 = new QToolBar(PanToolbar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(20, 20));
    sideLayout->addWidget(PanToolbar);

    m_outer->addWidget(m_inner);
    m_outer->addWidget(side);
    // Extra width from a larger window goes to the side panel, and the tree and the list keep
    // their widths.
    m_outer->setStretchFactor(1, 1);
    setCentralWidget(central);

    m_sbPanel0 = new QLabel(this);
    m_sbPanel0->setObjectName(QStringLiteral("sbPanel0"));
    m_sbPanel0->setMinimumWidth(250);
    m_sbPanel1 = new QLabel(this);
    m_sbPanel1->setMinimumWidth(50);
    statusBar()->setObjectName(QStringLiteral("sb"));
    statusBar()->addWidget(m_sbPanel0);
    statusBar()->addWidget(m_sbPanel1);

    m_thumbTimer = new QTimer(this);
    m_thumbTimer->setSingleShot(true);
    // Every scroll, resize and listing restarts the 15 ms single shot, so a burst of them asks for
    // thumbnails once. RequestVisibleThumbnails lengthens the wait to 50 ms while the rows have no
    // places yet.
    m_thumbTimer->setInterval(15);
    connect(m_thumbTimer, &QTimer::timeout, this, [this] { RequestVisibleThumbnails(); });
    // A folder rewritten by another program is listed again once the writing has calmed down.
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    // Each directoryChanged restarts the 300 ms wait, so the folder is listed again 300 ms after
    // the last change.
    m_reloadTimer->setInterval(300);
    connect(m_reloadTimer, &QTimer::timeout, this, [this] { m_files->Reload(); });
    // The watcher holds only the folder shown in the list, and only while watching is on.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_reloadTimer->start(); });
    connect(m_outer, &QSplitter::splitterMoved, this, [] { Trace("Splitter2Moved->"); });
}

void TForm1::BuildMenus() {
    // This menu appears on the empty list area and as a submenu of the items' own menu.
    pMenuPrevList = new QMenu(this);
    pMenuPrevList->setObjectName(QStringLiteral("pMenuPrevList"));
    pMenuPrevList->setTitle(QStringLiteral("Muralo menu"));
    QAction* copyPath = NewAction(this, "actCopyPath", "Copy image path to clipboard");
    pMenuPrevList->addAction(copyPath);
    pMenuPrevList->addSeparator();
    m_viewGroup = new QActionGroup(this);
    for (const ViewStyle& v : kViewStyles) {
        QAction* a = NewAction(this, v.item, v.caption);
        a->setCheckable(true);
        a->setData(QString::fromLatin1(v.key));
        m_viewGroup->addAction(a);
        pMenuPrevList->addAction(a);
        const QString key = QString::fromLatin1(v.key);
        const std::string handler = std::string(v.item) + "Click->";
        connect(a, &QAction::triggered, this, Guarded([this, key, handler](bool) {
                    Trace(handler);
                    // Only a user's choice is saved through SaveViewStyle. SetViewStyle, which
                    // also runs at start, only hands the name to KeepViewStyle.
                    if (m_presenter)
                        m_presenter->SaveViewStyle(key);
                    SetViewStyle(key);
                }));
    }
    // "List" stays checked until CreateBrowser applies the saved style.
    Action(QStringLiteral("pPrevList"))->setChecked(true);
    connect(copyPath, &QAction::triggered, this, Guarded([this](bool) {
                Trace("actCopyPathExecute->");
                // Nothing is copied without a CopyText hook or a selected image.
                if (m_hooks.CopyText && !m_selectedImage.isEmpty())
                    m_hooks.CopyText(m_selectedImage);
            }));

    // "Restore checked": a menu that no control shows; its item only leaves its trace.
    auto* pMenuTest = new QMenu(this);
    pMenuTest->setObjectName(QStringLiteral("pMenuTest"));
    QAction* restoreChecked = NewAction(this, "Restorechecked1", "Restore checked");
    pMenuTest->addAction(restoreChecked);
    connect(restoreChecked, &QAction::triggered, this, [] { Trace("Restorechecked1Click->"); });

    pMenuPrevImg = new QMenu(this);
    pMenuPrevImg->setObjectName(QStringLiteral("pMenuPrevImg"));
    QAction* copyCurrent =
        NewAction(this, "actCopyCurrWallpaperPath", "Copy current wallpaper image path to clipboard");
    QAction* copySelected = NewAction(this, "actCopySelectedImgPath", "Copy selected  image path to clipboard");
    QAction* findCurrent = NewAction(this, "actFindCurrWallpaper", "Find and select current wallpaper image");
    pMenuPrevImg->addActions({copyCurrent, copySelected, findCurrent});
    connect(copyCurrent, &QAction::triggered, this, Guarded([this](bool) {
                if (m_hooks.CopyCurrentWallpaperPath)
                    m_hooks.CopyCurrentWallpaperPath();
            }));
    connect(copySelected, &QAction::triggered, this, Guarded([this](bool) {
                if (m_hooks.CopyText && !m_selectedImage.isEmpty())
                    m_hooks.CopyText(m_selectedImage);
            }));
    connect(findCurrent, &QAction::triggered, this, Guarded([this](bool) { actFindCurrWallpaperExecute(); }));
    // The menu opens at the click point, mapped from pbox to the screen.
    connect(pbox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pMenuPrevImg->popup(pbox->mapToGlobal(at)); });

    PMenuSetWallpStyle = new QMenu(this);
    PMenuSetWallpStyle->setObjectName(QStringLiteral("PMenuSetWallpStyle"));
    const std::pair<const char*, const char*> styles[] = {
        {"pStretch1", "Stretch"}, {"pCenter1", "Center"}, {"pTile1", "Tile"}, {"pAuto1", "Auto"}};
    // numbers[i] is the style of styles[i]. The int crosses the setWithStyleRequested signal, and
    // CreateBrowser casts it back to TWallpaperStyle.
    const int numbers[] = {wsStretch, wsCenter, wsTile, wsAuto};
    for (int i = 0; i < 4; ++i) {
        QAction* a = NewAction(this, styles[i].first, styles[i].second);
        PMenuSetWallpStyle->addAction(a);
        const int style = numbers[i];
        connect(a, &QAction::triggered, this, Guarded([this, style](bool) {
                    Trace("ChangeWpSetStyle");
                    if (!m_selectedImage.isEmpty())
                        Q_EMIT setWithStyleRequested(m_selectedImage, style);
                }));
    }

    // The items' own menu, as a file manager offers it, with the program's menu inside.
    m_itemMenu = new QMenu(this);
    m_itemMenu->setObjectName(QStringLiteral("VELPrevShellMenu"));
    QAction* open = NewAction(this, "ShellOpen", "Open");
    QAction* openFolder = NewAction(this, "ShellOpenFolder", "Open containing folder");
    m_itemMenu->addActions({open, openFolder});
    m_itemMenu->addSeparator();
    m_itemMenu->addMenu(pMenuPrevList);
    connect(open, &QAction::triggered, this, [this](bool) {
        if (!m_selectedImage.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_selectedImage));
    });
    connect(openFolder, &QAction::triggered, this, [this](bool) {
        if (!m_files->Folder().isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_files->Folder()));
    });

    struct Tool {
        const char* name;
        const char* hint;
        const char* icon;
        QStyle::StandardPixmap fallback;
        std::function<void()> run;
    };
    const Tool tools[] = {
        {"ToolButton1", "Previous image", "go-previous", QStyle::SP_ArrowLeft, [this] { ToolButton1Click(); }},
        {"ToolButton2", "Next image", "go-next", QStyle::SP_ArrowRight, [this] { ToolButton2Click(); }},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, {}},
        {"tbRotCw", "Rotate 90 CW", "object-rotate-right", QStyle::SP_BrowserReload, [this] { tbRotCwClick(); }},
        {"tbRotCCV", "Rotate 90 CCW", "object-rotate-left", QStyle::SP_BrowserReload, [this] { tbRotCCVClick(); }},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, {}},
    };
    for (const Tool& t : tools) {
        // An entry with a null name becomes a toolbar separator.
        if (!t.name) {
            ToolBar1->addSeparator();
            continue;
        }
        QAction* a = NewAction(this, t.name, t.hint);
        a->setIcon(ThemeIcon(t.icon, t.fallback));
        a->setToolTip(QString::fromLatin1(t.hint));
        ToolBar1->addAction(a);
        // run is copied into the slot because tools is a local array that is gone when BuildMenus
        // returns.
        connect(a, &QAction::triggered, this, Guarded([run = t.run](bool) { run(); }));
    }
    auto* set = new QToolButton(ToolBar1);
    set->setObjectName(QStringLiteral("tBtnSet"));
    set->setIcon(ThemeIcon("preferences-desktop-wallpaper", QStyle::SP_DesktopIcon));
    set->setToolTip(QStringLiteral("Set wallpaper"));
    set->setMenu(PMenuSetWallpStyle);
    // A click on the button sets the wallpaper; its arrow opens the style menu instead.
    set->setPopupMode(QToolButton::MenuButtonPopup);
    connect(set, &QToolButton::clicked, this, Guarded([this](bool) { BtnSetClick(); }));
    ToolBar1->addWidget(set);
    auto* toolsButton = new QToolButton(ToolBar1);
    toolsButton->setObjectName(QStringLiteral("ToolButton3"));
    toolsButton->setIcon(ThemeIcon("applications-utilities", QStyle::SP_FileDialogDetailedView));
    toolsButton->setToolTip(QStringLiteral("Tools"));
    toolsButton->setMenu(pMenuPrevImg);
    // The whole button opens the Tools menu; it has no action of its own.
    toolsButton->setPopupMode(QToolButton::InstantPopup);
    ToolBar1->addWidget(toolsButton);
    ToolBar1->adjustSize();
    // ConnectList needs the views, the selection model and m_thumbTimer, all of which BuildLayout
    // made.
    ConnectList();
}

void TForm1::ConnectList() {
    // The shared selection model reports row changes from either view.
    connect(m_selection, &QItemSelectionModel::currentRowChanged, this,
            Guarded([this](const QModelIndex& current, const QModelIndex&) { VELPrevChange(current); }));
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_listView), static_cast<QAbstractItemView*>(m_reportView)}) {
        // The filter sits on both the view and its viewport, since keys reach the view while mouse
        // events reach the viewport.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QAbstractItemView::doubleClicked, this, Guarded([this](const QModelIndex&) {
                    Trace("VELPrevDblClick->");
                    BtnSetClick();
                }));
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& at) { ShowItemMenu(view->viewport()->mapToGlobal(at)); });
        // qOverload<> picks start() without an interval, so the timer keeps whichever interval it
        // has.
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_thumbTimer, qOverload<>(&QTimer::start));
    }
    connect(m_files, &FileListModel::updating, this, [](bool begin) {
        Trace("VELPrevUpdating->", 3);
        Trace(begin ? "us_begin" : "us_end", 3);
    });
    // Runs after each listing. It refreshes the file count, tries once a selection deferred by
    // RestoreListPrevView or actFindCurrWallpaperExecute, and asks for thumbnails. The deferred
    // selection is dropped even when the file is not there.
    connect(m_files, &FileListModel::listed, this, Guarded([this](const QString&) {
                Trace("VELPrevStructureChange->", 3);
                // The list's first change notice arms it, as when it is made active at start.
                if (!m_listArmed)
                    VELPrevChange(QModelIndex());
                FillPanelInfo();
                if (!m_pendingSelect.isEmpty()) {
                    const int row = m_files->RowOf(m_pendingSelect);
                    m_pendingSelect.clear();
                    if (row >= 0)
                        SelectRow(row);
                }
                m_thumbTimer->start();
            }));
}

void TForm1::CreateBrowser(BrowserPresenter& presenter, BrowserHooks hooks) {
    m_presenter = &presenter;
    m_hooks = std::move(hooks);
    connect(this, &TForm1::setRequested, &presenter, &BrowserPresenter::SetWallpaper);
    connect(this, &TForm1::setWithStyleRequested, &presenter, [&presenter](const QString& path, int style) {
        presenter.SetWallpaperWithStyle(path, static_cast<TWallpaperStyle>(style));
    });
    connect(this, &TForm1::rotateRequested, &presenter, &BrowserPresenter::Rotate);
    connect(this, &TForm1::previewWanted, &presenter, &BrowserPresenter::LoadPreview);
    connect(&presenter, &BrowserPresenter::previewLoaded, this,
            Guarded([this](const QString& path, const QImage& image, const imaging::PictureFacts& facts) {
                PreviewLoaded(path, image, facts);
            }));
    // After a rotation that worked, the file's old thumbnail is dropped and a new one requested.
    // The preview is decoded again when the file is the selected one. The result is passed on
    // either way.
    connect(&presenter, &BrowserPresenter::rotated, this, Guarded([this](const QString& path, bool ok) {
        if (ok) {
            m_files->ForgetThumbnail(path);
            m_thumbTimer->start();
            if (path == m_selectedImage)
                FillPreview();
        }
        Q_EMIT rotated(path, ok);
    }));

    // The tree reads ticks from the presenter's set and sends a user's tick to SetTick. SetTick's
    // answer decides whether setData refreshes the shown ticks.
    m_treeModel = new FolderTreeModel(
        presenter.Ticks(), [&presenter](const QString& folder, Tick tick) { return presenter.SetTick(folder, tick); },
        this);
    tv->setModel(m_treeModel);
    // The retry is deferred one event-loop turn, so the view has placed the new rows before the
    // pending scroll position is tried again.
    connect(m_treeModel, &FolderTreeModel::directoryLoaded, this,
            [this] { QTimer::singleShot(0, this, [this] { ApplyTreeScroll(); }); });
    connect(tv->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guarded([this](const QModelIndex& current, const QModelIndex&) { tv_Change(current); }));
    // Opened and closed folders are reported so that OpenedFolders can reopen them in RestoreTree.
    connect(tv, &QTreeView::expanded, this,
            [this](const QModelIndex& i) { m_presenter->FolderOpened(m_treeModel->FolderPath(i), true); });
    connect(tv, &QTreeView::collapsed, this,
            [this](const QModelIndex& i) { m_presenter->FolderOpened(m_treeModel->FolderPath(i), false); });
    connect(tv, &QTreeView::clicked, this, [] { Trace("tv_Click->"); });
    // Through the QPointer the callback answers false once the window is gone. It answers true
    // only while the "Picture lists" tab, hidden at build time, is both shown and current.
    presenter.SetPictureListMode([form = QPointer<TForm1>(this)] {
        return form && form->pcImageSource->isTabVisible(0) && form->pcImageSource->currentIndex() == 0;
    });
    connect(pcImageSource, &QTabWidget::currentChanged, this, Guarded([this](int page) {
                Trace("pcImageSourceChange->");
                m_presenter->SourcePageChanged(page);
            }));

    m_thumbJobs = new imaging::ThumbnailJobs(imaging::ThumbnailCacheRoot(), this);
    connect(m_thumbJobs, &imaging::ThumbnailJobs::Ready, m_files, &FileListModel::SetThumbnail);
    // The failure is logged and marked in the model.
    connect(m_thumbJobs, &imaging::ThumbnailJobs::Failed, this, [this](const QString& path, const QString& error) {
        Trace("Thumbnail of " + path.toStdString() + " not made: " + error.toStdString(), 1);
        m_files->SetThumbnailFailed(path);
    });

    const BrowserLayout saved = presenter.SavedLayout();
    if (saved.maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        // A saved size below 200 by 150 is raised to that minimum.
        resize(std::max(saved.frame.width(), 200), std::max(saved.frame.height(), 150));
        std::vector<QRect> monitors;
        for (const QScreen* screen : QGuiApplication::screens())
            monitors.push_back(screen->geometry());
        // The window returns to the screen under the mouse pointer, or else the primary one. With
        // no screen at all, the saved corner is used as it is.
        const QScreen* home = QGuiApplication::screenAt(QCursor::pos());
        if (!home)
            home = QGuiApplication::primaryScreen();
        move(home ? WindowCorner(saved, monitors, home->availableGeometry()) : saved.frame.topLeft());
    }
    const int width = std::max(saved.maximized ? this->width() : saved.frame.width(), 200);
    // Worked case: width 822, saved left 400 and tree 150 give left = clamp(400, 60, 762) = 400
    // and tree = clamp(150, 30, 370) = 150. The inner splitter then gets 150 and 400 - 150 - 4 =
    // 246, and the outer one 400 and 822 - 400 - 5 = 417. Without saved widths the panes start at
    // 60 and 30.
    const int left = std::clamp(saved.leftWidth.value_or(0), 60, std::max(60, width - 60));
    const int tree = std::clamp(saved.treeWidth.value_or(0), 30, std::max(30, left - 30));
    m_inner->setSizes({tree, left - tree - m_inner->handleWidth()});
    m_outer->setSizes({left, width - left - m_outer->handleWidth()});
    // This also checks the matching view menu item and starts the thumbnail timer.
    SetViewStyle(presenter.ViewStyle());

    // The folder last chosen in the tree; the home folder when it is gone.
    const QString last = presenter.SavedFolder();
    // BrowseToFolder fails when the tree does not offer the folder, and that also sends the tree
    // to the home folder.
    if (!QFileInfo(last).isDir() || !BrowseToFolder(last))
        BrowseToFolder(QDir::homePath());
}

void TForm1::RestoreTree() {
    if (!m_treeModel)
        return;
    // Every loaded row shows its tick again before the opened folders are reopened.
    m_treeModel->RefreshTicks();
    const std::set<QString> expanded = m_presenter->OpenedFolders();
    // std::set orders "/a" before "/a/b", so each folder is opened before its subfolders.
    for (const QString& folder : expanded)
        if (const QModelIndex i = m_treeModel->IndexOf(folder); i.isValid())
            tv->expand(i);
    // The scroll position can be reached only once the opened folders are listed and laid out.
    m_pendingTreeScroll = m_presenter->SavedLayout().treeScroll;
    QTimer::singleShot(0, this, [this] { ApplyTreeScroll(); });
}

void TForm1::SetWatching(bool on) {
    // Does nothing before CreateBrowser or when the state does not change.
    if (on == m_watching || !m_treeModel)
        return;
    m_watching = on;
    if (!on) {
        if (!m_watcher->directories().isEmpty())
            m_watcher->removePaths(m_watcher->directories());
        // A reload that is already waiting is dropped together with the watches.
        m_reloadTimer->stop();
        m_treeModel->SetWatching(false);
        return;
    }
    // The tree is listed anew: its opened folders, the current one and the scroll position come back.
    const QString folder = m_files->Folder();
    // Keeps the position from before the reset, or one still pending, since the new model starts
    // with nothing laid out.
    const QPoint scroll =
        m_pendingTreeScroll.value_or(QPoint(tv->horizontalScrollBar()->value(), tv->verticalScrollBar()->value()));
    // Raised so that tv_Change ignores the current-row changes caused by the reset and by
    // BrowseToFolder, leaving the file list as it was.
    m_resettingTree = true;
    m_treeModel->SetWatching(true);
    RestoreTree();
    if (!folder.isEmpty())
        BrowseToFolder(folder);
    m_resettingTree = false;
    // Overwrites the saved position that RestoreTree queued with the one the tree had before the
    // reset.
    m_pendingTreeScroll = scroll;
    if (!folder.isEmpty()) {
        // tv_Change was silenced during the reset, so the shown folder is watched again here.
        m_watcher->addPath(folder);
        // Changes made while nothing watched.
        m_reloadTimer->start();
    }
}

int TForm1::WatchedFolders() const {
    return int(m_watcher->directories().size());
}

void TForm1::ApplyTreeScroll() {
    if (!m_pendingTreeScroll)
        return;
    // If the tree is not yet tall or wide enough, the bars stop at their maximum and the position
    // stays pending. A wanted 800 with a maximum of 300 leaves 300, and the next directoryLoaded
    // tries again.
    const QPoint at = *m_pendingTreeScroll;
    tv->horizontalScrollBar()->setValue(at.x());
    tv->verticalScrollBar()->setValue(at.y());
    if (tv->horizontalScrollBar()->value() == at.x() && tv->verticalScrollBar()->value() == at.y())
        m_pendingTreeScroll.reset();
}

void TForm1::StoreLayout() {
    if (!m_presenter)
        return;
    BrowserLayout layout;
    layout.maximized = isMaximized();
    // The frame's corner, as move() takes it back at the next start, and the client's size, as resize() does: the
    // client's corner would move the window down by the title bar at every start.
    layout.frame = QRect(x(), y(), width(), height());
    // A window never shown was never laid out: its panes have no widths of their own to keep.
    const QList<int> outer = m_outer->sizes(), inner = m_inner->sizes();
    // m_laidOut is set at the first show made by the program.
    if (m_laidOut && outer.size() == 2 && outer[0] > 0)
        layout.leftWidth = outer[0];
    if (m_laidOut && inner.size() == 2 && inner[0] > 0)
        layout.treeWidth = inner[0];
    // A position not reached yet (the folders were never listed) is kept as it was.
    layout.treeScroll =
        m_pendingTreeScroll.value_or(QPoint(tv->horizontalScrollBar()->value(), tv->verticalScrollBar()->value()));
    m_presenter->StoreLayout(layout);
}

QString TForm1::CurrentFolder() const {
    if (!m_treeModel)
        return {};
    const QString folder = m_treeModel->FolderPath(tv->currentIndex());
    if (folder.isEmpty())
        return {};
    // "/home/u/Pictures" gives "/home/u/Pictures/", while "/" stays as it is. With no current row
    // the result is an empty string.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool TForm1::InBackground() const {
    // True only while the window is shown but another window has the focus.
    return isVisible() && !isActiveWindow();
}

QAbstractItemView* TForm1::ListView() const {
    // The view that the current style shows.
    return VELPrev->currentWidget() == m_reportView ? static_cast<QAbstractItemView*>(m_reportView)
                                                    : static_cast<QAbstractItemView*>(m_listView);
}

// Searches all descendants by object name and gives null when none matches.
QAction* TForm1::Action(const QString& name) const {
    return findChild<QAction*>(name);
}

QMenu* TForm1::Menu(const QString& name) const {
    return findChild<QMenu*>(name);
}

QRect TForm1::PaintBoxGeometry() const {
    return pbox->geometry();
}

QString TForm1::StatusText() const {
    return m_sbPanel0->text();
}

// Unknown captions give an empty string.
QString TForm1::InfoText(const QString& label) const {
    if (label == QStringLiteral("Path"))
        return lbInfoPath->text();
    if (label == QStringLiteral("Resolution"))
        return lbInfoResolut->text();
    if (label == QStringLiteral("File size"))
        return lbInfoFileSize->text();
    if (label == QStringLiteral("Date"))
        return lbInfoDate->text();
    if (label == QStringLiteral("Name"))
        return PanImgName->text();
    return {};
}

void TForm1::actShowExecute() {
    Trace("actShowExecute->");
    // A minimized window is restored first, then raised and focused, and then the saved selection
    // is restored.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    RestoreListPrevView();
}

void TForm1::OfferMenu(QMenu* menu) {
    // A menu already in the menu bar is not added again, so the hint label is also made only once.
    if (menu->menuAction()->parent() && menuBar()->actions().contains(menu->menuAction()))
        return;
    menu->setTitle(QStringLiteral("&Muralo"));
    menuBar()->addMenu(menu);
    // The window carries the tray's commands; the status bar says why.
    QString hint = QStringLiteral("No notification area for Muralo's icon: its commands are in the Muralo menu. "
                                  "Closing the window hides it; start Muralo again to bring it back.");
    // The match ignores case, and a value such as "ubuntu:GNOME" also gets the extra sentence.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        hint += QStringLiteral(" On GNOME the AppIndicator extension gives Muralo its tray icon.");
    auto* label = new QLabel(hint, this);
    label->setObjectName(QStringLiteral("LabelNoTray"));
    label->setWordWrap(true);
    menuBar()->setToolTip(hint);
    // As a permanent widget with stretch 1, the hint takes the rest of the status bar and stays
    // while temporary messages are shown.
    statusBar()->addPermanentWidget(label, 1);
}

bool TForm1::BrowseToFolder(const QString& folder) {
    if (!m_treeModel)
        return false;
    return BrowseTo(*tv, *m_treeModel, folder);
}

void TForm1::tv_Change(const QModelIndex& current) {
    // The tree is being listed anew: the current folder comes back at once.
    if (m_resettingTree)
        return;
    Trace("tv_Change->");
    Trace("tree change");
    const QString folder = m_treeModel->FolderPath(current);
    Trace("CurrDir:" + Native(folder));
    // The count is reset before the listing; the listed handler writes the real one through
    // FillPanelInfo.
    m_sbPanel0->setText(QStringLiteral("Total files: 0"));
    // Choosing the folder already listed leaves the list, its thumbnails and the watch untouched.
    if (folder == m_files->Folder())
        return;
    // Thumbnails of the folder that is left are no longer wanted.
    if (m_thumbJobs)
        m_thumbJobs->Cancel();
    // The old folder's watch goes, and the new folder is watched only while watching is on.
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!folder.isEmpty() && m_watching)
        m_watcher->addPath(folder);
    m_files->SetFolder(folder);
}

void TForm1::VELPrevChange(const QModelIndex& node) {
    Trace("VELPrevChange->");
    // The first call only arms the list and shows the count, selecting nothing. After that, an
    // invalid index returns early. A valid row with a path becomes the selected image, is
    // previewed, and is saved together with the scroll position.
    if (m_listArmed) {
        if (!node.isValid())
            return;
        const QString path = m_files->PathAt(node.row());
        if (path.isEmpty())
            return;
        m_selectedImage = path;
        FillPreview();
        SaveListPrevView();
    }
    m_listArmed = true;
    FillPanelInfo();
}

// Worked sizes: a 300 by 200 box at device ratio 2 asks for 600 by 400. A 40 by 40 box is first
// raised to 64 by 64, so it asks for 128 by 128.
void TForm1::FillPreview() {
    Trace("FillPreview->");
    if (m_selectedImage.isEmpty())
        return;
    // Decoded at the preview's size, off this thread; the facts still tell the picture's own size.
    Q_EMIT previewWanted(m_selectedImage, pbox->size().expandedTo(QSize(64, 64)) * pbox->devicePixelRatioF());
}

void TForm1::PreviewLoaded(const QString& path, const QImage& image, const imaging::PictureFacts& facts) {
    // An answer for a picture that is no longer selected is dropped.
    if (path != m_selectedImage)
        return;
    if (!facts.error.isEmpty()) {
        Trace("Image file has unknown format");
        Trace("Preview of " + Native(path) + ": " + facts.error.toStdString(), 1);
    }
    // The image is kept and painted even when decoding reported an error.
    m_preview = image;
    FillInfo(path, facts);
    pbox->update();
    Q_EMIT previewFilled(path);
}

void TForm1::FillInfo(const QString& path, const imaging::PictureFacts& facts) {
    Trace("FillInfo->");
    PanImgName->setText(QFileInfo(path).fileName());
    lbInfoPath->setText(path);
    lbInfoPath->setToolTip(path);
    // Negative sizes show as 0. The text reads, for example, "1920x1080 " followed by the depth
    // text.
    lbInfoResolut->setText(QStringLiteral("%1x%2 %3")
                               .arg(std::max(facts.size.width(), 0))
                               .arg(std::max(facts.size.height(), 0))
                               .arg(BitDepthText(facts.bitDepth)));
    // A file that is gone leaves the date and size as they were.
    if (!facts.modified.isValid())
        return;
    lbInfoDate->setText(QLocale::system().toString(facts.modified.date(), QLocale::ShortFormat));
    lbInfoFileSize->setText(FileSizeText(facts.fileSize));
}

void TForm1::pboxPaint(QPainter& painter) {
    Trace("pboxPaint->", 3);
    // The buffer is composed at the box's size on each paint.
    const QImage buffer = ComposePreview(m_preview, pbox->size());
    if (!buffer.isNull())
        painter.drawImage(0, 0, buffer);
}

// Worked case for the re-decode: a box 400 wide over a preview 300 wide is more than 16 pixels
// larger, so the picture is decoded again; a box 310 wide is not.
void TForm1::PanPrevRightResize() {
    Trace("PanPrevRightResize->", 3);
    pbox->setGeometry(PreviewBoxRect(PanImg->size()));
    ToolBar1->adjustSize();
    // Centring: a 300 wide panel and a 180 wide toolbar give x = 150 - 90 = 60.
    ToolBar1->move(PanToolbar->width() / 2 - ToolBar1->width() / 2, (PanToolbar->height() - ToolBar1->height()) / 2);
    // A preview decoded for a smaller box is decoded again at the new size.
    if (!m_preview.isNull() && (pbox->width() > m_preview.width() + 16 || pbox->height() > m_preview.height() + 16))
        FillPreview();
}

void TForm1::FillPanelInfo() {
    Trace("FillPanelInfo->");
    m_sbPanel0->setText(QStringLiteral("Total files: ") + QString::number(m_files->rowCount()));
}

void TForm1::SaveListPrevView() {
    Trace("SaveListPrevView " + Native(m_selectedImage));
    if (!m_presenter)
        return;
    const QAbstractItemView* view = ListView();
    // The path and the shown view's scroll position go to the presenter together.
    m_presenter->SaveSelection(m_selectedImage,
                               QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()));
}

void TForm1::RestoreListPrevView() {
    Trace("RestoreListPrevView->");
    if (!m_presenter)
        return;
    const QString path = m_presenter->SavedSelection();
    const int row = m_files->RowOf(path);
    // A path not found in the list is kept for the listed handler only while the list still shows
    // a folder other than the tree's current one.
    if (row >= 0)
        SelectRow(row);
    else if (m_files->Folder() != NormalFolder(m_treeModel->FolderPath(tv->currentIndex())))
        m_pendingSelect = path; // the folder is still being listed
}

void TForm1::SelectRow(int row) {
    const QModelIndex item = m_files->index(row, 0);
    QAbstractItemView* view = ListView();
    m_selection->clearSelection();
    // Rows selects the whole row in the report view, and the item is scrolled to the middle.
    m_selection->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(item, QAbstractItemView::PositionAtCenter);
}

int TForm1::FirstSelectedRow() const {
    // The lowest selected row, or -1 when nothing is selected. The report view's extra columns
    // repeat the same rows and do not change the result.
    int first = -1;
    for (const QModelIndex& i : m_selection->selectedIndexes())
        if (first < 0 || i.row() < first)
            first = i.row();
    return first;
}

void TForm1::ToolButton1Click() {
    Trace("ToolButton1Click->");
    const int row = FirstSelectedRow();
    // Row 0, or no selection, stays where it is.
    if (row <= 0)
        return;
    SelectRow(row - 1);
}

void TForm1::ToolButton2Click() {
    Trace("ToolButton2Click->");
    const int row = FirstSelectedRow();
    // With 10 rows, row 9 is the last, so 9 >= 9 stops there.
    if (row < 0 || row >= m_files->rowCount() - 1)
        return;
    SelectRow(row + 1);
}

void TForm1::tbRotCwClick() {
    Trace("tbRotCwClick->");
    Rotate(true);
}

void TForm1::tbRotCCVClick() {
    Trace("tbRotCCVClick->");
    Rotate(false);
}

void TForm1::Rotate(bool clockwise) {
    Q_EMIT rotateRequested(m_selectedImage, clockwise);
}

void TForm1::BtnSetClick() {
    Trace("BtnSetClick->");
    // Uses the lowest selected row, not the current one; nothing is sent without a path.
    if (const QString path = m_files->PathAt(FirstSelectedRow()); !path.isEmpty())
        Q_EMIT setRequested(path);
}

void TForm1::actFindCurrWallpaperExecute() {
    Trace("actFindCurrWallpaperExecute");
    if (!m_presenter)
        return;
    const QString current = m_presenter->CurrentWallpaper();
    if (current.isEmpty())
        return;
    const QString folder = QFileInfo(current).absolutePath();
    // A folder that the tree does not offer ends the search.
    if (!BrowseToFolder(folder))
        return;
    const int row = m_files->RowOf(current);
    // If the folder is already listed, the wallpaper is selected at once. While another folder is
    // listed, the selection waits for the listed handler.
    if (row >= 0)
        SelectRow(row);
    else if (m_files->Folder() != NormalFolder(folder))
        m_pendingSelect = current;
}

void TForm1::SetViewStyle(const QString& name) {
    const bool thumbs = name == QStringLiteral("Thumbs");
    const bool icons = name == QStringLiteral("Icons");
    // Every style starts from these settings, so the previous style's flow, grid and spacing do
    // not carry over.
    m_listView->setFlow(QListView::LeftToRight);
    m_listView->setWrapping(true);
    m_listView->setWordWrap(false);
    m_listView->setGridSize(QSize());
    m_listView->setSpacing(0);
    if (name == QStringLiteral("Report")) {
        VELPrev->setCurrentWidget(m_reportView);
        m_reportView->setIconSize(QSize(16, 16));
    } else if (thumbs || icons) {
        VELPrev->setCurrentWidget(m_listView);
        m_listView->setViewMode(QListView::IconMode);
        const int size = thumbs ? kThumbSize : 48;
        m_listView->setIconSize(QSize(size, size));
        // With Thumbs and a 16 pixel font the cell is 152 by 158; with Icons it is 72 by 78.
        m_listView->setGridSize(QSize(size + 24, size + fontMetrics().height() + 14));
        m_listView->setTextElideMode(Qt::ElideMiddle);
    } else {
        // Any other name, including an unknown one, lands here and gets the row flow of "Small
        // Icons" unless it is "List".
        VELPrev->setCurrentWidget(m_listView);
        m_listView->setViewMode(QListView::ListMode);
        m_listView->setIconSize(QSize(16, 16));
        // "List" runs down in columns, "Small Icons" across in rows.
        m_listView->setFlow(name == QStringLiteral("List") ? QListView::TopToBottom : QListView::LeftToRight);
        m_listView->setSpacing(1);
    }
    // Icons and Thumbs both ask for thumbnails at kThumbSize.
    m_files->SetShowThumbnails(thumbs || icons, kThumbSize);
    // A name that no action carries leaves every view item unchecked.
    for (QAction* a : m_viewGroup->actions())
        a->setChecked(a->data().toString() == name);
    if (m_presenter)
        m_presenter->KeepViewStyle(name);
    m_thumbTimer->start();
}

void TForm1::RequestVisibleThumbnails() {
    // Only the styles with thumbnails get past this check, and those all use m_listView, the only
    // view measured below.
    if (!m_thumbJobs || !m_files->ShowThumbnails() || m_files->rowCount() == 0 || !isVisible())
        return;
    // Rows are laid out in reading order: the first and last on screen are found by halving.
    const QRect area = m_listView->viewport()->rect();
    const int rows = m_files->rowCount();
    // Finds the first row for which pred holds. This needs pred to be false and then true along
    // the rows.
    auto firstWhere = [&](auto pred) {
        int lo = 0, hi = rows;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (pred(m_listView->visualRect(m_files->index(mid, 0))))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    // Not laid out yet: asked again shortly, when the rows have their places.
    if (!m_listView->visualRect(m_files->index(0, 0)).isValid()) {
        // start(50) also sets the interval, which stays 50 until a laid-out pass puts it back to
        // 15.
        m_thumbTimer->start(50);
        return;
    }
    m_thumbTimer->setInterval(15);
    const int first = firstWhere([&](const QRect& r) { return r.bottom() >= area.top(); });
    // first is the first row whose bottom reaches the viewport's top. last is the row just before
    // the first row that starts below the viewport's bottom.
    int last = firstWhere([&](const QRect& r) { return r.top() > area.bottom(); }) - 1;
    // Never more than a screenful: a layout still in progress must not make it ask for thousands.
    const QSize grid = m_listView->gridSize().isValid() ? m_listView->gridSize() : QSize(kThumbSize, kThumbSize);
    // Worked case: an 800 by 600 viewport with 152 by 158 cells gives (5 + 1) * (3 + 2) = 30 rows
    // at most.
    const int screenful =
        (area.width() / std::max(1, grid.width()) + 1) * (area.height() / std::max(1, grid.height()) + 2);
    last = std::min(last, first + screenful - 1);
    if (first >= rows || last < first)
        return;
    // What is on screen first, then the next screenful.
    QStringList wanted = m_files->MissingThumbnails(first, last);
    // The following run of equal length: for rows 10 to 39 it covers rows 40 to 69.
    wanted += m_files->MissingThumbnails(last + 1, last + 1 + (last - first));
    if (!wanted.isEmpty())
        m_thumbJobs->Request(wanted, kThumbSize);
}

void TForm1::ShowItemMenu(const QPoint& globalPos) {
    QAbstractItemView* view = ListView();
    const QModelIndex at = view->indexAt(view->viewport()->mapFromGlobal(globalPos));
    // An item has its own menu with the program's inside; the empty list shows the program's menu.
    if (at.isValid())
        m_itemMenu->popup(globalPos);
    else
        pMenuPrevList->popup(globalPos);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Events of both views and both viewports are handled alike.
    const bool list = watched == m_listView || watched == m_reportView || watched == m_listView->viewport() ||
                      watched == m_reportView->viewport();
    if (list) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // The list takes no keyboard input.
            Trace("VELPrevKeyDown->");
            // Returning true stops the key press from reaching the view.
            return true;
        case QEvent::MouseButtonPress:
            Trace("VELPrevMouseDown->");
            break;
        case QEvent::MouseButtonRelease:
            Trace("VELPrevMouseUp->");
            // Only the first release does anything, by arming the list; after that an invalid
            // index returns at once.
            VELPrevChange(QModelIndex());
            break;
        case QEvent::MouseMove:
            Trace("lvMouseMove->", 9);
            break;
        case QEvent::Resize:
            // A resized view may show other rows, so thumbnails are asked for again.
            m_thumbTimer->start();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Trace("WmSysCommand->", 3);
    // m_closing lets a real close through.
    if (m_closing) {
        event->accept();
        return;
    }
    // Closing hides: the program stays in the tray, and a hidden window has no taskbar entry.
    event->ignore();
    // Whoever receives hideRequested hides the window; it is not hidden here.
    Q_EMIT hideRequested();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only shows made by the program count, not ones that the window system reports.
    if (!event->spontaneous()) {
        Trace("FormShow->");
        // From now on StoreLayout keeps the pane widths.
        m_laidOut = true;
        SetWatching(true);
    }
}

void TForm1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous()) {
        Trace("FormHide->");
        SetWatching(false);
        // hidden is emitted after watching is off.
        Q_EMIT hidden();
    }
}

} // namespace muralo
