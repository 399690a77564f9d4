#include "log/OrvaneLog.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Fd.h"
#include "base/Lines.h"
#include "muralo/Version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace muralo {
namespace {

std::string FormatNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path) {
    throw FileError(what + " " + path + ": " + std::strerror(errno));
}

// Up to `count` bytes from `offset`, fewer at the end of the file; npos reads to the end.
std::string ReadRange(int fd, std::int64_t offset, std::size_t count, const std::string& path) {
    std::string data;
    char buffer[65536];
    while (data.size() < count) {
        const std::size_t want = std::min(sizeof buffer, count - data.size());
        const ssize_t n =
            ::pread(fd, buffer, want, static_cast<off_t>(offset + static_cast<std::int64_t>(data.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno("Cannot read", path);
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// The offset just after the end of the line starting at `from` (CR LF, LF or CR), or npos without one.
size_t AfterLineEnd(std::string_view text, size_t from) {
    const size_t at = text.find_first_of("\r\n", from);
    if (at == std::string_view::npos)
        return at;
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

// A log far above its limit (written by another tool or an old version) is cut to the limit at once:
// its caption and empty line, then the newest whole lines that fit with `pending` more bytes. Only the
// head and the tail are read, so the time does not grow with the file.
std::string CutToLimit(int fd, std::int64_t size, std::int64_t limit, std::size_t pending, const std::string& path) {
    const std::string head = ReadRange(fd, 0, static_cast<std::size_t>(std::min(size, limit)), path);
    std::string out;
    size_t headEnd = AfterLineEnd(head, 0);
    if (headEnd != std::string::npos)
        headEnd = AfterLineEnd(head, headEnd);
    if (headEnd == std::string::npos) {
        headEnd = 0; // a first line longer than the limit: nothing of it fits
    } else {
        ForEachLine(std::string_view(head).substr(0, headEnd), [&out](std::string_view line) {
            out.append(line);
            out.append("\r\n");
        });
    }
    const std::int64_t budget = limit - static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(pending);
    if (budget <= 0)
        return out;
    // One byte more tells whether the tail starts at the beginning of a line.
    const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(headEnd), size - budget - 1);
    const std::string tailData = ReadRange(fd, from, static_cast<std::size_t>(size - from), path);
    std::string_view tail(tailData);
    if (from > static_cast<std::int64_t>(headEnd)) {
        const size_t next = AfterLineEnd(tail, 0);
        tail = next == std::string_view::npos ? std::string_view() : tail.substr(next);
    }
    std::vector<std::string_view> lines;
    ForEachLine(tail, [&lines](std::string_view line) { lines.push_back(line); });
    // Foreign line ends become CR LF and grow: count from the newest line back.
    size_t first = lines.size();
    std::int64_t used = 0;
    while (first > 0 && used + static_cast<std::int64_t>(lines[first - 1].size()) + 2 <= budget) {
        --first;
        used += static_cast<std::int64_t>(lines[first].size()) + 2;
    }
    for (size_t i = first; i < lines.size(); ++i) {
        out.append(lines[i]);
        out.append("\r\n");
    }
    return out;
}

} // namespace

LogClock LogClock::System() {
    LogClock c;
    c.ShortDate = [] { return FormatNow("%x"); };
    c.LongTime = [] { return FormatNow("%X"); };
    c.TickCount = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
    };
    return c;
}

TOrvaneLog::TOrvaneLog() : m_clock(LogClock::System()) {}

void TOrvaneLog::SetExecFileName(const std::string& v) {
    m_execFileName = v;
    if (FileExists(v))
        m_versionText = ReadVersionInfo(v, "FileVersion");
}

void TOrvaneLog::WriteLog(std::uint8_t level, const std::string& message) {
    std::lock_guard<std::recursive_mutex> guard(m_writeLock);
    if (m_logFileName.empty() || !m_active || level > m_logDetail)
        return;
    // Nothing the log does may end the program: a failed entry is lost, and the caller goes on.
    try {
        const std::string text = Expand(message);
        CheckSize(text.size() + 2);
        AppendEntry(text);
    } catch (...) {
        if (m_raiseFileError)
            throw;
    }
}

std::string TOrvaneLog::Expand(const std::string& message) {
    std::string text = message;
    ReplaceAll(text, "%date%", m_clock.ShortDate());
    ReplaceAll(text, "%time%", m_clock.LongTime());
    ReplaceAll(text, "%ver%", m_versionText);
    if (text.find("%start%") != std::string::npos) {
        ReplaceAll(text, "%start%", "");
        m_startTick = m_clock.TickCount();
    }
    if (text.find("%stop%") != std::string::npos)
        ReplaceAll(text, "%stop%", std::to_string(static_cast<std::uint32_t>(m_clock.TickCount() - m_startTick)));
    if (text.find("%tick%") != std::string::npos)
        ReplaceAll(text, "%tick%", std::to_string(m_clock.TickCount()));

    if (m_insertDate)
        text = m_clock.ShortDate() + " " + text;
    if (text.find("%notime%") != std::string::npos || !m_insertTime)
        ReplaceAll(text, "%notime%", "");
    else
        text = m_clock.LongTime() + " " + text;
    return text;
}

void TOrvaneLog::AppendEntry(const std::string& text) {
    // O_APPEND keeps whole entries intact when a second instance writes to the same file.
    int fd = ::open(m_logFileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string data;
    if (fd < 0) {
        if (errno != ENOENT)
            ThrowErrno("Cannot open", m_logFileName);
        fd = ::open(m_logFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            ThrowErrno("Cannot create", m_logFileName);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size == 0)
            data = m_logCaption + "\r\n\r\n";
    }
    data += text + "\r\n";
    Fd file(fd);
    if (const int error = WriteAll(file.Get(), data.data(), data.size())) {
        errno = error;
        ThrowErrno("Cannot write", m_logFileName);
    }
    if (const int error = file.Close()) {
        errno = error;
        ThrowErrno("Cannot close", m_logFileName);
    }
}

void TOrvaneLog::CheckSize(std::size_t pending) {
    struct stat st {};
    if (::stat(m_logFileName.c_str(), &st) != 0)
        return;
    if (static_cast<std::int64_t>(st.st_size) <= static_cast<std::int64_t>(m_maxSize) * 1024)
        return;
    if (m_onMaxSize) {
        bool handled = false;
        m_onMaxSize(*this, handled);
        if (handled)
            return;
    }
    DoMaxSizeAction(pending);
}

void TOrvaneLog::DoMaxSizeAction(std::size_t pending) {
    switch (m_onMaxSizeAction) {
    case msaDeleteLog:
        // A log that is a symbolic link stays one: the file it points to goes.
        ::unlink(FinalTarget(m_logFileName).c_str());
        break;
    case msaShiftLog:
        ShiftLog(pending);
        break;
    case msaStartNewLog:
        m_logFileName = GetNextFileName(m_logFileName);
        break;
    }
}

void TOrvaneLog::ShiftLog(std::size_t pending) {
    Fd fd(::open(m_logFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        ThrowErrno("Cannot open", m_logFileName);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        ThrowErrno("Cannot read", m_logFileName);
    const std::int64_t limit = static_cast<std::int64_t>(m_maxSize) * 1024;
    std::string out;
    if (static_cast<std::int64_t>(st.st_size) > 2 * limit) {
        out = CutToLimit(fd.Get(), st.st_size, limit, pending, m_logFileName);
    } else {
        // Entries appended since the size check are read too, up to the end of the file.
        const std::string content = ReadRange(fd.Get(), 0, std::string::npos, m_logFileName);
        std::vector<std::string_view> lines;
        ForEachLine(content, [&lines](std::string_view line) { lines.push_back(line); });
        std::int64_t size = 0;
        for (const std::string_view line : lines)
            size += static_cast<std::int64_t>(line.size()) + 2;
        // The caption and the empty line after it always stay; the oldest lines after them go: at least
        // ShiftStringsCount of them, and on down to half the limit, so that the next rewrite is half a limit
        // of entries away rather than the next entry.
        const size_t head = std::min<size_t>(2, lines.size());
        const size_t atLeast = std::min<size_t>(static_cast<size_t>(m_shiftStringsCount), lines.size() - head);
        const std::int64_t target = limit / 2 - static_cast<std::int64_t>(pending);
        size_t first = head;
        for (; first < lines.size() && (first - head < atLeast || size > target); ++first)
            size -= static_cast<std::int64_t>(lines[first].size()) + 2;
        out.reserve(static_cast<size_t>(size));
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i < head || i >= first) {
                out.append(lines[i]);
                out.append("\r\n");
            }
        }
    }
    fd.Reset();
    // A unique temporary file, so that two instances shifting at once do not collide; the log needs no
    // flush to disk.
    WriteFileAtomically(m_logFileName, out, Durability::Fast);
}

std::string TOrvaneLog::FormatPrefix(std::uint32_t number, int width) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width)
        return std::string(static_cast<size_t>(width) - digits.size(), '0') + digits;
    return digits.substr(digits.size() - static_cast<size_t>(width));
}

std::string TOrvaneLog::GetNextFileName(const std::string& path) const {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    std::uint32_t number = 0;
    std::string base = name;
    bool prefixed = name.size() >= 5 && name[4] == '_';
    for (int i = 0; prefixed && i < 4; ++i)
        prefixed = name[static_cast<size_t>(i)] >= '0' && name[static_cast<size_t>(i)] <= '9';
    if (prefixed) {
        number = static_cast<std::uint32_t>(std::stoul(name.substr(0, 4))) + 1;
        base = name.substr(5);
    }
    // With a narrow prefix every number can be taken; after one full round of the prefix
    // width the last candidate is used rather than searching for ever.
    std::uint32_t rounds = 1;
    for (int i = 0; i < m_filePrefixDigitsCount; ++i)
        rounds *= 10;
    std::string candidate;
    for (std::uint32_t i = 0; i < rounds; ++i, ++number) {
        candidate = folder + FormatPrefix(number, m_filePrefixDigitsCount) + "_" + base;
        if (!FileExists(candidate))
            break;
    }
    return candidate;
}

std::string ReadVersionInfo(const std::string& fileName, const std::string& valueName) {
    if (valueName != "FileVersion" && valueName != "ProductVersion")
        return {};
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    char* resolved = ::realpath(fileName.c_str(), nullptr);
    if (!resolved)
        return {};
    bool own = std::strcmp(resolved, self) == 0;
    std::free(resolved);
    return own ? std::string(kFileVersion) : std::string();
}

} // namespace muralo
