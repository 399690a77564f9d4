/*
 * Checks that RemoveStaleTemporaries deletes only regular files whose names follow a writer's
 * temporary naming for the given base names and that are old enough, measured from a now value the
 * caller passes in. Each test writes files into the fixture folder and backdates them with SetAge
 * against the fixed kNow. It then runs the cleanup and compares the surviving files and the
 * returned count. The last test forks a child that leaks an AtomicFile in the middle of a write,
 * so the file that gets cleaned up is one the writer really produced.
 */
#include "base/AtomicFile.h"
#include "tests/base/BaseTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace muralo::test {
namespace {

using namespace std::chrono_literals;
using StaleTemporariesTest = FolderTest;

// A fixed instant, given to the cleanup as now, so that ages do not depend on the wall clock or on
// how long the test runs.
const std::chrono::system_clock::time_point kNow = std::chrono::system_clock::from_time_t(1'800'000'000);

void SetAge(const fs::path& p, std::chrono::seconds age) {
    // Access and modification times are both set to kNow minus age; AT_SYMLINK_NOFOLLOW stamps a
    // symlink itself rather than its target, which the link case below needs.
    const std::time_t when = std::chrono::system_clock::to_time_t(kNow - age);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// From this table, the random suffix must be exactly six letters or digits, with no hyphen. The
// older forms are tmp-digits-digits or a bare .tmp. A 10 s file is kept and a 61 s one is removed.
TEST_F(StaleTemporariesTest, RemovesOnlyOurOwnOldTemporaries) {
    struct {
        const char* name;
        std::chrono::seconds age;
        bool removed;
    } files[] = {
        {".Wallpaper.bmp.a1B2c3", 3600s, true}, // this writer's naming
        {".muralo.ini.XyZ123", 61s, true},
        {"picturelist.lst.tmp-4242-17", 86400s, true}, // the older naming
        {"log.txt.tmp", 120s, true},
        {".Wallpaper.bmp.Zz99zz", 10s, false}, // a writer busy right now
        {".muralo.ini.Qq11qq", 0s, false},
        {"Wallpaper.bmp", 3600s, false}, // the files themselves
        {"muralo.ini", 3600s, false},
        {"wallpaper-1.jpg", 3600s, false}, // other people's files
        {".foo.XXXXXX", 3600s, false},
        {".foo.a1B2c3", 3600s, false},
        {".muralo.ini.a1B2c", 3600s, false}, // not quite our pattern
        {".muralo.ini.a1B2c3d", 3600s, false},
        {".muralo.ini.a1-2c3", 3600s, false},
        {"picturelist.lst.tmp-12-x", 3600s, false},
        {"picturelist.lst.tmp-", 3600s, false},
        {"log.txt.tmp2", 3600s, false},
    };
    for (const auto& f : files) {
        WriteText(dir / f.name, "x");
        SetAge(dir / f.name, f.age);
    }
    // Not regular files: left alone whatever their names.
    fs::create_directory(dir / ".muralo.ini.Dir123");
    SetAge(dir / ".muralo.ini.Dir123", 3600s);
    fs::create_symlink("Wallpaper.bmp", dir / ".Wallpaper.bmp.Link12");
    SetAge(dir / ".Wallpaper.bmp.Link12", 3600s);

    // Only these four base names count as ours, so .foo.a1B2c3 keeps its place despite having the
    // right shape.
    const std::size_t removed =
        RemoveStaleTemporaries(dir.string(), {"Wallpaper.bmp", "muralo.ini", "picturelist.lst", "log.txt"}, kNow);

    std::size_t expectedRemoved = 0;
    for (const auto& f : files) {
        // symlink_status checks the entry itself without following a link.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / f.name)), !f.removed) << f.name;
        expectedRemoved += f.removed;
    }
    EXPECT_EQ(removed, expectedRemoved);
    EXPECT_TRUE(fs::is_directory(dir / ".muralo.ini.Dir123"));
    EXPECT_TRUE(fs::is_symlink(dir / ".Wallpaper.bmp.Link12"));
}

TEST_F(StaleTemporariesTest, AgeIsMeasuredFromNowGiven) {
    WriteText(dir / ".muralo.ini.abcdef", "x");
    SetAge(dir / ".muralo.ini.abcdef", 30s);
    EXPECT_EQ(RemoveStaleTemporaries(dir.string(), {"muralo.ini"}, kNow), 0u);
    // With a 20 s minimum age, the same 30 s old file now qualifies, while the default left it
    // alone.
    EXPECT_EQ(RemoveStaleTemporaries(dir.string(), {"muralo.ini"}, kNow, 20s), 1u);
    // A folder that does not exist yields a count of 0, not an error.
    EXPECT_EQ(RemoveStaleTemporaries((dir / "missing").string(), {"muralo.ini"}, kNow), 0u);
}

TEST_F(StaleTemporariesTest, AKilledWritersTemporaryIsFoundByItsName) {
    // What the writer leaves when it never reaches Commit or its destructor.
    const pid_t child = ::fork();
    if (child == 0) {
        // The object is created with new and never deleted, and _exit skips destructors and atexit
        // handlers, so the temporary is left exactly as a killed writer leaves it.
        AtomicFile* leaked = new AtomicFile((dir / "muralo.ini").string());
        leaked->Write("half");
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // Only the temporary is there, because muralo.ini itself was never committed.
    ASSERT_EQ(Names(dir).size(), 1u);
    const fs::path left = dir / Names(dir)[0];
    SetAge(left, 3600s);
    EXPECT_EQ(RemoveStaleTemporaries(dir.string(), {"muralo.ini"}, kNow), 1u);
    EXPECT_TRUE(Names(dir).empty());
}

} // namespace
} // namespace muralo::test
