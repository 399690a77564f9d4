#pragma once

#include "tasks/Mailbox.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <atomic>
#include <memory>
#include <vector>

namespace muralo {

// The file filter text of the browser (`EditFilter`).
inline constexpr const char* kFileFilter = ".jpg|.bmp|";

// VELPrevEnumFolder: a file is listed when its name is a picture's (base/PictureFormats.h), or when its
// extension (from the last dot, dot included), in upper case, occurs inside the filter text in upper case.
// The second rule is the old one, which also lists the stubs ".j", ".jp", ".b" and ".bm"; it is kept for
// the old text alone, so that ".h" or ".a" files do not join the list by way of ".heic" or ".avif". A name
// without a dot is not listed.
bool VELPrevEnumFolder(const QString& fileName, const QString& filter = QString::fromLatin1(kFileFilter));

// Names as people read them: letter case aside, runs of digits by their number ("img2" before "img10").
// Negative, zero or positive.
int NaturalCompare(const QString& a, const QString& b);

// One listed file.
struct FileEntry {
    QString name;
    qint64 size = 0;
    QDateTime modified;
};

// The files of one folder, listed by a background task (a folder of tens of thousands of files must not hold
// the window; a newer folder or the model's end stops it), sorted by name as people read them. Columns: Name, Size,
// Type, Date Modified.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName, ColSize, ColType, ColModified, ColumnCount };
    static constexpr int kPathRole = Qt::UserRole + 1;

    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() override;

    // Lists the folder anew; an empty path empties the list. `listed` follows once the rows are in.
    void SetFolder(const QString& folder);
    // Lists the shown folder again (it changed on disk).
    void Reload() { SetFolder(m_folder); }
    const QString& Folder() const { return m_folder; }
    QString PathAt(int row) const;
    // The row of a full path in the shown folder, or -1 (`lookup`).
    int RowOf(const QString& path) const;
    const FileEntry& Entry(int row) const { return m_entries.at(static_cast<std::size_t>(row)); }

    // Thumbnails are shown as decorations when on; otherwise each file shows the picture type's icon.
    void SetShowThumbnails(bool on, int size);
    bool ShowThumbnails() const { return m_showThumbnails; }
    int ThumbnailSize() const { return m_thumbSize; }
    // Full paths of the rows in [first, last] that have no thumbnail yet and did not fail.
    QStringList MissingThumbnails(int first, int last) const;
    void SetThumbnail(const QString& path, const QImage& image);
    void SetThumbnailFailed(const QString& path);
    // The file changed (turned): its thumbnail is made again.
    void ForgetThumbnail(const QString& path);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // The rows of the folder are in (also when it could not be read: then none).
    void listed(const QString& folder);
    // VELPrevUpdating's begin and end of a list update.
    void updating(bool begin);

private:
    struct Listing {
        QString folder;
        std::vector<FileEntry> entries;
        QString error;
        int skippedNames = 0;
    };
    static Listing List(const QString& folder, const std::atomic<quint64>& generation, quint64 mine);
    void Take(quint64 generation, Listing listing);

    QString m_folder;
    std::vector<FileEntry> m_entries;
    QHash<QString, int> m_rows; // name -> row
    std::shared_ptr<std::atomic<quint64>> m_generation;
    std::shared_ptr<tasks::Mailbox> m_mailbox;
    bool m_showThumbnails = false;
    int m_thumbSize = 128;
    int m_sortColumn = ColName;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    mutable QCache<QString, QPixmap> m_thumbs; // by name, cost in kilobytes
    QHash<QString, bool> m_failed;
    QIcon m_fileIcon;
    QIcon m_brokenIcon;
};

} // namespace muralo
