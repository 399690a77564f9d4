#include "app/sources/ScanThread.h"

#include "app/sources/FolderFilter.h"
#include "app/sources/NativePath.h"
#include "base/PictureFormats.h"

#include <QDir>
#include <QLocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace muralo {

namespace {

// Linux file systems tell letter case apart: "/p/Pics" and "/p/pics" are two folders.
QString FolderKey(const QString& folder) {
    return QDir::cleanPath(folder);
}

bool LiesInside(const QString& child, const QString& parent) {
    if (child == parent)
        return true;
    if (parent.isEmpty())
        return false;
    if (parent.endsWith(QLatin1Char('/')))
        return child.startsWith(parent);
    return child.size() > parent.size() && child.startsWith(parent) && child.at(parent.size()) == QLatin1Char('/');
}

struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId&) const = default;
};

struct DirIdHash {
    std::size_t operator()(const DirId& id) const noexcept {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 1000003u ^
                                               static_cast<unsigned long long>(id.dev));
    }
};

// Depth-first walk in the order the file system lists each folder. One growing path buffer serves every
// level; folders already entered (by device and inode) are not entered again, so links cannot loop.
// With a filter a second buffer holds the real path (links resolved), which the tree's rules are about.
class Walker {
public:
    Walker(const tasks::CancelToken& stop, std::vector<QByteArray>& found, const FolderFilter* filter)
        : m_stop(stop), m_found(found), m_filter(filter) {}

    void WalkTop(const QByteArray& folder, bool subfolders) {
        m_visited.clear();
        if (folder.isEmpty())
            return;
        m_path.assign(folder.constData(), static_cast<std::size_t>(folder.size()));
        if (m_path.back() != '/')
            m_path.push_back('/');
        bool marked = false;
        if (m_filter) {
            std::string cwd;
            if (m_path.front() != '/') {
                char buffer[PATH_MAX];
                cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
            }
            FolderFilter::Resolved top = m_filter->Resolve(m_path, cwd);
            m_allowed = FolderFilter::Verdict::Offered;
            if (!top.exists) {
                // A folder the caller named is walked even where the tree would refuse it; below it the
                // walk keeps out of places of another kind.
                m_allowed = top.verdict;
                char* real = ::realpath(m_path.c_str(), nullptr);
                if (!real)
                    return;
                top.path = real;
                std::free(real);
            }
            m_real = top.path;
            marked = m_filter->Marked(m_real);
            if (m_real.back() != '/')
                m_real.push_back('/');
        }
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            Walk(fd, subfolders, marked);
    }

    std::size_t Refused() const { return m_refused; }

private:
    // m_real without its trailing separator ("/" stays).
    std::string_view RealFolder() const {
        return m_real.size() > 1 ? std::string_view(m_real).substr(0, m_real.size() - 1) : std::string_view(m_real);
    }

    bool Allowed(FolderFilter::Verdict v) const { return v == FolderFilter::Verdict::Offered || v == m_allowed; }

    // Whether the tree refuses the folder `name` inside the current one, whose real path is `marked` or not.
    // Only a marked folder or one inside a marked folder can differ from the current folder, which is offered.
    bool RefusedHere(const char* name, bool marked, bool* childMarked) {
        const std::size_t base = m_real.size();
        m_real.append(name);
        *childMarked = m_filter->Marked(m_real);
        const bool refused = (marked || *childMarked) && !Allowed(m_filter->CheckNative(m_real));
        m_real.resize(base);
        m_refused += refused;
        return refused;
    }

    // Takes ownership of fd; m_path holds the folder's path with a trailing separator.
    void Walk(int fd, bool subfolders, bool marked) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !m_visited.insert(DirId{st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        const std::size_t base = m_path.size();
        const std::size_t realBase = m_real.size();
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.')
                continue;
            if (m_stop.Cancelled())
                break;
            unsigned char type = entry->d_type;
            bool childMarked = false;
            if (m_filter && (type == DT_LNK || type == DT_UNKNOWN)) {
                // Nothing is touched before the rules have been asked: a dead network mount would hang.
                if (type == DT_UNKNOWN && RefusedHere(name, marked, &childMarked))
                    continue;
                struct stat target;
                if (::fstatat(::dirfd(dir), name, &target, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISLNK(target.st_mode)) {
                    FollowLink(::dirfd(dir), name, subfolders);
                    continue;
                }
                type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
            } else if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target;
                if (::fstatat(::dirfd(dir), name, &target, 0) != 0)
                    continue; // dangling link or vanished entry
                type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (!subfolders || (m_filter && RefusedHere(name, marked, &childMarked)))
                    continue;
                // With a filter every link goes through FollowLink, never through here.
                const int child =
                    ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (m_filter ? O_NOFOLLOW : 0));
                if (child < 0)
                    continue;
                m_path.append(name);
                m_path.push_back('/');
                if (m_filter) {
                    m_real.append(name);
                    m_real.push_back('/');
                }
                Walk(child, true, childMarked);
                m_path.resize(base);
                m_real.resize(realBase);
            } else if (type == DT_REG) {
                AddIfImage(name);
            }
        }
        ::closedir(dir);
    }

    // A link met with a filter: its target is resolved place by place, and followed only when the tree
    // offers every place on the way.
    void FollowLink(int dirFd, const char* name, bool subfolders) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(dirFd, name, target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
            return;
        const FolderFilter::Resolved r =
            m_filter->Resolve(std::string_view(target, static_cast<std::size_t>(length)), RealFolder(), m_allowed);
        if (!r.exists) {
            m_refused += !Allowed(r.verdict);
            return;
        }
        struct stat st;
        if (::stat(r.path.c_str(), &st) != 0)
            return;
        if (S_ISREG(st.st_mode)) {
            AddIfImage(name);
            return;
        }
        if (!S_ISDIR(st.st_mode) || !subfolders)
            return;
        const int child = ::open(r.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child < 0)
            return;
        const std::size_t base = m_path.size();
        std::string real = std::move(m_real);
        m_real = r.path;
        const bool marked = m_filter->Marked(m_real);
        if (m_real.back() != '/')
            m_real.push_back('/');
        m_path.append(name);
        m_path.push_back('/');
        Walk(child, true, marked);
        m_path.resize(base);
        m_real = std::move(real);
    }

    void AddIfImage(const char* name) {
        const std::size_t length = std::strlen(name);
        if (!IsPictureFileName(name, length))
            return;
        const std::size_t base = m_path.size();
        m_path.append(name, length);
        m_found.emplace_back(m_path.data(), static_cast<qsizetype>(m_path.size()));
        m_path.resize(base);
    }

    const tasks::CancelToken m_stop;
    std::vector<QByteArray>& m_found;
    const FolderFilter* m_filter;
    FolderFilter::Verdict m_allowed = FolderFilter::Verdict::Offered; // besides Offered: the top's own kind
    std::string m_path;
    std::string m_real;
    std::size_t m_refused = 0;
    std::unordered_set<DirId, DirIdHash> m_visited;
};

} // namespace

namespace sources {

QStringList PruneFolders(const QStringList& folders) {
    QStringList result = folders;
    QStringList keys;
    keys.reserve(folders.size());
    for (const QString& folder : folders)
        keys.append(FolderKey(folder));
    for (qsizetype i = 0; i + 1 < result.size(); ++i) {
        for (qsizetype j = i + 1; j < result.size();) {
            if (LiesInside(keys.at(j), keys.at(i))) {
                result.removeAt(j);
                keys.removeAt(j);
            } else {
                ++j;
            }
        }
    }
    return result;
}

} // namespace sources

TScanThread::TScanThread() : m_state(std::make_shared<State>()) {}

TScanThread::~TScanThread() {
    // The task holds the state; nothing waits for it here.
    Terminate();
}

void TScanThread::SetFolders(const QStringList& folders) {
    m_folders = sources::PruneFolders(folders);
}

void TScanThread::Start() {
    if (m_started)
        return;
    m_started = true;
    // Copies: the task may outlive this object.
    tasks::Run(
        [state = m_state, folders = m_folders, subfolders = IncludeSubfolders, filter = Filter,
         onTerminate = OnTerminate] {
            Walk(*state, folders, subfolders, filter.get());
            state->finished.store(true, std::memory_order_release);
            if (onTerminate)
                onTerminate();
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->endedChanged.notify_all();
        },
        // The idle pool's thread runs at idle priority.
        IdlePriority ? tasks::Pool::Idle : tasks::Pool::Work);
}

void TScanThread::Execute() {
    Walk(*m_state, m_folders, IncludeSubfolders, Filter.get());
}

void TScanThread::Walk(State& state, const QStringList& folders, bool subfolders, const FolderFilter* filter) {
    state.completed = true;
    Walker walker(state.stop, state.found, filter);
    for (const QString& folder : folders) {
        walker.WalkTop(EncodePath(folder), subfolders);
        if (state.stop.Cancelled()) {
            state.completed = false;
            break;
        }
    }
    state.refused = walker.Refused();
}

void TScanThread::WaitFor() {
    if (!m_started)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->endedChanged.wait(lock, [this] { return m_state->ended; });
}

std::vector<QByteArray> TScanThread::TakeFound() {
    std::vector<QByteArray> found;
    found.swap(m_state->found);
    return found;
}

} // namespace muralo
