#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace muralo::screensaver {

// Walks a folder and reports its files and subfolders by name, files of a folder before its subfolders, each
// folder in the order the file system lists it. Works on full paths and never changes the process's current
// folder. On Linux a hidden entry is one whose name begins with a dot; a "system" file is anything that is
// neither a plain file nor a folder (devices, pipes, sockets). Archive and read-only marks do not exist
// here and narrow nothing. A folder reached twice (a link loop) is walked once.
class TScaner {
public:
    using TScanEvent = std::function<void(TScaner& Sender, const std::string& Name)>;

    TScanEvent OnNewDir;
    TScanEvent OnNewFile;
    bool AllowArchive = true;
    bool AllowHidden = true;
    bool AllowReadonly = true;
    bool AllowSystem = true;
    bool SubFolders = true;
    std::string StartDir;
    std::string Template = "*.*"; // a shell pattern; "*.*" and "*" take every name

    // Does nothing while a scan runs (a callback may call it). Returns false when StartDir is no folder.
    bool Scan();
    // Stops a running scan at its next entry.
    void Stop() { m_running = false; }

    bool Running() const { return m_running; }
    // The folder being scanned, with no trailing separator; the folder of the file just reported.
    const std::string& CurrentDir() const { return m_currentDir; }
    std::uint32_t DirCount() const { return m_dirCount; }
    std::uint32_t FileCount() const { return m_fileCount; }

private:
    void ScanFolder(const std::string& folder, int depth);
    bool Matches(const std::string& name) const;

    bool m_running = false;
    std::string m_currentDir;
    std::uint32_t m_dirCount = 0;
    std::uint32_t m_fileCount = 0;
    struct Visited;
    Visited* m_visited = nullptr;
};

} // namespace muralo::screensaver
