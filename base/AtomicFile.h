#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace muralo {

// Durable: the new content and the rename reach the disk before Commit() returns. Fast: the swap is
// still atomic for every process on this machine, but a power cut may bring back the old content;
// for files the program makes again anyway.
enum class Durability { Durable, Fast };

// What a symbolic link (or other odd entry) at the name means. Follow: the user's own files (settings, lists),
// which may be links the user made on purpose. Entry: a folder other programs write to as well (the thumbnail
// cache): the name itself is replaced, never the file a planted link points at.
enum class LinkRule { Follow, Entry };

// Replaces a file as a whole. Everything goes to a temporary file with a unique name in the target's
// folder, which Commit() renames over the target; until then the old file is untouched, and a writer
// destroyed without Commit() removes its temporary file.
//
// The same rules for every file the program writes:
// - A symbolic link is written through: the file it finally points to is replaced, the link stays
//   (LinkRule::Entry instead replaces the link itself, and any other entry that is not a folder).
// - An existing file keeps its permission bits (and, where allowed, its owner); a read-only mark on it
//   (owner may read, not write) is cleared, since the program is told to replace it. A new file gets
//   0666 less the umask. Its extended attributes (the user's own and access lists) go along too; one that cannot
//   be set on the new file fails the commit, the old file untouched. The set-user and set-group bits stay when
//   the new file has the old one's owner and group.
class AtomicFile {
public:
    // Throws FileError when the temporary file cannot be made.
    explicit AtomicFile(std::string path, LinkRule links = LinkRule::Follow);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const void* data, std::size_t size); // throws FileError
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    // The same without exceptions, for callbacks from C code: returns 0 or the errno value.
    int TryWrite(const void* data, std::size_t size) noexcept;
    // Throws FileError; the target then holds the new content.
    void Commit(Durability durability = Durability::Durable);
    void Commit(bool flushToDisk) { Commit(flushToDisk ? Durability::Durable : Durability::Fast); }

    // The name as given, for messages.
    const std::string& Path() const { return m_path; }

private:
    [[noreturn]] void Fail(const char* what, int error) const;
    void CopyAttributes(const std::string& from);

    std::string m_path;
    std::string m_target; // m_path with its symbolic links followed
    std::string m_tempPath;
    int m_fd = -1;
    LinkRule m_links = LinkRule::Follow;
};

// The file a chain of symbolic links named `path` ends at (`path` itself when it is no link); it need not
// exist. Throws FileError for a loop or an unreadable link.
std::string FinalTarget(const std::string& path);

// One whole-file replacement; throws FileError.
void WriteFileAtomically(const std::string& path, std::string_view data, Durability durability = Durability::Durable,
                         LinkRule links = LinkRule::Follow);

// The whole file; false when it does not exist (or a folder on its path does not), FileError when it
// exists but cannot be read, a folder or a device included. A named pipe is read to its end.
bool ReadWholeFile(const std::string& path, std::string& contents);

// Removes the temporary files a killed writer of one of `names` left in `folder`: ".NAME.XXXXXX" (this
// writer), and the older "NAME.tmp-PID-N" and "NAME.tmp". Only regular files of this user last changed at
// least `minimumAge` before `now` go: a writer busy right now keeps its temporary file. Returns how many
// were removed; a missing or unreadable folder removes nothing.
std::size_t RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names,
                                   std::chrono::system_clock::time_point now,
                                   std::chrono::seconds minimumAge = std::chrono::minutes(1));
// The same for files whose names `isOurs` accepts (named by a pattern, as the thumbnail cache's entries).
std::size_t RemoveStaleTemporaries(const std::string& folder, const std::function<bool(std::string_view)>& isOurs,
                                   std::chrono::system_clock::time_point now,
                                   std::chrono::seconds minimumAge = std::chrono::minutes(1));
// The test for RemoveStaleTemporaries that accepts exactly these names.
std::function<bool(std::string_view)> AnyOfNames(std::vector<std::string> names);

} // namespace muralo
