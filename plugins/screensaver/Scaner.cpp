/*
 * Walks a folder tree with opendir, readdir and stat, reporting matching files to OnNewFile and
 * then each subfolder to OnNewDir before recursing into it. Scan() keeps the set of visited
 * folders on its own stack and points m_visited at it only for the walk. m_running is both the
 * guard against a nested Scan() and the flag Stop() clears. m_currentDir is set back after each
 * subfolder, so a callback sees the folder of the current entry.
 */
#include "plugins/screensaver/Scaner.h"

#include <dirent.h>
#include <fnmatch.h>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace muralo::screensaver {

namespace {

// Deeper than any real tree; keeps a hostile one from exhausting the stack.
constexpr int kMaxDepth = 256;

struct Entry {
    std::string name;
    bool folder = false;
    bool plainFile = false;
};

// The folder's entries in listing order, links followed; nothing when it cannot be opened.
std::vector<Entry> ListFolder(const std::string& folder) {
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::stat((folder + '/' + name).c_str(), &st) != 0)
            continue; // a dangling link names nothing
        entries.push_back({std::move(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
    }
    ::closedir(dir);
    return entries;
}

} // namespace

struct TScaner::Visited {
    std::set<std::pair<dev_t, ino_t>> folders;
};

// FNM_CASEFOLD, a GNU extension, makes the pattern ignore letter case, so "*.JPG" matches "a.jpg".
bool TScaner::Matches(const std::string& name) const {
    if (Template.empty() || Template == "*.*" || Template == "*")
        return true;
    return ::fnmatch(Template.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

bool TScaner::Scan() {
    // A call made from a callback returns true without starting a second walk.
    if (m_running)
        return true;
    struct stat st {};
    if (StartDir.empty() || ::stat(StartDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    m_running = true;
    m_dirCount = 0;
    m_fileCount = 0;
    Visited visited;
    m_visited = &visited;
    std::string start = StartDir;
    // Trailing slashes are trimmed, so "/pics//" is reported as "/pics" while "/" stays "/".
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    ScanFolder(start, 0);
    m_visited = nullptr;
    m_running = false;
    return true;
}

void TScaner::ScanFolder(const std::string& folder, int depth) {
    struct stat st {};
    // A folder is known by device and inode, so a link back to an ancestor or a second path to the
    // same folder is walked once. Depth beyond kMaxDepth is dropped without a word.
    if (depth > kMaxDepth || ::stat(folder.c_str(), &st) != 0 ||
        !m_visited->folders.insert({st.st_dev, st.st_ino}).second)
        return;
    m_currentDir = folder;
    ++m_dirCount;
    const std::vector<Entry> entries = ListFolder(folder);
    // The root already ends in a slash, so no second one is added.
    const std::string prefix = folder == "/" ? folder : folder + '/';
    for (const Entry& entry : entries) {
        if (!m_running)
            return;
        if (entry.folder || !Matches(entry.name))
            continue;
        // readdir never gives an empty name, so front() has a character to read.
        if (entry.name.front() == '.' && !AllowHidden)
            continue;
        if (!entry.plainFile && !AllowSystem)
            continue;
        // Only entries that pass every filter are counted, so FileCount equals the number of
        // OnNewFile calls.
        ++m_fileCount;
        if (OnNewFile)
            OnNewFile(*this, entry.name);
    }
    if (!SubFolders)
        return;
    for (const Entry& entry : entries) {
        if (!m_running)
            return;
        // Hidden subfolders are always skipped, whatever AllowHidden says.
        if (!entry.folder || entry.name.front() == '.')
            continue;
        const std::string sub = prefix + entry.name;
        if (OnNewDir)
            OnNewDir(*this, entry.name);
        ScanFolder(sub, depth + 1);
        m_currentDir = folder;
    }
}

} // namespace muralo::screensaver
