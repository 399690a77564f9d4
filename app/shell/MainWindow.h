#pragma once

#include "imaging/Preview.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QAbstractItemView;
class QAction;
class QActionGroup;
class QFileSystemWatcher;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QTreeView;

namespace muralo {

class BrowserPresenter;
class FileListModel;
class FolderTreeModel;
class TElidedLabel;
class TPaintBox;
class TResizePanel;
namespace imaging {
class ThumbnailJobs;
} // namespace imaging

// What the browser asks of the program around it.
struct BrowserHooks {
    std::function<void(const QString&)> CopyText;   // onto the clipboard
    std::function<void()> CopyCurrentWallpaperPath; // actCopyCurrWallpaperPath
};

// The main window: the browser window, a view: what the user does goes out as intents to its presenter,
// which talks to the core; what comes back is shown. It is never shown at start; the program lives in the tray, and
// the close box only hides the window. A folder tree with tick boxes on the left, the pictures of the
// chosen folder in the middle, a preview with its facts and tools on the right.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;
    void InstanceAction();
    // actShowExecute: shown, raised and given the focus; the last selected picture is selected again.
    void actShowExecute();
    // Where the desktop has no notification area, the window carries the tray menu's commands.
    void OfferMenu(QMenu* menu);
    // Lets the next close really close (the session ends).
    void AllowClose() { m_closing = true; }

    // Where plug-ins put their forms: PanPlugContainer, docked at the top; the "Picture lists" page for a
    // form named "MyFavManageForm"; else the source pages start on the explorer page.
    void DockPluginForm(QWidget* form);
    void PlaceInPictureLists(QWidget* form);
    void ShowExplorerPage();

    // Puts the tree and the file list to work on the presenter's ticked folders and settings; the window's
    // saved layout and the list's view are applied (LoadSettings' part). The presenter outlives the window.
    void CreateBrowser(BrowserPresenter& presenter, BrowserHooks hooks);
    bool HasBrowser() const { return m_presenter != nullptr; }
    // RestoreChecked's part in the tree: the ticks, the opened folders and the scroll position.
    void RestoreTree();
    // The window's bounds, pane widths and the tree's scroll position into the options SaveSettings writes.
    void StoreLayout();
    // The folder selected in the tree, with a trailing separator; "" when none.
    QString CurrentFolder() const;
    // Whether the window is shown but not the active window (the background rescan's condition).
    bool InBackground() const;
    // The browser's parts, for the program's wiring and for tests.
    QTreeView* Tree() const { return tv; }
    FolderTreeModel* TreeModel() const { return m_treeModel; }
    // Folders the file list watches for changes (none while hidden); for tests.
    int WatchedFolders() const;
    FileListModel* Files() const { return m_files; }
    QAbstractItemView* ListView() const;
    QAction* Action(const QString& name) const;
    QMenu* Menu(const QString& name) const;
    QString SelectedImage() const { return m_selectedImage; }
    const QImage& PreviewPicture() const { return m_preview; }
    QRect PaintBoxGeometry() const;
    QString StatusText() const;
    QString InfoText(const QString& label) const; // "Path", "Resolution", "File size", "Date", "Name"

    // Handlers, named after their control and event.
    bool BrowseToFolder(const QString& folder);
    void VELPrevChange(const QModelIndex& node);
    void FillPreview();
    void FillInfo(const QString& path, const imaging::PictureFacts& facts);
    void FillPanelInfo();
    void RestoreListPrevView();
    void SaveListPrevView();
    void PanPrevRightResize();
    void ToolButton1Click();
    void ToolButton2Click();
    void tbRotCwClick();
    void tbRotCCVClick();
    void BtnSetClick();
    void actFindCurrWallpaperExecute();
    void SetViewStyle(const QString& name); // "Icons", "SmallIcons", "List", "Thumbs", "Report"

Q_SIGNALS:
    // The close box, Alt+F4 or the window menu's "Close": the window hides, the program goes on.
    void hideRequested();
    // The window was hidden (FormHide): the ticks are saved.
    void hidden();
    // Intents: "Set" or a double click; a style of the button's menu; a turn; a preview to decode.
    void setRequested(const QString& path);
    void setWithStyleRequested(const QString& path, int style);
    void rotateRequested(const QString& path, bool clockwise);
    void previewWanted(const QString& path, QSize bound);
    // A rotation finished (ok or not) and the window shows it; for tests and the benchmarks.
    void rotated(const QString& path, bool ok);
    // The preview shows the selected picture (or its failure).
    void previewFilled(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void ConnectList();
    void tv_Change(const QModelIndex& current);
    void SelectRow(int row);
    // The first selected item in list order, or -1.
    int FirstSelectedRow() const;
    void Rotate(bool clockwise);
    void RequestVisibleThumbnails();
    void ShowItemMenu(const QPoint& globalPos);
    void PreviewLoaded(const QString& path, const QImage& image, const imaging::PictureFacts& facts);
    void pboxPaint(QPainter& painter);
    void ApplyTreeScroll();
    void SetWatching(bool on);

    BrowserPresenter* m_presenter = nullptr;
    BrowserHooks m_hooks;
    bool m_closing = false;

    QWidget* PanPlugContainer = nullptr;
    QSplitter* m_outer = nullptr; // Splitter2: tree-and-list pane | preview side
    QSplitter* m_inner = nullptr; // Splitter1: tree | list
    QTabWidget* pcImageSource = nullptr;
    QTreeView* tv = nullptr;
    QStackedWidget* VELPrev = nullptr;
    QListView* m_listView = nullptr;
    QTreeView* m_reportView = nullptr;
    QLabel* PanImgName = nullptr;
    TResizePanel* PanImg = nullptr;
    TPaintBox* pbox = nullptr;
    TElidedLabel* lbInfoPath = nullptr;
    QLabel* lbInfoResolut = nullptr;
    QLabel* lbInfoFileSize = nullptr;
    QLabel* lbInfoDate = nullptr;
    QWidget* PanToolbar = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QLabel* m_sbPanel0 = nullptr;
    QLabel* m_sbPanel1 = nullptr;
    QMenu* pMenuPrevList = nullptr;
    QMenu* pMenuPrevImg = nullptr;
    QMenu* PMenuSetWallpStyle = nullptr;
    QMenu* m_itemMenu = nullptr; // the items' own menu, with "Muralo menu"
    QActionGroup* m_viewGroup = nullptr;

    FolderTreeModel* m_treeModel = nullptr;
    FileListModel* m_files = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    imaging::ThumbnailJobs* m_thumbJobs = nullptr;
    QTimer* m_thumbTimer = nullptr;
    QTimer* m_reloadTimer = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;

    QString m_selectedImage;  // selected image
    QImage m_preview;         // preview picture
    bool m_listArmed = false; // list armed
    QString m_pendingSelect;  // a picture to select once its folder is listed
    bool m_laidOut = false;   // shown at least once: the panes have real widths
    bool m_watching = false;  // the tree and the list follow changes on disk (only while shown)
    bool m_resettingTree = false;
    std::optional<QPoint> m_pendingTreeScroll; // the tree's saved scroll position, until reached
};

} // namespace muralo
