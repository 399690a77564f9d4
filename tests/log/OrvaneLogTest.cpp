#include "log/OrvaneLog.h"
#include "muralo/Version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace muralo;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("muralo-log-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "log.txt";
        log.SetLogFileName(file.string());
        log.SetActive(true);
        LogClock clock;
        clock.ShortDate = [] { return std::string("16.12.2026"); };
        clock.LongTime = [] { return std::string("12:34:56"); };
        clock.TickCount = [this] { return tick; };
        log.SetClock(clock);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir, file;
    TOrvaneLog log;
    std::uint32_t tick = 1000;
};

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
    log.SetLogCaption("");
    log.WriteLog(0, "x");
    EXPECT_EQ(ReadFile(file), " \r\n\r\n12:34:56 x\r\n");
}

TEST_F(LogTest, NewFileStartsWithCaptionAndEntriesEndInCrLf) {
    log.SetLogCaption("Muralo log");
    log.WriteLog(0, "pExitClick->");
    log.WriteLog(0, "two\r\nlines");
    EXPECT_EQ(ReadFile(file), "Muralo log\r\n\r\n12:34:56 pExitClick->\r\n12:34:56 two\r\nlines\r\n");
}

TEST_F(LogTest, LevelActiveAndFileNameGate) {
    log.SetLogDetail(3);
    log.WriteLog(3, "equal");
    log.WriteLog(4, "higher");
    log.SetActive(false);
    log.WriteLog(0, "inactive");
    EXPECT_EQ(ReadFile(file), "Orvane Log v1.0b\r\n\r\n12:34:56 equal\r\n");

    // Neither an inactive log nor an empty file name even checks the size.
    bool asked = false;
    log.SetMaxSize(1);
    WriteFile(file, std::string(2000, 'x'));
    log.SetOnMaxSize([&](TOrvaneLog&, bool&) { asked = true; });
    log.WriteLog(0, "inactive");
    log.SetActive(true);
    log.SetLogFileName("");
    log.WriteLog(0, "nameless");
    EXPECT_FALSE(asked);
}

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
        fs::remove(file);
        log.SetInsertDate(c.date);
        log.SetInsertTime(c.time);
        log.WriteLog(0, c.message);
        EXPECT_EQ(ReadFile(file), "Orvane Log v1.0b\r\n\r\n" + c.expected + "\r\n") << c.message;
    }
}

TEST_F(LogTest, StopMeasuresFromStartWithUnsignedWrap) {
    log.SetInsertTime(false);
    tick = 0xFFFFFFF0u;
    log.WriteLog(0, "%start%begin");
    tick = 0x10;
    log.WriteLog(0, "%stop%");
    EXPECT_EQ(ReadFile(file), "Orvane Log v1.0b\r\n\r\nbegin\r\n32\r\n");
}

TEST_F(LogTest, SizeLimitIsStrictlyGreaterThan) {
    log.SetInsertTime(false);
    log.SetOnMaxSizeAction(msaDeleteLog);
    WriteFile(file, std::string(1024, 'x'));
    log.WriteLog(0, "kept");
    EXPECT_EQ(ReadFile(file), std::string(1024, 'x') + "kept\r\n");
    log.WriteLog(0, "fresh");
    EXPECT_EQ(ReadFile(file), "Orvane Log v1.0b\r\n\r\nfresh\r\n");
}

TEST_F(LogTest, ShiftRemovesLinesAfterTheHeader) {
    log.SetInsertTime(false);
    log.SetShiftStringsCount(2);
    std::string body = "cap\r\n\r\n";
    for (int i = 0; i < 200; ++i)
        body += "line" + std::to_string(i) + "\n"; // foreign line ends are read too
    WriteFile(file, body);
    log.WriteLog(0, "new");
    std::string out = ReadFile(file);
    EXPECT_EQ(out.substr(0, 21), "cap\r\n\r\nline2\r\nline3\r\n");
    EXPECT_EQ(out.substr(out.size() - 14), "line199\r\nnew\r\n");
}

TEST_F(LogTest, ShiftOfTheLogsOwnCrLfLines) {
    log.SetInsertTime(false);
    log.SetShiftStringsCount(3);
    struct {
        int bodyLines;
        int firstKept; // of the body lines, numbered from 0
    } cases[] = {{10, 3}, {3, 3}, {2, 2}, {1, 1}};
    for (const auto& c : cases) {
        std::string pad(1100, 'p'); // the caption alone passes the size limit
        std::string text = pad + "\r\n\r\n";
        for (int i = 0; i < c.bodyLines; ++i)
            text += "b" + std::to_string(i) + "\r\n";
        WriteFile(file, text);
        log.WriteLog(0, "e");
        std::string expected = pad + "\r\n\r\n";
        for (int i = c.firstKept; i < c.bodyLines; ++i)
            expected += "b" + std::to_string(i) + "\r\n";
        EXPECT_EQ(ReadFile(file), expected + "e\r\n") << c.bodyLines;
    }
}

TEST_F(LogTest, ShiftOfHeaderOnlyFileKeepsIt) {
    log.SetInsertTime(false);
    log.SetMaxSize(1);
    std::string caption(1100, 'c');
    WriteFile(file, caption + "\r\n\r\n");
    log.WriteLog(0, "e");
    EXPECT_EQ(ReadFile(file), caption + "\r\n\r\ne\r\n");
}

TEST_F(LogTest, HandledOversizeSkipsTheAction) {
    log.SetInsertTime(false);
    log.SetOnMaxSizeAction(msaDeleteLog);
    WriteFile(file, std::string(1025, 'x'));
    int calls = 0;
    log.SetOnMaxSize([&](TOrvaneLog& sender, bool& handled) {
        EXPECT_EQ(&sender, &log);
        EXPECT_FALSE(handled);
        handled = true;
        ++calls;
    });
    log.WriteLog(0, "e");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile(file), std::string(1025, 'x') + "e\r\n");
}

TEST_F(LogTest, StartNewLogMovesToNumberedFile) {
    log.SetInsertTime(false);
    log.SetOnMaxSizeAction(msaStartNewLog);
    WriteFile(file, std::string(1025, 'x'));
    log.WriteLog(0, "e");
    EXPECT_EQ(log.LogFileName(), (dir / "0000_log.txt").string());
    EXPECT_EQ(ReadFile(dir / "0000_log.txt"), "Orvane Log v1.0b\r\n\r\ne\r\n");
    EXPECT_EQ(ReadFile(file), std::string(1025, 'x'));
}

TEST_F(LogTest, GetNextFileName) {
    const std::string d = dir.string() + "/";
    EXPECT_EQ(log.GetNextFileName(d + "log.txt"), d + "0000_log.txt");
    EXPECT_EQ(log.GetNextFileName(d + "0007_log.txt"), d + "0008_log.txt");
    WriteFile(dir / "0008_log.txt", "");
    EXPECT_EQ(log.GetNextFileName(d + "0007_log.txt"), d + "0009_log.txt");
    log.SetFilePrefixDigitsCount(2);
    EXPECT_EQ(log.GetNextFileName(d + "log.txt"), d + "00_log.txt");
    EXPECT_EQ(log.GetNextFileName(d + "00_log.txt"), d + "00_00_log.txt");
    // Every one-digit number taken: the search ends instead of going round for ever.
    log.SetFilePrefixDigitsCount(1);
    for (int i = 0; i < 10; ++i)
        WriteFile(dir / (std::to_string(i) + "_a.txt"), "");
    EXPECT_FALSE(log.GetNextFileName(d + "a.txt").empty());
}

TEST_F(LogTest, FormatPrefix) {
    EXPECT_EQ(TOrvaneLog::FormatPrefix(7, 4), "0007");
    EXPECT_EQ(TOrvaneLog::FormatPrefix(10000, 4), "0000");
    EXPECT_EQ(TOrvaneLog::FormatPrefix(12345, 5), "12345");
}

TEST_F(LogTest, FileErrorsFollowRaiseFileError) {
    log.SetLogFileName((dir / "missing" / "log.txt").string());
    EXPECT_NO_THROW(log.WriteLog(0, "lost"));
    log.SetRaiseFileError(true);
    EXPECT_THROW(log.WriteLog(0, "lost"), std::runtime_error);
}

TEST_F(LogTest, VersionOfOwnFileOnly) {
    EXPECT_EQ(ReadVersionInfo("/proc/self/exe", "FileVersion"), kFileVersion);
    EXPECT_EQ(std::string(kFileVersion), "3.0.0.873");
    EXPECT_EQ(ReadVersionInfo("/bin/sh", "FileVersion"), "");
    EXPECT_EQ(ReadVersionInfo((dir / "none").string(), "FileVersion"), "");

    log.SetExecFileName((dir / "none").string());
    EXPECT_EQ(log.VersionText(), "");
    log.SetExecFileName("/proc/self/exe");
    log.SetInsertTime(false);
    log.WriteLog(0, "[%ver%]");
    EXPECT_EQ(ReadFile(file), "Orvane Log v1.0b\r\n\r\n[3.0.0.873]\r\n");
}

} // namespace
