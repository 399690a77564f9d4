#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace muralo {

enum class Tick { Unchecked, Partly, Checked };

// The folders ticked in the browser's tree, kept as the user's explicit decisions by path; the tick of any
// other folder is derived from them, so folders the tree has not loaded yet have a tick too. Ticking a
// folder ticks everything below it (decisions below it are dropped); a folder with a different decision
// somewhere below it is partly ticked.
class TickedFolders {
public:
    // Checked or Unchecked; false when nothing changed. Partly is no decision and is ignored.
    bool SetTick(const QString& path, Tick tick);
    Tick State(const QString& path) const;
    // Whether a folder below `path` carries a decision (the tree must look further down).
    bool HasDecisionBelow(const QString& path) const;

    // The fully ticked folders to scan with their subfolders: topmost first, none inside another. A partly
    // ticked folder contributes its fully ticked subfolders, found through `subfolders` (the folders the tree
    // offers inside a folder); `exists` leaves out folders that are gone (a drive that is not attached).
    QStringList TickedList(const std::function<QStringList(const QString&)>& subfolders,
                           const std::function<bool(const QString&)>& exists) const;

    const std::map<QString, bool>& Decisions() const { return m_decisions; }
    std::set<QString>& Expanded() { return m_expanded; }
    const std::set<QString>& Expanded() const { return m_expanded; }
    bool Empty() const { return m_decisions.empty() && m_expanded.empty(); }
    void Clear();

    // "checked.dat": the view "Checked" with the decisions and the expanded folders.
    std::string Serialize() const;
    struct LoadResult {
        bool ok = true;       // false: the file was damaged (some or all of it skipped)
        QStringList problems; // one text per skipped line
    };
    // Replaces the content with what the text holds; damaged lines are skipped and reported.
    LoadResult Deserialize(const std::string& text);

    // Set on every change of a tick, cleared when a rescan starts.
    bool CkeckSetChanged = false;

private:
    std::map<QString, bool> m_decisions; // path -> ticked
    std::set<QString> m_expanded;
};

// "/a/b/" and "/a/b" name the same folder; the root stays "/".
QString NormalFolder(const QString& path);
// Whether `path` lies strictly below `folder` (both normal).
bool IsBelow(const QString& path, const QString& folder);

// Loads and saves "checked.dat". A damaged file is logged, what can be read of it is used, and the file is
// first copied aside to "checked.dat.damaged" so that a later save loses nothing of it.
class CheckedFile {
public:
    explicit CheckedFile(std::string fileName) : m_fileName(std::move(fileName)) {}
    // False when there is no file (no ticks, no error) or it could not be read at all.
    bool Load(TickedFolders& into) const;
    // Throws FileError; replaces the file atomically.
    void Save(const TickedFolders& from) const;
    const std::string& FileName() const { return m_fileName; }

private:
    std::string m_fileName;
};

} // namespace muralo
