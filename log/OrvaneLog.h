#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace muralo {

enum TOnMaxSizeAction { msaDeleteLog, msaShiftLog, msaStartNewLog };

class TOrvaneLog;
using TOnMaxSizeNotifyEvent = std::function<void(TOrvaneLog& sender, bool& Handled)>;

// Where the log gets its date, time and tick readings; tests put their own here.
struct LogClock {
    std::function<std::string()> ShortDate;
    std::function<std::string()> LongTime;
    std::function<std::uint32_t()> TickCount;
    static LogClock System();
};

// Appends trace entries to a plain text file (CR LF lines) and keeps it small by itself.
class TOrvaneLog {
public:
    TOrvaneLog();

    // Safe from any thread. A failure of the log (full disk, a log that cannot be shifted) drops the
    // entry and returns, unless RaiseFileError is set.
    void WriteLog(std::uint8_t level, const std::string& message);

    const std::string& LogFileName() const { return m_logFileName; }
    void SetLogFileName(const std::string& v) { m_logFileName = v; }
    const std::string& ExecFileName() const { return m_execFileName; }
    void SetExecFileName(const std::string& v);
    const std::string& LogCaption() const { return m_logCaption; }
    void SetLogCaption(const std::string& v) { m_logCaption = v.empty() ? std::string(" ") : v; }
    bool Active() const { return m_active; }
    void SetActive(bool v) { m_active = v; }
    bool InsertDate() const { return m_insertDate; }
    void SetInsertDate(bool v) { m_insertDate = v; }
    bool InsertTime() const { return m_insertTime; }
    void SetInsertTime(bool v) { m_insertTime = v; }
    bool RaiseFileError() const { return m_raiseFileError; }
    void SetRaiseFileError(bool v) { m_raiseFileError = v; }
    std::int32_t MaxSize() const { return m_maxSize; }
    void SetMaxSize(std::int32_t v) {
        if (v >= 1)
            m_maxSize = v;
    }
    std::int32_t LogDetail() const { return m_logDetail; }
    void SetLogDetail(std::int32_t v) { m_logDetail = v; }
    TOnMaxSizeAction OnMaxSizeAction() const { return m_onMaxSizeAction; }
    void SetOnMaxSizeAction(TOnMaxSizeAction v) { m_onMaxSizeAction = v; }
    std::int32_t ShiftStringsCount() const { return m_shiftStringsCount; }
    void SetShiftStringsCount(std::int32_t v) {
        if (v >= 1)
            m_shiftStringsCount = v;
    }
    std::int32_t FilePrefixDigitsCount() const { return m_filePrefixDigitsCount; }
    void SetFilePrefixDigitsCount(std::int32_t v) {
        if (v >= 1 && v <= 5)
            m_filePrefixDigitsCount = v;
    }
    void SetOnMaxSize(TOnMaxSizeNotifyEvent handler) { m_onMaxSize = std::move(handler); }
    void SetClock(LogClock clock) { m_clock = std::move(clock); }

    const std::string& VersionText() const { return m_versionText; }

    // The name of the next numbered log file after `path` (see msaStartNewLog).
    std::string GetNextFileName(const std::string& path) const;
    static std::string FormatPrefix(std::uint32_t number, int width);

private:
    std::string Expand(const std::string& message);
    // `pending` bytes are about to be appended.
    void CheckSize(std::size_t pending);
    void DoMaxSizeAction(std::size_t pending);
    void ShiftLog(std::size_t pending);
    void AppendEntry(const std::string& text);

    std::string m_logFileName;
    std::string m_execFileName;
    std::string m_logCaption = "Orvane Log v1.0b";
    bool m_active = false;
    bool m_insertDate = false;
    bool m_insertTime = true;
    bool m_raiseFileError = false;
    std::int32_t m_maxSize = 1;
    std::int32_t m_logDetail = 0;
    TOnMaxSizeAction m_onMaxSizeAction = msaShiftLog;
    std::int32_t m_shiftStringsCount = 100;
    std::int32_t m_filePrefixDigitsCount = 4;
    TOnMaxSizeNotifyEvent m_onMaxSize;

    std::string m_versionText;
    std::uint32_t m_startTick = 0;
    LogClock m_clock;
    // Recursive: an OnMaxSize handler may write to the log itself.
    std::recursive_mutex m_writeLock;
};

// One string of an executable's version information. Linux executables carry no version
// resource, so the program's own file answers with the version built into it and every
// other file with an empty string.
std::string ReadVersionInfo(const std::string& fileName, const std::string& valueName);

} // namespace muralo
