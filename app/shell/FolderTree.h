#pragma once

#include "app/sources/FolderFilter.h"
#include "app/sources/TickedFolders.h"

#include <QSortFilterProxyModel>
#include <functional>
#include <set>

class QFileSystemModel;
class QTreeView;

namespace muralo {

// The browser's folder tree `tv`: the file system's folders, loaded as they are opened, with a tri-state tick
// box on each. The ticks are not stored in the tree: each one is read from the ticked-folder set, so folders
// loaded later show the tick they inherit.
class FolderTreeModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // `tick` applies a user's tick (tv_Checked) and answers whether it changed anything.
    FolderTreeModel(TickedFolders& ticks, std::function<bool(const QString&, Tick)> tick, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The mount table the filter uses is read again whenever a folder is listed; tests give a fixed one.
    void SetMountReader(std::function<std::vector<MountEntry>()> reader);
    void SetFilter(FolderFilter filter);

    QFileSystemModel* FileSystem() const { return m_fs; }
    // Watches the listed folders for changes only while the tree is seen: a hidden window would otherwise
    // follow every change on the way to the home folder. Off at first. Turned on, the folders are listed anew
    // (a model reset), as they may have changed meanwhile; the caller opens them again.
    void SetWatching(bool on);
    bool Watching() const { return m_watching; }
    QString FolderPath(const QModelIndex& index) const;
    // The folder's row, loading the folders on the way; invalid when the tree does not offer it.
    QModelIndex IndexOf(const QString& folder) const;
    // Shows every tick anew (after the set was read from checked.dat).
    void RefreshTicks();

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // A folder's listing arrived (QFileSystemModel::directoryLoaded of the model in use).
    void directoryLoaded(const QString& path);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    void RefreshBelow(const QModelIndex& parent);
    QFileSystemModel* MakeFileSystem();

    QFileSystemModel* m_fs;
    TickedFolders& m_ticks;
    std::function<bool(const QString&, Tick)> m_tick;
    std::function<std::vector<MountEntry>()> m_mountReader;
    FolderFilter m_filter;
    std::set<QString> m_listed; // folders listed in full once: rows they gain later are changes
    bool m_watching = false;
};

// Opens the tree down to the folder and makes it current without taking the focus or collapsing the rest.
// False when the tree does not offer the folder.
bool BrowseTo(QTreeView& tree, const FolderTreeModel& model, const QString& folder);

} // namespace muralo
