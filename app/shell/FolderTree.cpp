#include "app/shell/FolderTree.h"

#include "log/Trace.h"

#include <QFile>
#include <QFileSystemModel>
#include <QTreeView>

namespace muralo {
namespace {

std::vector<MountEntry> SystemMounts() {
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    return FolderFilter::ParseMountInfo(info.readAll(), &FolderFilter::SysfsRemovable);
}

} // namespace

FolderTreeModel::FolderTreeModel(TickedFolders& ticks, std::function<bool(const QString&, Tick)> tick, QObject* parent)
    : QSortFilterProxyModel(parent), m_fs(nullptr), m_ticks(ticks), m_tick(std::move(tick)),
      m_mountReader(&SystemMounts), m_filter(FolderFilter::FromSystem()) {
    setRecursiveFilteringEnabled(false);
    m_fs = MakeFileSystem();
    setSourceModel(m_fs);
}

QFileSystemModel* FolderTreeModel::MakeFileSystem() {
    auto* fs = new QFileSystemModel(this);
    // Before anything is listed: the model's watches follow this option.
    fs->setOption(QFileSystemModel::DontWatchForChanges, !m_watching);
    // Folders only; hidden ones are left out as file managers do.
    fs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    fs->setReadOnly(true);
    // Sticks come and go: the mount table is read again before each listing is filtered.
    connect(fs, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        if (m_mountReader)
            m_filter.SetMounts(m_mountReader());
    });
    // tvShellNotify: the file system told the tree of a change in a folder it has listed. A fresh model lists
    // every folder again, which is no change.
    m_listed.clear();
    connect(fs, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) { m_listed.insert(path); });
    connect(fs, &QAbstractItemModel::rowsInserted, this, [this, fs](const QModelIndex& folder) {
        if (m_listed.count(fs->filePath(folder)))
            Trace("tvShellNotify->");
    });
    connect(fs, &QAbstractItemModel::rowsRemoved, this, [] { Trace("tvShellNotify->"); });
    connect(fs, &QFileSystemModel::fileRenamed, this, [] { Trace("tvShellNotify->"); });
    connect(fs, &QFileSystemModel::directoryLoaded, this, &FolderTreeModel::directoryLoaded);
    fs->setRootPath(QStringLiteral("/"));
    return fs;
}

void FolderTreeModel::SetWatching(bool on) {
    if (on == m_watching)
        return;
    m_watching = on;
    if (!on) {
        // Drops every watch the model holds.
        m_fs->setOption(QFileSystemModel::DontWatchForChanges, true);
        return;
    }
    // The model re-lists (and so watches again) only folders it has not listed: a fresh one lists them all.
    QFileSystemModel* old = m_fs;
    m_fs = MakeFileSystem();
    setSourceModel(m_fs);
    old->deleteLater();
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::SetMountReader(std::function<std::vector<MountEntry>()> reader) {
    m_mountReader = std::move(reader);
}

void FolderTreeModel::SetFilter(FolderFilter filter) {
    m_filter = std::move(filter);
    invalidateFilter();
}

QString FolderTreeModel::FolderPath(const QModelIndex& index) const {
    return index.isValid() ? m_fs->filePath(mapToSource(index)) : QString();
}

QModelIndex FolderTreeModel::IndexOf(const QString& folder) const {
    const QString path = NormalFolder(folder);
    if (path.isEmpty() || m_filter.Check(path) != FolderFilter::Verdict::Offered)
        return {};
    return mapFromSource(m_fs->index(path));
}

bool FolderTreeModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QString path = m_fs->filePath(m_fs->index(sourceRow, 0, sourceParent));
    Trace("tv_EnumFolder->", 9);
    const FolderFilter::Verdict verdict = m_filter.Check(path);
    if (verdict == FolderFilter::Verdict::Offered)
        return true;
    if (verdict != FolderFilter::Verdict::Virtual)
        Trace("tv_EnumFolder refused " + path.toStdString() + ": " + FolderFilter::Why(verdict), 1);
    return false;
}

bool FolderTreeModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const {
    return sourceColumn == 0;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::CheckStateRole || index.column() != 0)
        return QSortFilterProxyModel::data(index, role);
    switch (m_ticks.State(FolderPath(index))) {
    case Tick::Checked:
        return Qt::Checked;
    case Tick::Partly:
        return Qt::PartiallyChecked;
    case Tick::Unchecked:
        break;
    }
    return Qt::Unchecked;
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole)
        return QSortFilterProxyModel::setData(index, value, role);
    // Mixed is what the tree shows, never what the user sets.
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    if (state == Qt::PartiallyChecked || !index.isValid())
        return false;
    if (!m_tick(FolderPath(index), state == Qt::Checked ? Tick::Checked : Tick::Unchecked))
        return false;
    RefreshTicks();
    return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    if (index.isValid()) {
        Trace("tv_InitNode->", 9);
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

void FolderTreeModel::RefreshTicks() {
    RefreshBelow(QModelIndex());
}

void FolderTreeModel::RefreshBelow(const QModelIndex& parent) {
    // Only what is loaded: a folder not listed yet asks for its tick when it is.
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), {Qt::CheckStateRole});
    for (int r = 0; r < rows; ++r) {
        const QModelIndex child = index(r, 0, parent);
        if (m_fs->canFetchMore(mapToSource(child)))
            continue;
        RefreshBelow(child);
    }
}

bool BrowseTo(QTreeView& tree, const FolderTreeModel& model, const QString& folder) {
    // Opening folders loads rows: only a persistent index stays valid through that.
    const QPersistentModelIndex target = model.IndexOf(folder);
    if (!target.isValid())
        return false;
    std::vector<QPersistentModelIndex> up;
    for (QModelIndex p = target.parent(); p.isValid(); p = p.parent())
        up.emplace_back(p);
    for (auto it = up.rbegin(); it != up.rend(); ++it)
        tree.expand(*it);
    // The folder itself stays closed until the user opens it: listing a folder of tens of thousands of
    // pictures to find its few subfolders would hold the window.
    tree.selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    tree.scrollTo(target);
    return true;
}

} // namespace muralo
