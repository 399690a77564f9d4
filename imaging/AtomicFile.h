#pragma once

#include <cstddef>
#include <string>

namespace muralo {

// Replaces a file as a whole: everything goes to a temporary file in the target's folder, which
// Commit() flushes to disk and renames over the target. Until then the old file is untouched; a
// writer destroyed without Commit() removes its temporary file. A read-only target is replaced too
// (the new file gets the old one's mode plus the owner's write permission).
class AtomicFile {
public:
    explicit AtomicFile(std::string path); // throws ImageError when the temporary file cannot be made
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const void* data, std::size_t size); // throws ImageError
    // The same without exceptions, for callbacks from C code: returns 0 or the errno value.
    int TryWrite(const void* data, std::size_t size) noexcept;
    // Throws ImageError; the target then holds the new content. Without flushToDisk the swap is
    // still atomic for the processes on this machine, but a power cut may lose the new content:
    // for files the program makes again anyway.
    void Commit(bool flushToDisk = true);

    const std::string& Path() const { return m_path; }

private:
    [[noreturn]] void Fail(const char* what, int error);

    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
};

} // namespace muralo
