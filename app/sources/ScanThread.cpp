#include "app/sources/ScanThread.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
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
class Walker {
public:
    Walker(const std::atomic<bool>& stop, std::vector<QByteArray>& found) : m_stop(stop), m_found(found) {}

    void WalkTop(const QByteArray& folder, bool subfolders) {
        m_visited.clear();
        if (folder.isEmpty())
            return;
        m_path.assign(folder.constData(), static_cast<std::size_t>(folder.size()));
        if (m_path.back() != '/')
            m_path.push_back('/');
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            Walk(fd, subfolders);
    }

private:
    // Takes ownership of fd; m_path holds the folder's path with a trailing separator.
    void Walk(int fd, bool subfolders) {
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
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.')
                continue;
            if (m_stop.load(std::memory_order_relaxed))
                break;
            unsigned char type = entry->d_type;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target;
                if (::fstatat(::dirfd(dir), name, &target, 0) != 0)
                    continue; // dangling link or vanished entry
                type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (!subfolders)
                    continue;
                const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (child < 0)
                    continue;
                m_path.append(name);
                m_path.push_back('/');
                Walk(child, true);
                m_path.resize(base);
            } else if (type == DT_REG) {
                const std::size_t length = std::strlen(name);
                if (sources::IsImageFileName(name, length)) {
                    m_path.append(name, length);
                    m_found.emplace_back(m_path.data(), static_cast<qsizetype>(m_path.size()));
                    m_path.resize(base);
                }
            }
        }
        ::closedir(dir);
    }

    const std::atomic<bool>& m_stop;
    std::vector<QByteArray>& m_found;
    std::string m_path;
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

bool IsImageFileName(const char* name, std::size_t length) {
    const char* dot = static_cast<const char*>(::memrchr(name, '.', length));
    if (!dot || name + length - dot != 4)
        return false;
    char ext[3];
    for (int i = 0; i < 3; ++i) {
        const char c = dot[i + 1];
        ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::memcmp(ext, "jpg", 3) == 0 || std::memcmp(ext, "bmp", 3) == 0;
}

} // namespace sources

TScanThread::~TScanThread() {
    Terminate();
    WaitFor();
}

void TScanThread::SetFolders(const QStringList& folders) {
    m_folders = sources::PruneFolders(folders);
}

void TScanThread::Start() {
    if (m_thread.joinable() || Finished())
        return;
    m_thread = std::thread([this] { Run(); });
}

void TScanThread::Run() {
    if (IdlePriority) {
        sched_param param{};
        param.sched_priority = 0;
        if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) != 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    }
    Execute();
    m_finished.store(true, std::memory_order_release);
    if (OnTerminate)
        OnTerminate();
}

void TScanThread::Execute() {
    m_completed = true;
    Walker walker(m_terminated, m_found);
    for (const QString& folder : std::as_const(m_folders)) {
        walker.WalkTop(QFile::encodeName(folder), IncludeSubfolders);
        if (Terminated()) {
            m_completed = false;
            break;
        }
    }
}

void TScanThread::WaitFor() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::vector<QByteArray> TScanThread::TakeFound() {
    std::vector<QByteArray> found;
    found.swap(m_found);
    return found;
}

} // namespace muralo
