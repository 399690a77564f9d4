#include "app/sources/PictureList.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::sources {

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

std::string ErrorText(const char* what, const QString& fileName, int error) {
    return std::string(what) + " \"" + Utf8(fileName) + "\": " + std::strerror(error);
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A link named as the target keeps being a link; the file it points to is what gets replaced.
QByteArray ResolveTarget(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved))
        return QByteArray(resolved);
    return path;
}

} // namespace

std::size_t CountLines(QByteArrayView text) {
    std::size_t count = 0;
    ForEachLine(text, [&count](QByteArrayView) { ++count; });
    return count;
}

void ParsePictureListLine(QByteArrayView line, QByteArrayView& path, bool& used) {
    const qsizetype bar = line.indexOf('|');
    if (bar < 0) {
        path = line;
        used = false;
        return;
    }
    path = line.first(bar);
    if (bar + 1 >= line.size())
        throw TConvertError("'' is not a valid boolean value");
    const char flag = line.at(bar + 1);
    if (flag < '0' || flag > '9')
        throw TConvertError("'" + std::string(1, flag) + "' is not a valid boolean value");
    used = flag != '0';
}

bool ReadWholeFile(const QString& fileName, QByteArray& contents) {
    const QByteArray path = QFile::encodeName(fileName);
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR || path.isEmpty())
            return false;
        throw TFileError(ErrorText("Cannot open file", fileName, errno));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw TFileError(ErrorText("Cannot read file", fileName, errno));
    if (S_ISDIR(st.st_mode))
        throw TFileError(ErrorText("Cannot read file", fileName, EISDIR));
    contents.clear();
    contents.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TFileError(ErrorText("Cannot read file", fileName, errno));
        }
        if (n == 0)
            break;
        contents.append(buffer, n);
    }
    return true;
}

void WriteFileAtomically(const QString& fileName, QByteArrayView data) {
    const QByteArray target = ResolveTarget(QFile::encodeName(fileName));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);

    static std::atomic<unsigned> counter{0};
    QByteArray temp;
    int rawFd = -1;
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temp = target + ".tmp-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++);
        rawFd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST)
            break;
    }
    if (rawFd < 0)
        throw TFileError(ErrorText("Cannot create file", fileName, errno));
    Fd fd(rawFd);

    struct stat old;
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd.get(), old.st_mode & 07777);

    const bool written = WriteAll(fd.get(), data.data(), static_cast<std::size_t>(data.size())) &&
                         ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
    if (!written || ::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        throw TFileError(ErrorText("Cannot write file", fileName, error));
    }
    // The rename itself must reach the disk too, or a crash could bring back the old name's contents.
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace muralo::sources
