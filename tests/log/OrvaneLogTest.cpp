/*
 * Tests for TOrvaneLog, a file logger whose every entry is written with CR LF line ends under a
 * caption line and a blank line. The tests cover which entries are written, the date, time and
 * placeholder expansion, and what happens when the file grows past MaxSize: shifting out old
 * lines, deleting the file, or moving on to a numbered file. The LogTest fixture gives each test a
 * fresh folder and a fixed clock, so whole file contents can be compared byte for byte. Failures
 * that the shown tests cannot undo, such as resource limits and concurrent writers, run in forked
 * children so the test process itself stays untouched.
 */
#include "log/OrvaneLog.h"

#include "log/Trace.h"
#include "muralo/Version.h"
#include "tests/base/BaseTestSupport.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace muralo;

namespace {

using muralo::test::ReadText;
using muralo::test::WriteText;

// Each test gets its own folder from FolderTest and an active log aimed at log.txt inside it.
class LogTest : public muralo::test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        file = dir / "log.txt";
        log.SetLogFileName(file.string());
        log.SetActive(true);
        // Fixed date and time strings make the prefixes predictable, and TickCount reads the tick
        // member, so a test can move time just by assigning to tick.
        LogClock clock;
        clock.ShortDate = [] { return std::string("16.12.2026"); };
        clock.LongTime = [] { return std::string("12:34:56"); };
        clock.TickCount = [this] { return tick; };
        log.SetClock(clock);
    }

    fs::path file;
    TOrvaneLog log;
    // Read through the clock lambda on every call, so a change takes effect at the next entry.
    std::uint32_t tick = 1000;
};

// A default-constructed log is inactive. These defaults are the values the other tests rely on
// when they leave a setter alone.
TEST_F(LogTest, NewInstanceDefaults) {
    TOrvaneLog fresh;
    EXPECT_EQ(fresh.LogCaption(), "Orvane Log v1.0b");
    EXPECT_FALSE(fresh.Active());
    EXPECT_FALSE(fresh.InsertDate());
    EXPECT_TRUE(fresh.InsertTime());
    EXPECT_EQ(fresh.MaxSize(), 1);
    EXPECT_EQ(fresh.LogDetail(), 0);
    EXPECT_EQ(fresh.OnMaxSizeAction(), msaShiftLog);
    EXPECT_EQ(fresh.ShiftStringsCount(), 100);
    EXPECT_EQ(fresh.FilePrefixDigitsCount(), 4);
}

// Zero and six are rejected by the setters, so the earlier values stay; five digits is accepted.
TEST_F(LogTest, SettersIgnoreOutOfRangeValues) {
    log.SetMaxSize(0);
    log.SetShiftStringsCount(0);
    log.SetFilePrefixDigitsCount(0);
    log.SetFilePrefixDigitsCount(6);
    EXPECT_EQ(log.MaxSize(), 1);
    EXPECT_EQ(log.ShiftStringsCount(), 100);
    EXPECT_EQ(log.FilePrefixDigitsCount(), 4);
    log.SetFilePrefixDigitsCount(5);
    EXPECT_EQ(log.FilePrefixDigitsCount(), 5);
    // An empty caption is not skipped: the expected file starts with a single space as its caption
    // line.
    log.SetLogCaption("");
    log.WriteLog(0, "x");
    EXPECT_EQ(ReadText(file), " \r\n\r\n12:34:56 x\r\n");
}

// Text is written as given, so an embedded CR LF splits one entry over two lines, and only the end
// of the entry gets an added CR LF.
TEST_F(LogTest, NewFileStartsWithCaptionAndEntriesEndInCrLf) {
    log.SetLogCaption("Muralo log");
    log.WriteLog(0, "pExitClick->");
    log.WriteLog(0, "two\r\nlines");
    EXPECT_EQ(ReadText(file), "Muralo log\r\n\r\n12:34:56 pExitClick->\r\n12:34:56 two\r\nlines\r\n");
}

// An entry is written when its level is at most LogDetail, so level 3 passes with detail 3 and
// level 4 does not.
TEST_F(LogTest, LevelActiveAndFileNameGate) {
    log.SetLogDetail(3);
    log.WriteLog(3, "equal");
    log.WriteLog(4, "higher");
    log.SetActive(false);
    log.WriteLog(0, "inactive");
    EXPECT_EQ(ReadText(file), "Orvane Log v1.0b\r\n\r\n12:34:56 equal\r\n");

    // Neither an inactive log nor an empty file name even checks the size.
    bool asked = false;
    // The 2000-byte file is over the 1024 bytes of MaxSize 1, so any size check would call the
    // handler. The handler staying uncalled shows that both gates come before the check.
    log.SetMaxSize(1);
    WriteText(file, std::string(2000, 'x'));
    log.SetOnMaxSize([&](TOrvaneLog&, bool&) { asked = true; });
    log.WriteLog(0, "inactive");
    log.SetActive(true);
    log.SetLogFileName("");
    log.WriteLog(0, "nameless");
    EXPECT_FALSE(asked);
}

// The time comes before the date when both are on, and %notime% drops the time prefix wherever the
// marker stands. %ver% expands to nothing here because no exec file name is set.
TEST_F(LogTest, PrefixesAndPlaceholders) {
    struct Case {
        bool date, time;
        std::string message, expected;
    } cases[] = {
        {false, true, "a", "12:34:56 a"},
        {true, true, "a", "12:34:56 16.12.2026 a"},
        {true, false, "a", "16.12.2026 a"},
        {false, true, "%notime%a%notime%", "a"},
        {true, true, "%notime%a", "16.12.2026 a"},
        {false, false, "%date% %time% [%ver%]", "16.12.2026 12:34:56 []"},
        {false, false, "%tick%", "1000"},
        {false, false, "%stop%", "1000"}, // before any start: the tick count itself
        {false, false, "%start%%stop%", "0"},
    };
    for (const Case& c : cases) {
        // Each case starts a new file, so each one expects its own caption.
        fs::remove(file);
        log.SetInsertDate(c.date);
        log.SetInsertTime(c.time);
        log.WriteLog(0, c.message);
        EXPECT_EQ(ReadText(file), "Orvane Log v1.0b\r\n\r\n" + c.expected + "\r\n") << c.message;
    }
}

// Ticks are unsigned 32-bit: 0x10 - 0xFFFFFFF0 wraps to 0x20, which is 32, rather than going
// negative.
TEST_F(LogTest, StopMeasuresFromStartWithUnsignedWrap) {
    log.SetInsertTime(false);
    tick = 0xFFFFFFF0u;
    log.WriteLog(0, "%start%begin");
    tick = 0x10;
    log.WriteLog(0, "%stop%");
    EXPECT_EQ(ReadText(file), "Orvane Log v1.0b\r\n\r\nbegin\r\n32\r\n");
}

// MaxSize 1 means 1024 bytes. A file of exactly 1024 bytes is not over the limit, so the entry is
// appended and the file reaches 1030 bytes. Only the next write sees the file over the limit and
// deletes it.
TEST_F(LogTest, SizeLimitIsStrictlyGreaterThan) {
    log.SetInsertTime(false);
    log.SetOnMaxSizeAction(msaDeleteLog);
    WriteText(file, std::string(1024, 'x'));
    log.WriteLog(0, "kept");
    EXPECT_EQ(ReadText(file), std::string(1024, 'x') + "kept\r\n");
    log.WriteLog(0, "fresh");
    EXPECT_EQ(ReadText(file), "Orvane Log v1.0b\r\n\r\nfresh\r\n");
}

// 200 lines of 8 to 9 bytes are well over 1024, so this write triggers a shift of at least 2
// lines.
TEST_F(LogTest, ShiftRemovesLinesAfterTheHeaderDownToHalfTheLimit) {
    log.SetInsertTime(false);
    log.SetShiftStringsCount(2);
    std::string body = "cap\r\n\r\n";
    for (int i = 0; i < 200; ++i)
        body += "line" + std::to_string(i) + "\n"; // foreign line ends are read too
    WriteText(file, body);
    log.WriteLog(0, "new");
    const std::string out = ReadText(file);
    // Lines of 9 bytes with CR LF: the newest 55 fit into 512 bytes beside the header and the entry.
    std::string expected = "cap\r\n\r\n";
    for (int i = 145; i < 200; ++i)
        expected += "line" + std::to_string(i) + "\r\n";
    EXPECT_EQ(out, expected + "new\r\n");
    EXPECT_LE(out.size(), 512u);
}

TEST_F(LogTest, ShiftOfTheLogsOwnCrLfLines) {
    log.SetInsertTime(false);
    struct {
        std::size_t caption; // bytes of the first line
        std::size_t line;    // bytes of each body line, CR LF included
        int bodyLines, shift;
        int firstKept; // of the body lines, numbered from 0
    } cases[] = {
        {3, 200, 6, 1, 4},    // down to half the limit: two lines of 200 fit beside the header
        {3, 200, 6, 5, 5},    // at least ShiftStringsCount lines go
        {1100, 9, 10, 3, 10}, // a caption over the limit: every body line goes, the caption stays
        {1100, 9, 1, 3, 1},   {1100, 9, 0, 3, 0},
    };
    for (const auto& c : cases) {
        log.SetShiftStringsCount(c.shift);
        const std::string header = std::string(c.caption, 'c') + "\r\n\r\n";
        auto line = [&c](int i) {
            const std::string number = "line" + std::to_string(i);
            // The dots pad every line to exactly c.line bytes, so the case table's sizes hold
            // whatever the digits of i.
            return number + std::string(c.line - 2 - number.size(), '.') + "\r\n";
        };
        std::string text = header;
        for (int i = 0; i < c.bodyLines; ++i)
            text += line(i);
        WriteText(file, text);
        log.WriteLog(0, "e");
        std::string expected = header;
        for (int i = c.firstKept; i < c.bodyLines; ++i)
            expected += line(i);
        EXPECT_EQ(ReadText(file), expected + "e\r\n") << c.caption << " " << c.bodyLines << " " << c.shift;
    }
}

// A log at its limit is rewritten once per half a limit of entries, not at every entry; each rewrite keeps
// the header and the newest whole lines.
TEST_F(LogTest, AFullLogIsRewrittenOncePerHalfALimitOfEntries) {
    log.SetInsertTime(false);
    log.SetLogCaption("Muralo log");
    // The limit is 100 × 1024 = 102400 bytes, and each entry is about 95 to 98 bytes with CR LF.
    log.SetMaxSize(100);
    log.SetShiftStringsCount(10);
    const std::string header = "Muralo log\r\n\r\n";
    auto entry = [](int i) { return "line" + std::to_string(i) + std::string(90, '.'); };
    int rewrites = 0;
    // A rewrite is detected by a change of inode, which the test takes to mean the log was
    // replaced by a new file rather than edited in place.
    ino_t inode = 0;
    const int entries = 5000; // about 500 KB: five times the limit
    for (int i = 0; i < entries; ++i) {
        log.WriteLog(0, entry(i));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        ASSERT_LE(st.st_size, 100 * 1024 + 200);
        // After a rewrite the file must sit just under half the limit: no more than 51200 bytes,
        // and less than 200 bytes below that.
        if (inode != 0 && st.st_ino != inode) {
            ++rewrites;
            EXPECT_LE(st.st_size, 50 * 1024) << "entry " << i;
            EXPECT_GT(st.st_size, 50 * 1024 - 200) << "entry " << i;
        }
        inode = st.st_ino;
    }
    // About 500 KB of entries: the first rewrite comes near 100 KB, then one more for each further
    // 50 KB or so, which gives roughly nine rewrites.
    EXPECT_GE(rewrites, 5);
    EXPECT_LE(rewrites, 10);
    // Whole lines in their order, the newest last.
    const std::string out = ReadText(file);
    ASSERT_EQ(out.substr(0, header.size()), header);
    std::istringstream body(out.substr(header.size()));
    std::string line;
    int expected = -1;
    while (std::getline(body, line)) {
        const int number = std::stoi(line.substr(4));
        if (expected >= 0) {
            EXPECT_EQ(number, expected);
        }
        EXPECT_EQ(line, entry(number) + "\r") << line;
        expected = number + 1;
    }
    EXPECT_EQ(expected, entries);
}

// A 1100-byte caption alone is over the 1024-byte limit, yet the shift keeps it and simply appends
// the entry.
TEST_F(LogTest, ShiftOfHeaderOnlyFileKeepsIt) {
    log.SetInsertTime(false);
    log.SetMaxSize(1);
    std::string caption(1100, 'c');
    WriteText(file, caption + "\r\n\r\n");
    log.WriteLog(0, "e");
    EXPECT_EQ(ReadText(file), caption + "\r\n\r\ne\r\n");
}

// Setting handled to true stops the delete action: the oversized content stays and the entry is
// appended to it.
TEST_F(LogTest, HandledOversizeSkipsTheAction) {
    log.SetInsertTime(false);
    log.SetOnMaxSizeAction(msaDeleteLog);
    WriteText(file, std::string(1025, 'x'));
    int calls = 0;
    log.SetOnMaxSize([&](TOrvaneLog& sender, bool& handled) {
        EXPECT_EQ(&sender, &log);
        EXPECT_FALSE(handled);
        handled = true;
        ++calls;
    });
    log.WriteLog(0, "e");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadText(file), std::string(1025, 'x') + "e\r\n");
}

// The entry goes to a fresh numbered file, which becomes LogFileName, while the old file keeps its
// content unchanged.
TEST_F(LogTest, StartNewLogMovesToNumberedFile) {
    log.SetInsertTime(false);
    log.SetOnMaxSizeAction(msaStartNewLog);
    WriteText(file, std::string(1025, 'x'));
    log.WriteLog(0, "e");
    EXPECT_EQ(log.LogFileName(), (dir / "0000_log.txt").string());
    EXPECT_EQ(ReadText(dir / "0000_log.txt"), "Orvane Log v1.0b\r\n\r\ne\r\n");
    EXPECT_EQ(ReadText(file), std::string(1025, 'x'));
}

// A name with no prefix gets 0000_. A numbered name is counted up, and a number whose file already
// exists is skipped.
TEST_F(LogTest, GetNextFileName) {
    const std::string d = dir.string() + "/";
    EXPECT_EQ(log.GetNextFileName(d + "log.txt"), d + "0000_log.txt");
    EXPECT_EQ(log.GetNextFileName(d + "0007_log.txt"), d + "0008_log.txt");
    WriteText(dir / "0008_log.txt", "");
    EXPECT_EQ(log.GetNextFileName(d + "0007_log.txt"), d + "0009_log.txt");
    log.SetFilePrefixDigitsCount(2);
    EXPECT_EQ(log.GetNextFileName(d + "log.txt"), d + "00_log.txt");
    EXPECT_EQ(log.GetNextFileName(d + "00_log.txt"), d + "00_00_log.txt");
    // Every one-digit number taken: the search ends instead of going round for ever.
    log.SetFilePrefixDigitsCount(1);
    for (int i = 0; i < 10; ++i)
        WriteText(dir / (std::to_string(i) + "_a.txt"), "");
    // With one digit and all ten names taken, the call must still return, and with a non-empty
    // name.
    EXPECT_FALSE(log.GetNextFileName(d + "a.txt").empty());
}

TEST_F(LogTest, FormatPrefix) {
    EXPECT_EQ(TOrvaneLog::FormatPrefix(7, 4), "0007");
    // A number too wide for the digit count comes out as its lowest digits: 10000 with 4 digits
    // gives 0000.
    EXPECT_EQ(TOrvaneLog::FormatPrefix(10000, 4), "0000");
    EXPECT_EQ(TOrvaneLog::FormatPrefix(12345, 5), "12345");
}

TEST_F(LogTest, FileErrorsFollowRaiseFileError) {
    // The missing directory makes the file impossible to open. By default the entry is dropped
    // silently; with RaiseFileError the failure comes out as std::runtime_error.
    log.SetLogFileName((dir / "missing" / "log.txt").string());
    EXPECT_NO_THROW(log.WriteLog(0, "lost"));
    log.SetRaiseFileError(true);
    EXPECT_THROW(log.WriteLog(0, "lost"), std::runtime_error);
}

// Runs fn in a child process and gives its wait status; an escaping exception ends the child with SIGABRT.
template <class Fn> int InChild(Fn fn) {
    // _exit ends the child without running the parent's exit handlers or the rest of the test run
    // a second time.
    const pid_t child = ::fork();
    if (child == 0) {
        fn();
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

// Ways to make the shifted copy of the log impossible that hold for root too.
struct BreakCase {
    const char* name;
    void (*breakIt)();
};

void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case gets the LogTest fixture, with the case's way of breaking the shifted copy as its
// parameter.
class BrokenShift : public LogTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BrokenShift, DropsTheEntryAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers test memory through a pipe of their own; without a free descriptor they
    // report every object as invalid.
    if (std::string(GetParam().name) == "NoFileDescriptorLeft")
        GTEST_SKIP() << "the sanitizers need free file descriptors themselves";
#endif
    log.SetInsertTime(false);
    log.SetMaxSize(100);
    std::string old = "cap\r\n\r\n";
    // Just over 110 KB against a 100 KB limit, so the first write must shift the file.
    while (old.size() < 110 * 1024)
        old += std::string(100, 'x') + "\r\n";
    WriteText(file, old);
    const auto breakIt = GetParam().breakIt;
    // The limits are set only inside the child, so the parent can still read the file afterwards.
    const int status = InChild([this, breakIt] {
        breakIt();
        log.WriteLog(0, "lost");
        log.WriteLog(0, "lost too");
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the log ended the program, status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A failed shift must leave the old log byte for byte as it was, and neither entry may reach
    // it.
    EXPECT_TRUE(ReadText(file) == old);
    EXPECT_EQ(muralo::test::Names(dir), std::vector<std::string>{"log.txt"}); // no temporary left

    // The same failure, now raised: the child exits with 7 only if WriteLog throws
    // std::runtime_error.
    log.SetRaiseFileError(true);
    const int raised = InChild([this, breakIt] {
        breakIt();
        try {
            log.WriteLog(0, "lost");
        } catch (const std::runtime_error&) {
            ::_exit(7);
        }
    });
    EXPECT_TRUE(WIFEXITED(raised) && WEXITSTATUS(raised) == 7) << raised;
}

INSTANTIATE_TEST_SUITE_P(Log, BrokenShift,
                         ::testing::Values(
                             // A file size limit stands for a full disk or a quota: no byte of the shifted copy fits.
                             BreakCase{"FullDisk",
                                       [] {
                                           ::signal(SIGXFSZ, SIG_IGN);
                                           // 4096 bytes is far below the roughly 55 KB that the
                                           // shifted copy would need. Ignoring SIGXFSZ turns an
                                           // oversized write into an error return instead of a
                                           // killed process.
                                           const rlimit limit{4096, 4096};
                                           ::setrlimit(RLIMIT_FSIZE, &limit);
                                       }},
                             // Every file descriptor in use: the log cannot even be opened to be shifted.
                             BreakCase{"NoFileDescriptorLeft",
                                       [] {
                                           const rlimit limit{64, 64};
                                           ::setrlimit(RLIMIT_NOFILE, &limit);
                                           // dup returns the lowest free descriptor until all 64
                                           // are taken, after which it fails and the loop ends.
                                           while (::dup(0) >= 0) {
                                           }
                                       }}),
                         [](const ::testing::TestParamInfo<BreakCase>& param) {
                             return std::string(param.param.name);
                         });

// Four processes share one file with the default 1024-byte limit, so shifts and appends from
// different processes interleave.
TEST_F(LogTest, ConcurrentShiftsNeverFail) {
    // Every process raises its errors: a clash of temporary names would end one with status 1.
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            TOrvaneLog own;
            own.SetLogFileName(file.string());
            own.SetActive(true);
            own.SetRaiseFileError(true);
            own.SetShiftStringsCount(5);
            try {
                for (int i = 0; i < 300; ++i)
                    own.WriteLog(0, "process " + std::to_string(p) + " entry " + std::to_string(i));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Shifting keeps the file within about twice the limit even with four writers.
    EXPECT_LE(fs::file_size(file), 2048u);
    // One entry in the folder means no temporary file was left behind by any process.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

struct HugeLogCase {
    const char* name;
    std::string lineEnd;
};

void PrintTo(const HugeLogCase& c, std::ostream* out) {
    *out << c.name;
}

class HugeLog : public LogTest, public ::testing::WithParamInterface<HugeLogCase> {};

// Old line ends of CR LF, LF alone or CR alone are all read as lines, and every kept line is
// rewritten with CR LF, the header included.
TEST_P(HugeLog, IsCutToItsLimitAtOnce) {
    const std::string& end = GetParam().lineEnd;
    log.SetInsertTime(false);
    log.SetMaxSize(100);
    std::string text = "cap" + end + end;
    int lines = 0;
    // About 10 MB, a hundred times the limit, which one write must cut down in a single step.
    while (text.size() < 10 * 1000 * 1000)
        text += "old entry number " + std::to_string(lines++) + end;
    WriteText(file, text);
    log.WriteLog(0, "new");

    const std::string out = ReadText(file);
    EXPECT_LE(out.size(), 100u * 1024);
    // Between 90 and 100 KB must remain: the newest lines that fit, not a small remainder.
    EXPECT_GT(out.size(), 90u * 1024); // the newest lines that fit, not a handful
    ASSERT_EQ(out.substr(0, 7), "cap\r\n\r\n");
    const std::string last = "old entry number " + std::to_string(lines - 1) + "\r\nnew\r\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    // Whole lines only, in their order, newest kept.
    std::istringstream body(out.substr(7));
    std::string line;
    int expected = -1;
    // The line "new\r" ends the old lines. The numbers before it must run without gaps up to the
    // last old line.
    while (std::getline(body, line) && line != "new\r") {
        const int number = std::stoi(line.substr(std::string("old entry number ").size()));
        if (expected >= 0) {
            EXPECT_EQ(number, expected);
        }
        EXPECT_EQ(line, "old entry number " + std::to_string(number) + "\r");
        expected = number + 1;
    }
    EXPECT_EQ(expected, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Log, HugeLog, ::testing::Values(HugeLogCase{"CrLf", "\r\n"}, HugeLogCase{"Lf", "\n"}, HugeLogCase{"Cr", "\r"}),
    [](const ::testing::TestParamInfo<HugeLogCase>& param) { return std::string(param.param.name); });

// Six threads with 200 entries each, 1200 in all. The 1000 KB limit is far above their total, so
// no line is shifted out.
TEST_F(LogTest, TraceFromManyThreads) {
    log.SetInsertTime(false);
    log.SetMaxSize(1000);
    SetTraceLog(&log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Trace("%start%thread " + std::to_string(t) + " entry " + std::to_string(i) + " %stop%");
        });
    for (std::thread& thread : threads)
        thread.join();
    // Trace after the log is cleared must not reach the file; the check that every body line
    // starts with "thread " would fail otherwise.
    SetTraceLog(nullptr);
    Trace("after the log is gone");

    std::istringstream in(ReadText(file));
    std::string line;
    std::set<std::string> seen;
    // These two reads skip the caption and the blank line.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        ASSERT_EQ(line.substr(0, 7), "thread ") << line;
        // The key drops the word "entry" but keeps the thread, the entry number and the elapsed
        // value. The 1200 distinct keys demand that every thread's entries all got written.
        seen.insert(line.substr(0, line.find(" entry ", 7) + 1) + line.substr(line.find(" entry ") + 7));
    }
    EXPECT_EQ(seen.size(), 1200u);
}

TEST_F(LogTest, VersionOfOwnFileOnly) {
    // Only the test's own executable carries the FileVersion value; /bin/sh and a missing file
    // both give an empty string.
    EXPECT_EQ(ReadVersionInfo("/proc/self/exe", "FileVersion"), kFileVersion);
    EXPECT_EQ(std::string(kFileVersion), "3.0.0.873");
    EXPECT_EQ(ReadVersionInfo("/bin/sh", "FileVersion"), "");
    EXPECT_EQ(ReadVersionInfo((dir / "none").string(), "FileVersion"), "");

    // VersionText reads from ExecFileName, so a missing file gives an empty text, and %ver%
    // expands to the own version once the executable is set.
    log.SetExecFileName((dir / "none").string());
    EXPECT_EQ(log.VersionText(), "");
    log.SetExecFileName("/proc/self/exe");
    log.SetInsertTime(false);
    log.WriteLog(0, "[%ver%]");
    EXPECT_EQ(ReadText(file), "Orvane Log v1.0b\r\n\r\n[3.0.0.873]\r\n");
}

} // namespace
