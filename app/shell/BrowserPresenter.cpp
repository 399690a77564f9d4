/*
 * Relays the browser window's requests to the core. A wallpaper change is noted in m_asked before
 * the applier starts it, and answered when the applier's changeFinished brings the same path back;
 * results for paths not asked for are ignored. Turns and preview decodes run through tasks::Run
 * and finish in tasks::Then continuations on this object, which clear m_rotating or start the
 * waiting preview. The remaining methods map the window's layout, folder, selection, view and
 * source page onto the options and the settings file, logging failed writes instead of throwing.
 */
#include "app/shell/BrowserPresenter.h"

#include "app/core/Core.h"
#include "log/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <algorithm>
#include <exception>
#include <utility>

namespace muralo {
namespace {

// Paths cross to the core as file-system encoded bytes, and FromNative turns them back the same
// way.
std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// What a decode task hands back: the requested path, which previewLoaded reports, and the image
// with its facts or an error.
struct Preview {
    QString path;
    QImage image;
    imaging::PictureFacts facts;
};

} // namespace

BrowserPresenter::BrowserPresenter(Core& core, Work work) : m_core(core), m_work(std::move(work)) {
    // Registering the facts type lets previewLoaded carry it across queued signal connections.
    qRegisterMetaType<imaging::PictureFacts>();
    // Missing work falls back to the real decoder and rotator.
    if (!m_work.decode)
        m_work.decode = [](const QString& path, QSize bound, imaging::PictureFacts* facts) {
            return imaging::LoadPreview(path, bound, facts);
        };
    if (!m_work.rotate)
        m_work.rotate = imaging::RotateFile;
    // Every change the applier finishes arrives here, including ones that other parts of the
    // program started.
    connect(&m_core.applier(), &WallpaperApplier::changeFinished, this,
            [this](const WallpaperApplier::Outcome& outcome) { ChangeFinished(outcome); });
}

BrowserPresenter::~BrowserPresenter() {
    // A decode not begun is skipped; one under way ends on its own and its result goes nowhere. A turn writes
    // the user's file and is let finish: the file is replaced at once, never left half written.
    m_cancel.Cancel();
}

void BrowserPresenter::SetWallpaper(const QString& path) {
    // The style the applier has set is kept; only this path adds a history entry.
    StartChange(path, m_core.applier().GetSettedStyle(), true);
}

void BrowserPresenter::SetWallpaperWithStyle(const QString& path, TWallpaperStyle style) {
    StartChange(path, style, false);
}

void BrowserPresenter::StartChange(const QString& path, TWallpaperStyle style, bool addToHistory) {
    if (path.isEmpty())
        return;
    const std::string file = Native(path);
    // Noted before the start: a change may end before SetWallpaper returns.
    m_asked.push_back(file);
    bool started = false;
    try {
        started = m_core.applier().SetWallpaper(file, style, addToHistory);
    } catch (const std::exception& e) {
        Trace("Image file has unknown format");
        Trace(e.what(), 1);
    }
    // No start, whether SetWallpaper returned false or threw, means no matching changeFinished, so
    // the note is withdrawn. The last matching entry is the one just pushed: with [a, b, a], a
    // failed start of a leaves [a, b] and keeps the earlier request's entry.
    if (!started)
        if (const auto it = std::find(m_asked.rbegin(), m_asked.rend(), file); it != m_asked.rend())
            m_asked.erase(std::next(it).base());
}

void BrowserPresenter::ChangeFinished(const WallpaperApplier::Outcome& outcome) {
    // Changes the tray or the schedule started are not this window's.
    const auto it = std::find(m_asked.begin(), m_asked.end(), outcome.path);
    // The oldest matching entry is taken first, so repeated requests for one path are answered in
    // order.
    if (it == m_asked.end())
        return;
    m_asked.erase(it);
    // A superseded change is not logged as an error, but it is still signalled with its shown
    // flag.
    if (!outcome.error.empty() && !outcome.superseded)
        Trace("Wallpaper from the browser: " + outcome.error, 1);
    Q_EMIT changeFinished(FromNative(outcome.path), outcome.shown);
}

bool BrowserPresenter::Rotate(const QString& path, bool clockwise) {
    if (path.isEmpty()) {
        Trace("Rotate: no image selected");
        return false;
    }
    // Two turns at once on one file would race; the second click waits for nothing and is dropped.
    if (m_rotating) {
        Trace("Rotate: a turn is under way");
        return false;
    }
    m_rotating = true;
    const imaging::Rotation rotation =
        clockwise ? imaging::Rotation::Clockwise90 : imaging::Rotation::CounterClockwise90;
    // The rotate function and path are copied into the task; an exception becomes a result
    // carrying its text instead of escaping the task.
    auto turn = tasks::Run([rotate = m_work.rotate, path, rotation] {
        try {
            return rotate(path, rotation);
        } catch (const std::exception& e) {
            imaging::RotateResult failed;
            failed.error = QString::fromStdString(e.what());
            return failed;
        }
    });
    tasks::Then(this, std::move(turn), [this, path](const imaging::RotateResult& result) {
        // Cleared only here, once the turn's result is back; any Rotate call before that is
        // refused.
        m_rotating = false;
        if (!result.ok) {
            Trace("Rotate " + Native(path) + " failed: " + result.error.toStdString());
            Q_EMIT message("The picture was not turned: " + result.error.toStdString());
        } else {
            Trace(result.lossless ? "Rotated losslessly" : "Rotated by re-encoding at quality 90");
        }
        Q_EMIT rotated(path, result.ok);
    });
    return true;
}

void BrowserPresenter::LoadPreview(const QString& path, QSize bound) {
    m_nextPreview = PreviewJob{path, bound};
    if (!m_previewRunning)
        StartPreview();
}

void BrowserPresenter::StartPreview() {
    if (!m_nextPreview)
        return;
    // Taking the job empties m_nextPreview, so a request arriving during the decode is seen by the
    // continuation. Example: A runs, then B and C arrive; C replaces B, A's preview is dropped
    // because C waits, and C starts next.
    const PreviewJob job = *std::exchange(m_nextPreview, std::nullopt);
    m_previewRunning = true;
    // The cancel token is copied in and checked only before decoding; a decode exception ends up
    // as the facts' error with an empty image.
    auto loading = tasks::Run([decode = m_work.decode, job, cancel = m_cancel] {
        Preview out{job.path, {}, {}};
        if (cancel.Cancelled())
            return out;
        try {
            out.image = decode(job.path, job.bound, &out.facts);
        } catch (const std::exception& e) {
            out.facts.error = QString::fromStdString(e.what());
        }
        return out;
    });
    tasks::Then(this, std::move(loading), [this](const Preview& done) {
        m_previewRunning = false;
        // A newer request waiting supersedes this one.
        if (!m_nextPreview)
            Q_EMIT previewLoaded(done.path, done.image, done.facts);
        StartPreview();
    });
}

QString BrowserPresenter::CurrentWallpaper() const {
    return FromNative(m_core.applier().GetCurrentWallpaper());
}

TickedFolders& BrowserPresenter::Ticks() {
    return m_core.pool().Ticked();
}

bool BrowserPresenter::SetTick(const QString& folder, muralo::Tick tick) {
    return m_core.pool().tv_Checked(folder, tick);
}

void BrowserPresenter::FolderOpened(const QString& folder, bool open) {
    // The opened set lives in the pool's ticked folders and changes in place; OpenedFolders hands
    // out a copy.
    std::set<QString>& opened = m_core.pool().Ticked().Expanded();
    if (open)
        opened.insert(folder);
    else
        opened.erase(folder);
}

std::set<QString> BrowserPresenter::OpenedFolders() const {
    return m_core.pool().Ticked().Expanded();
}

void BrowserPresenter::SetPictureListMode(std::function<bool()> shown) {
    m_core.pool().PictureListMode = std::move(shown);
}

BrowserLayout BrowserPresenter::SavedLayout() const {
    const Options& o = m_core.options();
    BrowserLayout layout;
    layout.maximized = o.Maximized;
    layout.frame = QRect(o.FormLeft, o.FormTop, o.FormWidth, o.FormHeight);
    layout.leftWidth = o.PanShellLeftWidth;
    layout.treeWidth = o.PanTreeWidth;
    layout.treeScroll = QPoint(o.treeposX, o.treeposY);
    // The corner counts as placed only when both the stored FormLeft and FormTop strings parse as
    // integers; the parsed value itself is discarded.
    std::int32_t stored = 0;
    layout.placed = TIniFile::ParseInteger(m_core.settings().ReadString(keys::FormLeft), stored) &&
                    TIniFile::ParseInteger(m_core.settings().ReadString(keys::FormTop), stored);
    return layout;
}

// Example: a home of 0,0 sized 1920×1080 and an unplaced 800×600 frame give 560,240; a 2000-wide
// frame gets x 0, because the negative margin is clamped.
QPoint WindowCorner(const BrowserLayout& saved, const std::vector<QRect>& monitors, const QRect& home) {
    const QRect& frame = saved.frame;
    if (saved.placed && std::any_of(monitors.begin(), monitors.end(),
                                    [&frame](const QRect& monitor) { return monitor.contains(frame.center()); }))
        return frame.topLeft();
    // A window larger than the monitor keeps its title bar on it.
    return QPoint(home.left() + std::max(0, (home.width() - frame.width()) / 2),
                  home.top() + std::max(0, (home.height() - frame.height()) / 2));
}

void BrowserPresenter::StoreLayout(const BrowserLayout& layout) {
    Options& o = m_core.options();
    o.Maximized = layout.maximized;
    // While maximized, the stored frame is left alone, so a restore brings back the last normal
    // bounds; absent pane widths likewise keep their stored values.
    if (!layout.maximized) {
        o.FormWidth = layout.frame.width();
        o.FormHeight = layout.frame.height();
        o.FormLeft = layout.frame.x();
        o.FormTop = layout.frame.y();
    }
    if (layout.leftWidth)
        o.PanShellLeftWidth = *layout.leftWidth;
    if (layout.treeWidth)
        o.PanTreeWidth = *layout.treeWidth;
    o.treeposX = layout.treeScroll.x();
    o.treeposY = layout.treeScroll.y();
}

// Where the sample pictures are, the default "after rain.jpg" among them: the installed program's data folder,
// else the program folder's "wallpapers" (a build tree's), else the program folder.
std::string BrowserPresenter::SampleFolder() const {
    if (!m_core.PackagedData().empty())
        return m_core.PackagedData();
    // InstallPath is joined without a separator, so it must already end with one.
    const std::string samples = m_core.InstallPath() + "wallpapers/";
    return QFileInfo(FromNative(samples)).isDir() ? samples : m_core.InstallPath();
}

QString BrowserPresenter::SavedFolder() const {
    return FromNative(m_core.settings().ReadString(keys::Path, SampleFolder()));
}

void BrowserPresenter::SaveFolder(const QString& folder) {
    // A failed write is logged and otherwise ignored.
    try {
        m_core.settings().WriteString(keys::Path, Native(folder));
    } catch (const std::exception& e) {
        Trace(std::string("Path not saved: ") + e.what());
    }
}

QString BrowserPresenter::SavedSelection() const {
    return FromNative(m_core.settings().ReadString(keys::SelectedImage, SampleFolder() + "after rain.jpg"));
}

void BrowserPresenter::SaveSelection(const QString& path, QPoint scroll) {
    try {
        m_core.settings().WriteValues({
            {keys::SelectedImage, Native(path)},
            {keys::VELPrevPosX, std::to_string(scroll.x())},
            {keys::VELPrevPosY, std::to_string(scroll.y())},
        });
    } catch (const std::exception& e) {
        Trace(std::string("SaveListPrevView: ") + e.what());
    }
}

QString BrowserPresenter::ViewStyle() const {
    return QString::fromStdString(m_core.options().FileListViewPrev);
}

void BrowserPresenter::SaveViewStyle(const QString& name) {
    try {
        m_core.settings().WriteString(keys::FileListViewPrev, name.toStdString());
    } catch (const std::exception& e) {
        Trace(std::string("FileListViewPrev not saved: ") + e.what());
    }
    // The in-memory option is updated even when the write failed, so the exit's write can still
    // store it.
    KeepViewStyle(name);
}

void BrowserPresenter::KeepViewStyle(const QString& name) {
    m_core.options().FileListViewPrev = name.toStdString();
}

int BrowserPresenter::SavedSourcePage() const {
    return m_core.settings().ReadInteger(keys::ImageSource);
}

void BrowserPresenter::SourcePageChanged(int page) {
    try {
        m_core.settings().WriteInteger(keys::ImageSource, page);
    } catch (const std::exception& e) {
        Trace(std::string("ImageSource not saved: ") + e.what());
    }
    // The list is reloaded after the write, whether or not the write succeeded.
    m_core.pool().LoadCheckedList();
}

} // namespace muralo
