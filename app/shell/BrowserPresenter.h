#pragma once

#include "app/core/Options.h"
#include "app/core/WallpaperApplier.h"
#include "app/sources/TickedFolders.h"
#include "imaging/Preview.h"
#include "imaging/Rotate.h"
#include "tasks/Background.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace muralo {

class Core;

// The window's bounds and panes as the settings file keeps them.
struct BrowserLayout {
    bool maximized = false;
    QRect frame;                  // the frame's corner and the client's size; kept as it was while maximized
    std::optional<int> leftWidth; // none: the panes were never laid out, their widths stay as they were
    std::optional<int> treeWidth;
    QPoint treeScroll;
    bool placed = false; // the corner is one a run before this one stored, not the default
};

// Where the window's corner goes on monitors of these rectangles: where it was left while the window's middle
// lies on one of them, else (never placed, or left where no monitor is now) in the middle of `home`'s
// rectangle for windows (the monitor under the pointer, else the primary one), never straddling two monitors.
QPoint WindowCorner(const BrowserLayout& saved, const std::vector<QRect>& monitors, const QRect& home);

// What the browser window asks of the program: the wallpaper changes it starts, the turns of picture files,
// the previews and what the window keeps in the settings file. The window only shows and reports; this talks
// to the core. Decodes and turns run in the background and come back here; a presenter that goes cancels what
// it waits for and waits for nothing.
class BrowserPresenter : public QObject {
    Q_OBJECT
public:
    // The work done off the GUI thread; tests put in their own.
    struct Work {
        std::function<QImage(const QString& path, QSize bound, imaging::PictureFacts* facts)> decode;
        std::function<imaging::RotateResult(const QString& path, imaging::Rotation rotation)> rotate;
    };
    explicit BrowserPresenter(Core& core, Work work = {});
    ~BrowserPresenter() override;

    // "Set" and a double click: the picture in the chosen style, with a history entry. A style of the button's
    // menu: in that style, without one. Both only start the change; its end comes as changeFinished.
    void SetWallpaper(const QString& path);
    void SetWallpaperWithStyle(const QString& path, TWallpaperStyle style);
    // Turns the file on a worker; false when refused (nothing selected, or a turn is under way).
    bool Rotate(const QString& path, bool clockwise);
    bool Rotating() const { return m_rotating; }
    // Decodes the picture to fit bound on a worker. One decode runs at a time; the newest request waits for it
    // and supersedes any older one waiting, whose preview is never delivered.
    void LoadPreview(const QString& path, QSize bound);
    QString CurrentWallpaper() const;

    // The tree: the ticked folders, a user's tick, the folders opened.
    TickedFolders& Ticks();
    bool SetTick(const QString& folder, muralo::Tick tick);
    void FolderOpened(const QString& folder, bool open);
    std::set<QString> OpenedFolders() const;
    // Whether the "Picture lists" page is the source of pictures; asked by the pool.
    void SetPictureListMode(std::function<bool()> shown);

    // What the window keeps between runs.
    BrowserLayout SavedLayout() const;
    void StoreLayout(const BrowserLayout& layout);
    // The folder and picture chosen last; at first the sample pictures' folder and "after rain.jpg" in it.
    QString SavedFolder() const;
    void SaveFolder(const QString& folder);
    QString SavedSelection() const;
    void SaveSelection(const QString& path, QPoint scroll);
    QString ViewStyle() const;
    // A view chosen from the menu is written at once; one shown at start only kept for the exit's write.
    void SaveViewStyle(const QString& name);
    void KeepViewStyle(const QString& name);
    int SavedSourcePage() const;
    // A page of the picture sources chosen: kept, and the pool draws from that source.
    void SourcePageChanged(int page);

Q_SIGNALS:
    void previewLoaded(const QString& path, const QImage& image, const muralo::imaging::PictureFacts& facts);
    // A turn finished (ok or not).
    void rotated(const QString& path, bool ok);
    // A change this window started ended.
    void changeFinished(const QString& path, bool shown);
    // Something the user should read.
    void message(const std::string& text);

private:
    std::string SampleFolder() const;
    struct PreviewJob {
        QString path;
        QSize bound;
    };
    void StartChange(const QString& path, TWallpaperStyle style, bool addToHistory);
    void ChangeFinished(const WallpaperApplier::Outcome& outcome);
    void StartPreview();

    Core& m_core;
    Work m_work;
    tasks::CancelToken m_cancel;
    std::deque<std::string> m_asked; // the changes this window started, in the order asked
    std::optional<PreviewJob> m_nextPreview;
    bool m_previewRunning = false;
    bool m_rotating = false;
};

} // namespace muralo
