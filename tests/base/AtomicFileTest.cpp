/*
 * Tests the atomic file writer (WriteFileAtomically, AtomicFile with Commit) and ReadWholeFile
 * against a real folder from the FolderTest fixture. Each test works inside `dir`, and Names lists
 * what is left there, so a temporary file left behind shows up as an extra name. The cases cover
 * file modes under several umasks, writing through symbolic links, extended attributes and the
 * set-group bit, failures that must leave the old file, concurrent writers, and reading special
 * files.
 */
#include "base/AtomicFile.h"

#include "base/Error.h"
#include "tests/base/BaseTestSupport.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>

namespace muralo::test {
namespace {

using AtomicFileTest = FolderTest;

// Returns the permission bits plus the set-user, set-group and sticky bits (07777). A failing stat
// is reported as a test failure but still returns, with `st` zeroed, so the mode reads as 0.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

struct ModeCase {
    const char* name;
    // Any other value is the mode the file is given with chmod before the write.
    int existing; // -1: no file yet
    mode_t umask;
    mode_t expected;
};

// GoogleTest prints a parameter with this in failure messages; only the case name is printed.
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

class ModeTable : public AtomicFileTest, public ::testing::WithParamInterface<ModeCase> {};

// For a new file the expected mode is 0666 with the umask's bits removed: umask 077 gives 0666 &
// ~077 = 0600. An existing file keeps its mode whatever the umask, except for the cases noted in
// the table.
TEST_P(ModeTable, NewFilesFollowTheUmaskAndOldOnesKeepTheirMode) {
    const ModeCase& c = GetParam();
    const fs::path file = dir / "f.txt";
    if (c.existing >= 0) {
        WriteText(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode_t(c.existing)), 0);
    }
    // The umask is process-wide, so it is set only around the write and restored before anything
    // else runs.
    const mode_t old = ::umask(c.umask);
    WriteFileAtomically(file.string(), "new");
    ::umask(old);
    EXPECT_EQ(ModeOf(file), c.expected);
    EXPECT_EQ(ReadText(file), "new");
}

// The last argument names each instance after its case, so a failure reads as, for example,
// ModeTable.NewFilesFollowTheUmaskAndOldOnesKeepTheirMode/Kept0640.
INSTANTIATE_TEST_SUITE_P(Base, ModeTable,
                         ::testing::Values(ModeCase{"NewUmask022", -1, 022, 0644},
                                           ModeCase{"NewUmask077", -1, 077, 0600},
                                           ModeCase{"NewUmask002", -1, 002, 0664},
                                           ModeCase{"Kept0640", 0640, 022, 0640}, ModeCase{"Kept0600", 0600, 077, 0600},
                                           // a read-only mark is cleared: the program was told to replace the file
                                           ModeCase{"ReadOnly0444", 0444, 022, 0644},
                                           // no read for the owner: left as the user set it, never 0200
                                           ModeCase{"Mode0", 0, 022, 0}, ModeCase{"WriteOnly0200", 0200, 022, 0200}),
                         [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

// Writing through a chain of links (one of them relative) must replace the final target and leave
// both links as links. A dangling link makes its target come into being, and a link to itself ends
// in FileError.
TEST_F(AtomicFileTest, LinksAreWrittenThrough) {
    fs::create_directories(dir / "real");
    WriteText(dir / "real" / "a.txt", "old");
    ASSERT_EQ(::chmod((dir / "real" / "a.txt").c_str(), 0600), 0);
    fs::create_symlink(fs::path("real") / "a.txt", dir / "direct"); // relative
    fs::create_symlink(dir / "direct", dir / "chained");            // a link to a link
    fs::create_symlink(fs::path("real") / "later.txt", dir / "dangling");

    WriteFileAtomically((dir / "chained").string(), "one");
    EXPECT_TRUE(fs::is_symlink(dir / "chained"));
    EXPECT_TRUE(fs::is_symlink(dir / "direct"));
    EXPECT_EQ(ReadText(dir / "real" / "a.txt"), "one");
    EXPECT_EQ(ModeOf(dir / "real" / "a.txt"), 0600u);

    WriteFileAtomically((dir / "dangling").string(), "two");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(ReadText(dir / "real" / "later.txt"), "two");
    EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"a.txt", "later.txt"})); // no temporaries

    fs::create_symlink("loop", dir / "loop");
    EXPECT_THROW(WriteFileAtomically((dir / "loop").string(), "x"), FileError);
}

// What the file carries besides its bytes goes to the new one: its extended attributes and its set-group bit
// (a folder shared by a group, say).
TEST_F(AtomicFileTest, ExtendedAttributesAndTheSetGroupBitStay) {
    const fs::path file = dir / "p.png";
    WriteText(file, "old");
    const std::string value = "holiday, 2019";
    // A file system without user attributes cannot test this; the test is skipped instead of
    // failed.
    if (::setxattr(file.c_str(), "user.xdg.comment", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    ASSERT_EQ(::chmod(file.c_str(), 02640), 0) << std::strerror(errno);
    ASSERT_EQ(ModeOf(file), 02640u); // allowed: the group is ours

    WriteFileAtomically(file.string(), "new");
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(ModeOf(file), 02640u);
    std::string got(64, '\0');
    const ssize_t size = ::getxattr(file.c_str(), "user.xdg.comment", got.data(), got.size());
    ASSERT_GE(size, 0) << std::strerror(errno);
    got.resize(std::size_t(size));
    EXPECT_EQ(got, value);
}

// Every failure below must leave whatever had the name untouched and leave no temporary file; the
// last check lists the folder to prove it.
TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoTemporary) {
    // Nowhere to make the temporary file.
    EXPECT_THROW(WriteFileAtomically((dir / "none" / "a.txt").string(), "x"), FileError);

    // The rename fails: a folder has the name.
    fs::create_directory(dir / "taken");
    try {
        WriteFileAtomically((dir / "taken").string(), "x");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("taken"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken"));

    // A write fails half way (a file size limit, which holds for root too).
    WriteText(dir / "keep.txt", "old content");
    // The file size limit is set in a forked child so it never binds the test process. SIGXFSZ is
    // ignored so the write fails with an error instead of killing the child, and exit code 7 tells
    // the parent that FileError was thrown.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileAtomically((dir / "keep.txt").string(), std::string(4096, 'n'));
        } catch (const FileError&) {
            ::_exit(7);
        }
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    EXPECT_EQ(ReadText(dir / "keep.txt"), "old content");

    // A writer dropped without Commit.
    {
        // A writer destroyed without Commit must throw away what it wrote.
        AtomicFile file((dir / "keep.txt").string());
        file.Write("unfinished");
    }
    EXPECT_EQ(ReadText(dir / "keep.txt"), "old content");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"keep.txt", "taken"}));
}

// A hundred writers (4 threads x 25) are open on one target at the same time. Since nothing has
// been committed yet, the folder holding exactly a hundred names shows that each writer's
// temporary name is distinct.
TEST_F(AtomicFileTest, ConcurrentWritersEachGetTheirOwnTemporary) {
    const std::string target = (dir / "shared.txt").string();
    constexpr int kThreads = 4, kEach = 25;
    std::mutex lock;
    std::vector<std::unique_ptr<AtomicFile>> open;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto file = std::make_unique<AtomicFile>(target);
                file->Write("writer " + std::to_string(t) + "/" + std::to_string(i));
                std::lock_guard<std::mutex> guard(lock);
                open.push_back(std::move(file));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Names(dir).size(), std::size_t(kThreads * kEach)); // all open at once, all distinct

    threads.clear();
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread t commits indexes t, t+4, t+8 and so on, so every writer is committed exactly
            // once; odd indexes use Fast and even ones Durable.
            for (int i = t; i < kThreads * kEach; i += kThreads) {
                try {
                    open[std::size_t(i)]->Commit(i % 2 ? Durability::Fast : Durability::Durable);
                } catch (const FileError&) {
                    ++failures;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"shared.txt"}));
    // Which writer's text wins is not checked, only that the whole file is one writer's text: it
    // must start with "writer ".
    EXPECT_EQ(ReadText(dir / "shared.txt").rfind("writer ", 0), 0u);
}

TEST_F(AtomicFileTest, ReadWholeFile) {
    std::string text = "unchanged";
    // A missing file, or a missing folder on the way to it, gives false and leaves `text` as it
    // was.
    EXPECT_FALSE(ReadWholeFile((dir / "none").string(), text));
    EXPECT_FALSE(ReadWholeFile((dir / "none" / "deeper").string(), text));
    EXPECT_EQ(text, "unchanged");
    // An embedded NUL must survive the read, so the size is not taken from a C string.
    WriteText(dir / "a", std::string("a\0b", 3));
    ASSERT_TRUE(ReadWholeFile((dir / "a").string(), text));
    EXPECT_EQ(text, std::string("a\0b", 3));
    // A folder and an endless device throw FileError instead of returning false.
    EXPECT_THROW(ReadWholeFile(dir.string(), text), FileError);
    EXPECT_THROW(ReadWholeFile("/dev/zero", text), FileError);
    // A named pipe nobody writes to reads as empty instead of blocking.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(ReadWholeFile((dir / "pipe").string(), text));
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace muralo::test
