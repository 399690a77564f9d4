#include "base/AtomicFile.h"

#include "base/Error.h"
#include "base/Fd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace muralo {
namespace {

constexpr int kMaxLinkHops = 40; // as the kernel's own limit
constexpr std::size_t kMaxName = 255;
constexpr std::string_view kTempSuffix = ".XXXXXX";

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

std::string Describe(const std::string& path, const char* what, int error) {
    return "Cannot write '" + path + "': " + what + " (" + std::strerror(error) + ")";
}

} // namespace

// Links inside the folders on the way are left to the kernel: only the last part decides what gets replaced.
std::string FinalTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
            throw FileError(Describe(path, "cannot follow the symbolic link", n < 0 ? errno : ENAMETOOLONG));
        const std::string target(buffer, static_cast<std::size_t>(n));
        current = !target.empty() && target.front() == '/' ? target : FolderOf(current) + "/" + target;
    }
    throw FileError(Describe(path, "cannot follow the symbolic link", ELOOP));
}

namespace {

// The process umask without changing it (umask() itself would, racing other threads). Without /proc the
// usual 022 is assumed, which keeps new files readable and writable by their owner.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
            if (end != line.c_str() + 6 && mask <= 0777)
                return static_cast<mode_t>(mask);
        }
    }
    return 022;
}

bool IsTempLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The names a temporary file could stand in for: ".NAME.XXXXXX" of this writer, "NAME.tmp-PID-N" and "NAME.tmp"
// of the older ones.
std::vector<std::string_view> TargetsOf(std::string_view entry) {
    std::vector<std::string_view> names;
    if (entry.size() > 1 + kTempSuffix.size() && entry.front() == '.' &&
        entry[entry.size() - kTempSuffix.size()] == '.') {
        bool ok = true;
        for (const char c : entry.substr(entry.size() - kTempSuffix.size() + 1))
            ok = ok && IsTempLetter(c);
        if (ok)
            names.push_back(entry.substr(1, entry.size() - 1 - kTempSuffix.size()));
    }
    constexpr std::string_view kOld = ".tmp";
    if (entry.size() > kOld.size() && entry.substr(entry.size() - kOld.size()) == kOld)
        names.push_back(entry.substr(0, entry.size() - kOld.size()));
    const auto at = entry.rfind(".tmp-");
    if (at != std::string_view::npos && at > 0) {
        const std::string_view numbers = entry.substr(at + 5);
        const auto dash = numbers.find('-');
        if (dash != std::string_view::npos && AllDigits(numbers.substr(0, dash)) && AllDigits(numbers.substr(dash + 1)))
            names.push_back(entry.substr(0, at));
    }
    return names;
}

// The names in a listxattr() answer: each ends in a NUL.
std::vector<std::string> AttributeNames(int fd) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::string list(std::size_t(size), '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) // added to meanwhile
            continue;
        std::vector<std::string> names;
        for (std::size_t at = 0; got > 0 && at < std::size_t(got);) {
            const std::size_t end = list.find('\0', at);
            names.push_back(list.substr(at, end - at));
            at = end == std::string::npos ? list.size() : end + 1;
        }
        return names;
    }
    return {};
}

// Attributes the system keeps for itself (security labels, capabilities, trusted.*): a new file gets its own
// from the system, and an ordinary user may not set them. The user's (user.*) and the access lists are the file's.
bool BelongsToTheSystem(const std::string& name) {
    return name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0;
}

} // namespace

AtomicFile::AtomicFile(std::string path, LinkRule links) : m_path(std::move(path)), m_links(links) {
    m_target = links == LinkRule::Follow ? FinalTarget(m_path) : m_path;
    std::string name = NameOf(m_target);
    // A name near the length limit would leave no room for the dot and the unique letters.
    if (name.size() > kMaxName - 1 - kTempSuffix.size())
        name.resize(kMaxName - 1 - kTempSuffix.size());
    std::string temp = FolderOf(m_target) + "/." + name + std::string(kTempSuffix);
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        Fail("cannot create a temporary file next to it", errno);
    m_tempPath = std::move(temp);
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

void AtomicFile::Fail(const char* what, int error) const {
    throw FileError(Describe(m_path, what, error));
}

int AtomicFile::TryWrite(const void* data, std::size_t size) noexcept {
    return m_fd < 0 ? EBADF : WriteAll(m_fd, data, size);
}

void AtomicFile::Write(const void* data, std::size_t size) {
    if (const int error = TryWrite(data, size))
        Fail("write failed", error);
}

void AtomicFile::CopyAttributes(const std::string& from) {
    Fd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (m_links == LinkRule::Entry ? O_NOFOLLOW : 0)));
    if (!source.Valid())
        return;
    for (const std::string& name : AttributeNames(source.Get())) {
        const ssize_t size = ::fgetxattr(source.Get(), name.c_str(), nullptr, 0);
        std::string value(std::size_t(std::max<ssize_t>(size, 0)), '\0');
        const ssize_t got = size < 0 ? -1 : ::fgetxattr(source.Get(), name.c_str(), value.data(), value.size());
        if (got >= 0 && ::fsetxattr(m_fd, name.c_str(), value.data(), std::size_t(got), 0) == 0)
            continue;
        if (!BelongsToTheSystem(name))
            Fail(("cannot keep its extended attribute " + name).c_str(), errno);
    }
}

void AtomicFile::Commit(Durability durability) {
    if (m_fd < 0)
        Fail("already committed", EBADF);
    const bool durable = durability == Durability::Durable;
    struct stat old {};
    mode_t mode;
    // An entry that is no regular file (a link, a pipe) lends nothing to the new file.
    const bool exists = m_links == LinkRule::Follow ? ::stat(m_target.c_str(), &old) == 0
                                                    : ::lstat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (exists) {
        mode = old.st_mode & 0777;
        if ((mode & S_IRUSR) && !(mode & S_IWUSR))
            mode |= S_IWUSR;
        // Someone else's file (root editing a user's settings) stays theirs where the system allows.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(m_fd, old.st_uid, old.st_gid);
        // The set-user and set-group bits go along only where the new file has the old one's owner and group,
        // so that they never grant more than they did.
        struct stat made {};
        if (::fstat(m_fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid)
            mode |= old.st_mode & (S_ISUID | S_ISGID);
        // Before the mode: an access list sets the group bits, which the mode then sets as they were.
        CopyAttributes(m_target);
    } else {
        mode = 0666 & ~CurrentUmask();
    }
    if (durable && ::fsync(m_fd) != 0)
        Fail("flushing to disk failed", errno);
    if (::fchmod(m_fd, mode) != 0)
        Fail("setting permissions failed", errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        Fail("closing failed", errno);
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        Fail("replacing the file failed", errno);
    m_tempPath.clear();
    if (!durable)
        return;
    // The rename itself survives a crash only once the folder is on disk too.
    Fd folder(::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid())
        ::fsync(folder.Get());
}

void WriteFileAtomically(const std::string& path, std::string_view data, Durability durability, LinkRule links) {
    AtomicFile file(path, links);
    file.Write(data);
    file.Commit(durability);
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    auto fail = [&path](int error) { throw FileError("Cannot read '" + path + "': " + std::strerror(error)); };
    // Without O_NONBLOCK a named pipe nobody writes to would block here for ever.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        if (errno == ENOENT || errno == ENOTDIR || path.empty())
            return false;
        fail(errno);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        fail(errno);
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    // A device such as /dev/zero would never end; a pipe (a list handed over by a shell) does.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        throw FileError("Cannot read '" + path + "': not a regular file");
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(errno);
    std::string data;
    if (S_ISREG(st.st_mode))
        data.reserve(static_cast<std::size_t>(st.st_size));
    auto buffer = std::make_unique<char[]>(65536);
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.get(), 65536);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        data.append(buffer.get(), static_cast<std::size_t>(n));
    }
    contents = std::move(data);
    return true;
}

std::size_t RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names,
                                   std::chrono::system_clock::time_point now, std::chrono::seconds minimumAge) {
    return RemoveStaleTemporaries(folder, AnyOfNames(names), now, minimumAge);
}

std::function<bool(std::string_view)> AnyOfNames(std::vector<std::string> names) {
    return [names = std::move(names)](std::string_view name) {
        for (const std::string& ours : names)
            if (!ours.empty() && name == ours)
                return true;
        return false;
    };
}

std::size_t RemoveStaleTemporaries(const std::string& folder, const std::function<bool(std::string_view)>& isOurs,
                                   std::chrono::system_clock::time_point now, std::chrono::seconds minimumAge) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return 0;
    const auto cutoff = now - minimumAge;
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        bool ours = false;
        for (const std::string_view name : TargetsOf(entry->d_name))
            ours = ours || isOurs(name);
        if (!ours)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const auto changed =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (changed > cutoff)
            continue;
        if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace muralo
