#include "log/OrvaneLog.h"

#include "muralo/Version.h"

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
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void WriteAll(int fd, const std::string& data, const std::string& path) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("Cannot write", path);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Splits at CR LF, LF or CR, the way a line list reads a text file.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text, start, i - start);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.emplace_back(text, start);
    return lines;
}

// Every line ends in CR LF, and nothing else breaks a line.
bool OnlyCrLfLines(const std::string& text) {
    if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0))
        return false;
    for (size_t at = text.find_first_of("\r\n"); at != std::string::npos; at = text.find_first_of("\r\n", at + 2))
        if (text[at] != '\r' || at + 1 >= text.size() || text[at + 1] != '\n')
            return false;
    return true;
}

// The offset just after `count` more CR LF line ends from `from`.
size_t AfterLines(const std::string& text, size_t from, size_t count) {
    for (; count > 0; --count)
        from = text.find("\r\n", from) + 2;
    return from;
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
    if (m_logFileName.empty() || !m_active || level > m_logDetail)
        return;
    CheckSize();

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

    try {
        AppendEntry(text);
    } catch (...) {
        if (m_raiseFileError)
            throw;
    }
}

void TOrvaneLog::AppendEntry(const std::string& text) {
    // O_APPEND keeps whole entries intact when a second instance writes to the same file.
    int fd = ::open(m_logFileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string data;
    if (fd < 0) {
        if (errno != ENOENT)
            ThrowErrno("Cannot open", m_logFileName);
        fd = ::open(m_logFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            ThrowErrno("Cannot create", m_logFileName);
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_size == 0)
            data = m_logCaption + "\r\n\r\n";
    }
    data += text + "\r\n";
    try {
        WriteAll(fd, data, m_logFileName);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        ThrowErrno("Cannot close", m_logFileName);
}

void TOrvaneLog::CheckSize() {
    struct stat st{};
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
    DoMaxSizeAction();
}

void TOrvaneLog::DoMaxSizeAction() {
    switch (m_onMaxSizeAction) {
    case msaDeleteLog:
        ::unlink(m_logFileName.c_str());
        break;
    case msaShiftLog:
        ShiftLog();
        break;
    case msaStartNewLog:
        m_logFileName = GetNextFileName(m_logFileName);
        break;
    }
}

void TOrvaneLog::ShiftLog() {
    std::string content;
    {
        int fd = ::open(m_logFileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            ThrowErrno("Cannot open", m_logFileName);
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(fd);
                ThrowErrno("Cannot read", m_logFileName);
            }
            if (n == 0)
                break;
            content.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    }
    // The caption and the empty line after it always stay: remove from the third line on.
    std::string out;
    if (OnlyCrLfLines(content)) {
        // The log's own form: cut the lines out of the text as it is, which an oversized log
        // does before every entry.
        size_t lines = 0;
        for (size_t at = content.find("\r\n"); at != std::string::npos; at = content.find("\r\n", at + 2))
            ++lines;
        const size_t remove = lines >= 3 ? std::min<size_t>(static_cast<size_t>(m_shiftStringsCount), lines - 2) : 0;
        const size_t keepHead = AfterLines(content, 0, 2);
        out.reserve(content.size());
        out.append(content, 0, keepHead);
        out.append(content, AfterLines(content, keepHead, remove), std::string::npos);
    } else {
        std::vector<std::string> lines = SplitLines(content);
        int remove = 0;
        while (remove < m_shiftStringsCount && lines.size() - static_cast<size_t>(remove) >= 3)
            ++remove;
        if (remove > 0)
            lines.erase(lines.begin() + 2, lines.begin() + 2 + remove);
        for (const std::string& line : lines)
            out += line + "\r\n";
    }

    // Rewrite through a temporary file so a crash never leaves half a log.
    std::string tmp = m_logFileName + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        ThrowErrno("Cannot create", tmp);
    try {
        WriteAll(fd, out, tmp);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), m_logFileName.c_str()) != 0) {
        ::unlink(tmp.c_str());
        ThrowErrno("Cannot replace", m_logFileName);
    }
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
