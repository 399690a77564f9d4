/*
 * Writes a replacement for a file under a hidden temporary name beside it and swaps it in with
 * rename, so other processes see either the old content or the complete new one. The constructor
 * makes the temporary file with mkostemp, Write and TryWrite append to it, and Commit gives it the
 * old file's mode (or 0666 minus the umask for a new file), optionally fsyncs, closes and renames
 * it. Commit clears m_tempPath only after the rename succeeds, so whichever step throws, the
 * destructor still closes and unlinks the temporary file.
 */
#include "imaging/AtomicFile.h"

#include "imaging/ImageError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo {
namespace {

// "a/b" gives "a", "/b" gives "/", and "b" gives ".", so the result can always be joined with "/"
// and a name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process umask without changing it (umask() itself would, racing other threads).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {
    // "/tmp/x.bmp" gives "/tmp/.x.bmp.XXXXXX"; mkostemp replaces the six X's in the buffer itself,
    // which is why it gets data() and m_tempPath then holds the real name.
    m_tempPath = FolderOf(m_path) + "/." + NameOf(m_path) + ".XXXXXX";
    m_fd = ::mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        m_tempPath.clear();
        Fail("cannot create a temporary file next to it", error);
    }
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

void AtomicFile::Fail(const char* what, int error) {
    throw ImageError("Cannot write '" + m_path + "': " + what + " (" + std::strerror(error) + ")");
}

// write may take only part of the buffer, so the loop continues from where it stopped; an EINTR is
// retried, and any other error returns its errno.
int AtomicFile::TryWrite(const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        size -= std::size_t(n);
    }
    return 0;
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (const int error = TryWrite(data, size))
        Fail("write failed", error);
}

void AtomicFile::Commit(bool flushToDisk) {
    struct stat old {};
    const mode_t mode =
        ::stat(m_path.c_str(), &old) == 0 ? ((old.st_mode & 07777) | S_IWUSR) : (0666 & ~CurrentUmask());
    if (flushToDisk && ::fsync(m_fd) != 0)
        Fail("flushing to disk failed", errno);
    if (::fchmod(m_fd, mode) != 0)
        Fail("setting permissions failed", errno);
    // m_fd is set to -1 before close, so the destructor never closes the descriptor a second time,
    // even when close fails.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        Fail("closing failed", errno);
    if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        Fail("replacing the file failed", errno);
    m_tempPath.clear();
    if (!flushToDisk)
        return;
    // The rename itself survives a crash only once the folder is on disk too.
    const int dir = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace muralo
