/*
 * Lists the pictures of one folder into a table model for the browser. The listing runs as a
 * background task and comes back through a mailbox. A shared generation counter, raised by each
 * SetFolder and by the destructor, stops old listings and drops their results. Take either keeps
 * the rows, when the same names return in name order, or resets the model and rebuilds the
 * name-to-row index. Thumbnails are cached by name, with a cost in kilobytes, and decode failures
 * are kept apart. Both are filled from outside through MissingThumbnails, SetThumbnail and
 * SetThumbnailFailed. Sorting reorders the entries in place and moves persistent indexes by name.
 */
#include "app/shell/FileList.h"

#include "base/PictureFormats.h"
#include "log/Trace.h"
#include "tasks/Background.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace muralo {

// Example: "img007" against "img10" skips the zeros and compares the runs "7" and "10"; the
// shorter run is smaller, so the result is -1.
int NaturalCompare(const QString& a, const QString& b) {
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // A run of digits counts by its number: leading zeros aside, the longer run is the larger.
            qsizetype ie = i, je = j;
            while (ie < a.size() && digit(a[ie]))
                ++ie;
            while (je < b.size() && digit(b[je]))
                ++je;
            // Stopping one short of the run's end keeps at least one digit, so "000" compares as
            // "0".
            while (i < ie - 1 && a[i] == QLatin1Char('0'))
                ++i;
            while (j < je - 1 && b[j] == QLatin1Char('0'))
                ++j;
            if (ie - i != je - j)
                return ie - i < je - j ? -1 : 1;
            // Runs of equal length compare digit by digit, so "19" against "21" gives -1.
            if (const int c = QStringView(a).sliced(i, ie - i).compare(QStringView(b).sliced(j, je - j)); c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the shorter one comes first; for example, "a" comes
    // before "a1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names equal under case folding and digit values still get an order: "A" and "a", or "img07"
    // and "img7", fall back to an exact comparison, so only identical names give 0.
    const int exact = a.compare(b);
    return exact < 0 ? -1 : exact > 0 ? 1 : 0;
}

bool VELPrevEnumFolder(const QString& fileName, const QString& filter) {
    Trace("VELPrevEnumFolder->", 9);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QByteArray name = fileName.toUtf8();
    return IsPictureFileName(name.constData(), std::size_t(name.size())) ||
           filter.toUpper().contains(fileName.mid(dot).toUpper());
}

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent), m_generation(std::make_shared<std::atomic<quint64>>(0)),
      m_mailbox(tasks::Mailbox::For(this)) {
    // About 40 MB of thumbnails; the rest are made again from the cache on disk when scrolled back to.
    m_thumbs.setMaxCost(40 * 1024);
    m_fileIcon =
        QIcon::fromTheme(QStringLiteral("image-x-generic"), QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    m_brokenIcon = QIcon::fromTheme(QStringLiteral("image-missing"),
                                    QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

FileListModel::~FileListModel() {
    // A listing under way stops at its next name and is not delivered; nothing waits for it here.
    m_mailbox->Close();
    // Raising the counter makes any List loop still running stop at its next name, and any Take
    // still queued drop its result.
    m_generation->fetch_add(1);
}

FileListModel::Listing FileListModel::List(const QString& folder, const std::atomic<quint64>& generation,
                                           quint64 mine) {
    Listing out;
    out.folder = folder;
    if (folder.isEmpty())
        return out;
    // The name is encoded with the system's file encoding, the same encoding used to decode entry
    // names below.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        out.error = QString::fromLocal8Bit(std::strerror(errno));
        return out;
    }
    const int fd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        // A relaxed load is enough here: the counter is only compared, and a late change costs at
        // most a few more names.
        if (generation.load(std::memory_order_relaxed) != mine)
            break; // another folder was chosen meanwhile
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        // A name that is not valid text in the system's encoding cannot be opened again through it.
        if (QFile::encodeName(name) != raw) {
            ++out.skippedNames;
            continue;
        }
        if (!VELPrevEnumFolder(name))
            continue;
        struct stat st {};
        // Links to pictures are listed as the pictures they name.
        if (fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        out.entries.push_back(
            {name, static_cast<qint64>(st.st_size), QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)});
    }
    closedir(dir);
    // The listing always leaves here in ascending natural name order; Take relies on this when it
    // compares names index by index.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const FileEntry& a, const FileEntry& b) { return NaturalCompare(a.name, b.name) < 0; });
    return out;
}

void FileListModel::SetFolder(const QString& folder) {
    // fetch_add returns the old value, so `mine` is the new one: from 4, the counter and `mine`
    // both become 5.
    const quint64 mine = m_generation->fetch_add(1) + 1;
    auto generation = m_generation;
    // self is only used by what the mailbox delivers, which happens only while this model lives.
    tasks::Run([self = this, mailbox = m_mailbox, folder, generation, mine] {
        Listing listing = List(folder, *generation, mine);
        // Checked again after listing, because a loop that broke early hands back a partial list,
        // which must not be posted.
        if (generation->load() != mine)
            return;
        mailbox->Post([self, mine, l = std::move(listing)]() mutable { self->Take(mine, std::move(l)); });
    });
}

void FileListModel::Take(quint64 generation, Listing listing) {
    // Checked once more on delivery, because another SetFolder may have come between the post and
    // this call.
    if (generation != m_generation->load())
        return;
    if (!listing.error.isEmpty())
        Trace("File list: " + listing.folder.toStdString() + " not read: " + listing.error.toStdString());
    if (listing.skippedNames > 0)
        Trace("File list: " + std::to_string(listing.skippedNames) + " names in " + listing.folder.toStdString() +
              " are not valid text and are left out");
    const bool sameFolder = listing.folder == m_folder;
    // Names are compared row by row against the current order; a match can only keep the rows when
    // the model is also sorted by name ascending, which is tested next.
    bool sameNames = sameFolder && listing.entries.size() == m_entries.size();
    for (std::size_t i = 0; sameNames && i < m_entries.size(); ++i)
        sameNames = listing.entries[i].name == m_entries[i].name;
    Q_EMIT updating(true);
    if (sameNames && m_sortColumn == ColName && m_sortOrder == Qt::AscendingOrder) {
        // The same files again (one was rewritten): rows, selection and scroll position stay.
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            // A file whose size or time changed loses its thumbnail so it is made again. This runs
            // before m_entries is replaced, while RowOf still finds the name.
            if (listing.entries[i].modified != m_entries[i].modified || listing.entries[i].size != m_entries[i].size)
                ForgetThumbnail(m_folder + QLatin1Char('/') + m_entries[i].name);
        }
        m_entries = std::move(listing.entries);
        if (!m_entries.empty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    } else {
        beginResetModel();
        m_folder = listing.folder;
        m_entries = std::move(listing.entries);
        // Reloading the same folder in a different order keeps the cached thumbnails and failures,
        // since both are keyed by name.
        if (!sameFolder) {
            m_thumbs.clear();
            m_failed.clear();
        }
        // A reset always returns to the listing's order, name ascending.
        m_sortColumn = ColName;
        m_sortOrder = Qt::AscendingOrder;
        m_rows.clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_rows.insert(m_entries[i].name, static_cast<int>(i));
        endResetModel();
    }
    Q_EMIT updating(false);
    // listed is emitted on both paths, and also after an error, when the rows are empty.
    Q_EMIT listed(m_folder);
}

QString FileListModel::PathAt(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    // The root folder avoids a doubled slash: "/" and "a.jpg" give "/a.jpg".
    return m_folder == QStringLiteral("/") ? m_folder + Entry(row).name : m_folder + QLatin1Char('/') + Entry(row).name;
}

int FileListModel::RowOf(const QString& path) const {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return -1;
    // A slash at position 0 means the root: "/a.jpg" gives the folder "/" and the name "a.jpg"; a
    // path without a slash gives -1.
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    if (folder != m_folder)
        return -1;
    return m_rows.value(path.mid(slash + 1), -1);
}

void FileListModel::SetShowThumbnails(bool on, int size) {
    if (on == m_showThumbnails && size == m_thumbSize)
        return;
    // Thumbnails made at the old size are dropped, while failures are kept; only the decorations
    // of column 0 are refreshed.
    if (size != m_thumbSize)
        m_thumbs.clear();
    m_showThumbnails = on;
    m_thumbSize = size;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

QStringList FileListModel::MissingThumbnails(int first, int last) const {
    QStringList out;
    // The range is clamped to the rows: -5..1000 on 10 rows covers rows 0..9, and an empty model
    // yields nothing.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    for (int r = first; r <= last; ++r) {
        const QString& name = Entry(r).name;
        if (!m_thumbs.contains(name) && !m_failed.contains(name))
            out << PathAt(r);
    }
    return out;
}

void FileListModel::SetThumbnail(const QString& path, const QImage& image) {
    const int row = RowOf(path);
    if (row < 0 || image.isNull())
        return;
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    // The cost is in kilobytes, at least 1: a 128x128 ARGB32 image of 65536 bytes costs 64.
    const qsizetype kb = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    // The cache takes the pixmap and deletes it when evicting it; the key is the bare name,
    // because the cache is cleared whenever the folder changes.
    m_thumbs.insert(Entry(row).name, pixmap, kb);
    const QModelIndex i = index(row, 0);
    Q_EMIT dataChanged(i, i, {Qt::DecorationRole});
}

void FileListModel::SetThumbnailFailed(const QString& path) {
    const int row = RowOf(path);
    if (row < 0)
        return;
    // A failed name shows the broken icon, and MissingThumbnails no longer asks for it.
    m_failed.insert(Entry(row).name, true);
    const QModelIndex i = index(row, 0);
    Q_EMIT dataChanged(i, i, {Qt::DecorationRole});
}

void FileListModel::ForgetThumbnail(const QString& path) {
    const int row = RowOf(path);
    if (row < 0)
        return;
    // Both entries are removed, so the next MissingThumbnails asks for the file again.
    m_thumbs.remove(Entry(row).name);
    m_failed.remove(Entry(row).name);
    const QModelIndex i = index(row, 0);
    Q_EMIT dataChanged(i, i, {Qt::DecorationRole});
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileEntry& e = Entry(index.row());
    // The path role answers for any column.
    if (role == kPathRole)
        return PathAt(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColName:
            return e.name;
        case ColSize:
            return QLocale::system().formattedDataSize(e.size);
        case ColType:
            // Example: "photo.jpeg" shows as "JPEG picture".
            return e.name.mid(e.name.lastIndexOf(QLatin1Char('.')) + 1).toUpper() + QStringLiteral(" picture");
        case ColModified:
            return QLocale::system().toString(e.modified, QLocale::ShortFormat);
        }
    }
    if (role == Qt::ToolTipRole && index.column() == ColName)
        return e.name;
    if (role == Qt::DecorationRole && index.column() == ColName) {
        // A failure takes precedence over a cached thumbnail; with thumbnails off, the type icon
        // is shown even when a thumbnail is cached.
        if (m_failed.contains(e.name))
            return m_brokenIcon;
        if (m_showThumbnails)
            if (const QPixmap* p = m_thumbs.object(e.name))
                return *p;
        return m_fileIcon;
    }
    if (role == Qt::TextAlignmentRole && index.column() == ColSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The names follow the Column enum's order.
    static const char* const names[] = {"Name", "Size", "Type", "Date Modified"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void FileListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged();
    // Persistent indexes are noted by name before the sort and placed again at the new rows of
    // those names afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<QString> names;
    for (const QModelIndex& i : before)
        names.push_back(Entry(i.row()).name);
    auto less = [&](const FileEntry& a, const FileEntry& b) {
        switch (column) {
        case ColSize:
            if (a.size != b.size)
                return a.size < b.size;
            break;
        case ColModified:
            if (a.modified != b.modified)
                return a.modified < b.modified;
            break;
        case ColType: {
            // The type is the text after the last dot, compared naturally; equal types fall
            // through to the name.
            const int c = NaturalCompare(a.name.section(QLatin1Char('.'), -1), b.name.section(QLatin1Char('.'), -1));
            if (c != 0)
                return c < 0;
            break;
        }
        default:
            break;
        }
        return NaturalCompare(a.name, b.name) < 0;
    };
    // A stable sort with the name as tie-break gives a full order. Descending is the exact
    // reverse, ties included.
    std::stable_sort(m_entries.begin(), m_entries.end(), less);
    if (order == Qt::DescendingOrder)
        std::reverse(m_entries.begin(), m_entries.end());
    // Take reads the stored column and order to decide whether a reload may keep the rows.
    m_sortColumn = column;
    m_sortOrder = order;
    m_rows.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_rows.insert(m_entries[i].name, static_cast<int>(i));
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k)
        after << index(m_rows.value(names[static_cast<std::size_t>(k)]), before[k].column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

} // namespace muralo
