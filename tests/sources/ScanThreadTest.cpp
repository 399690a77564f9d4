#include "app/sources/ScanThread.h"

#include "SourcesTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace muralo;
using namespace muralo::test;

namespace {

QStringList L(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* s : items)
        list << QString::fromUtf8(s);
    return list;
}

struct PruneCase {
    const char* name;
    QStringList folders;
    QStringList expected;
};

class PruneTable : public ::testing::TestWithParam<PruneCase> {};

TEST_P(PruneTable, DropsFoldersInsideEarlierOnes) {
    TScanThread worker;
    worker.SetFolders(GetParam().folders);
    EXPECT_EQ(worker.Folders(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, PruneTable,
    ::testing::Values(PruneCase{"ChildAfterParent", L({"/x/Pics", "/x/Pics/Summer"}), L({"/x/Pics"})},
                      PruneCase{"ParentAfterChildStays", L({"/x/Pics/Summer", "/x/Pics"}),
                                L({"/x/Pics/Summer", "/x/Pics"})},
                      PruneCase{"SharedPrefixIsNotInside", L({"/x/Pics", "/x/Pics2"}), L({"/x/Pics", "/x/Pics2"})},
                      PruneCase{"TextInsideIsNotInside", L({"/a", "/b/a/c"}), L({"/a", "/b/a/c"})},
                      PruneCase{"LetterCaseCounts", L({"/x/PICS", "/x/pics/summer", "/x/pics"}),
                                L({"/x/PICS", "/x/pics/summer", "/x/pics"})},
                      PruneCase{"SameFolderTwice", L({"/x/Pics", "/x/Pics", "/x/Pics/"}), L({"/x/Pics"})},
                      PruneCase{"TrailingSeparator", L({"/x/Pics/", "/x/Pics/Summer"}), L({"/x/Pics/"})},
                      PruneCase{"RootHoldsEverything", L({"/", "/x", "/y/z"}), L({"/"})},
                      PruneCase{"OrderMatters", L({"/p/b", "/p", "/p/c", "/q"}), L({"/p/b", "/p", "/q"})},
                      PruneCase{"Empty", QStringList(), QStringList()}),
    [](const ::testing::TestParamInfo<PruneCase>& param) { return std::string(param.param.name); });

struct NameCase {
    const char* name;
    bool image;
};

class ImageNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageNameTable, OnlyJpgAndBmpAfterTheLastDot) {
    const std::string n = GetParam().name;
    EXPECT_EQ(sources::IsImageFileName(n.data(), n.size()), GetParam().image) << n;
}

INSTANTIATE_TEST_SUITE_P(Scan, ImageNameTable,
                         ::testing::Values(NameCase{"photo.jpg", true}, NameCase{"photo.JPG", true},
                                           NameCase{"a.Bmp", true}, NameCase{"x.tar.jpg", true},
                                           NameCase{"photo.jpeg", false}, NameCase{"a.jpg.txt", false},
                                           NameCase{"jpg", false}, NameCase{"a.jp", false}, NameCase{"a.png", false},
                                           NameCase{"a.jpgx", false}),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

class ScanTest : public TempDirTest {
protected:
    void Touch(const fs::path& relative) { WriteBytes(root / relative, ""); }

    std::vector<std::string> Run(const QStringList& folders, bool subfolders = true) {
        TScanThread worker;
        worker.IncludeSubfolders = subfolders;
        worker.SetFolders(folders);
        worker.Execute();
        EXPECT_TRUE(worker.Completed());
        return Strings(worker.Found());
    }

    static std::vector<std::string> Strings(const std::vector<QByteArray>& found) {
        std::vector<std::string> result;
        for (const QByteArray& p : found)
            result.push_back(p.toStdString());
        return result;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    std::string P(const std::string& relative) const { return (root / relative).string(); }
    QString QP(const std::string& relative) const { return Q(root / relative); }
};

TEST_F(ScanTest, FindsOnlyVisibleJpgAndBmpFiles) {
    for (const char* name : {"photo.JPG", "b.bmp", ".hidden.jpg", "photo.jpeg", "notes.txt", "c.Jpg",
                             ".dir/in-hidden.jpg", "sub/d.BMP", "sub/.e.jpg"})
        Touch(name);
    EXPECT_EQ(Sorted(Run({QP("")})), Sorted({P("photo.JPG"), P("b.bmp"), P("c.Jpg"), P("sub/d.BMP")}));
}

TEST_F(ScanTest, PathsJoinWithOneSeparator) {
    Touch("Pics/a.jpg");
    EXPECT_EQ(Run({QP("Pics")}), (std::vector<std::string>{P("Pics/a.jpg")}));
    EXPECT_EQ(Run({QP("Pics") + QLatin1Char('/')}), (std::vector<std::string>{P("Pics/a.jpg")}));
}

TEST_F(ScanTest, SubfoldersOnlyWhenAsked) {
    Touch("top.jpg");
    Touch("sub/deep.jpg");
    EXPECT_EQ(Run({QP("")}, false), (std::vector<std::string>{P("top.jpg")}));
}

TEST_F(ScanTest, SubfolderFilesComeWhereTheSubfolderIsMet) {
    // Depth first: everything of a subfolder sits together, right where the walk met it.
    Touch("x/1.jpg");
    Touch("x/sub/2.jpg");
    Touch("x/sub/3.jpg");
    Touch("x/4.jpg");
    const auto found = Run({QP("x")});
    ASSERT_EQ(found.size(), 4u);
    const auto first = std::find(found.begin(), found.end(), P("x/sub/2.jpg"));
    const auto second = std::find(found.begin(), found.end(), P("x/sub/3.jpg"));
    ASSERT_NE(first, found.end());
    ASSERT_NE(second, found.end());
    EXPECT_EQ(std::abs(static_cast<int>(first - second)), 1);
}

TEST_F(ScanTest, ParentFirstIsScannedOnce_ChildFirstTwice) {
    Touch("Pics/a.jpg");
    Touch("Pics/Summer/s1.jpg");
    Touch("Pics/Summer/s2.bmp");
    const auto once = Run({QP("Pics"), QP("Pics/Summer")});
    EXPECT_EQ(Sorted(once), Sorted({P("Pics/a.jpg"), P("Pics/Summer/s1.jpg"), P("Pics/Summer/s2.bmp")}));

    const auto twice = Run({QP("Pics/Summer"), QP("Pics")});
    EXPECT_EQ(Sorted(twice), Sorted({P("Pics/a.jpg"), P("Pics/Summer/s1.jpg"), P("Pics/Summer/s2.bmp"),
                                     P("Pics/Summer/s1.jpg"), P("Pics/Summer/s2.bmp")}));
}

TEST_F(ScanTest, SimilarNameAfterIsNotPruned) {
    Touch("Pics/a.jpg");
    Touch("Pics2/b.jpg");
    EXPECT_EQ(Sorted(Run({QP("Pics"), QP("Pics2")})), Sorted({P("Pics/a.jpg"), P("Pics2/b.jpg")}));
}

TEST_F(ScanTest, LinkLoopsEnd) {
    Touch("t/a.jpg");
    Touch("t/sub/b.jpg");
    fs::create_directory_symlink("..", root / "t" / "up");              // own parent
    fs::create_directory_symlink("../..", root / "t" / "sub" / "back"); // grandparent
    fs::create_directory_symlink(root / "t" / "sub", root / "t" / "again");
    const auto found = Run({QP("t")});
    // Every real folder once, whichever name reached it first.
    std::map<std::string, int> byName;
    for (const auto& p : found)
        ++byName[fs::path(p).filename().string()];
    EXPECT_EQ(byName, (std::map<std::string, int>{{"a.jpg", 1}, {"b.jpg", 1}}));
}

TEST_F(ScanTest, LinkedFilesAreFoundAndDanglingLinksSkipped) {
    Touch("real/a.jpg");
    fs::create_directories(root / "t");
    fs::create_symlink(root / "real" / "a.jpg", root / "t" / "link.jpg");
    fs::create_symlink(root / "nowhere.jpg", root / "t" / "dangling.jpg");
    fs::create_directory_symlink(root / "nowhere", root / "t" / "dangling-dir");
    EXPECT_EQ(Run({QP("t")}), (std::vector<std::string>{P("t/link.jpg")}));
}

TEST_F(ScanTest, MissingOrEmptyFoldersYieldNothing) {
    Touch("file.jpg");
    EXPECT_TRUE(Run({QP("missing"), QP("file.jpg"), QString()}).empty());
}

TEST_F(ScanTest, NonRegularFilesAreNotImages) {
    fs::create_directories(root / "t");
    ASSERT_EQ(::mkfifo((root / "t" / "pipe.jpg").c_str(), 0644), 0);
    Touch("t/ok.bmp");
    EXPECT_EQ(Run({QP("t")}), (std::vector<std::string>{P("t/ok.bmp")}));
}

TEST_F(ScanTest, UnreadableFolderYieldsNothing) {
    // Root reads every folder, so the walk runs in a child that gives up its privileges first.
    Touch("t/open/a.jpg");
    Touch("t/locked/b.jpg");
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "t" / "locked").c_str(), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        TScanThread worker;
        worker.IncludeSubfolders = true;
        worker.SetFolders({QP("t"), QP("t/locked")});
        worker.Execute();
        std::string out = worker.Completed() ? "C" : "S";
        for (const QByteArray& p : worker.Found())
            out += p.toStdString() + "\n";
        const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(ok ? 0 : 3);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((root / "t" / "locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, "C" + P("t/open/a.jpg") + "\n");
}

TEST_F(ScanTest, StopRequestEndsTheWalkEarly) {
    for (int i = 0; i < 20; ++i)
        Touch("t/f" + std::to_string(i) + ".jpg");
    Touch("u/g.jpg");
    TScanThread worker;
    worker.IncludeSubfolders = true;
    worker.SetFolders({QP("t"), QP("u")});
    worker.Terminate();
    worker.Execute();
    EXPECT_FALSE(worker.Completed());
    EXPECT_TRUE(worker.Found().empty());
}

TEST_F(ScanTest, ThreadRunsAndReportsItsEnd) {
    Touch("t/a.jpg");
    Touch("t/b.bmp");
    TScanThread worker;
    std::atomic<int> ended{0};
    worker.OnTerminate = [&ended] { ++ended; };
    worker.SetFolders({QP("t")});
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(ended.load(), 1);
    EXPECT_TRUE(worker.Completed());
    EXPECT_EQ(Sorted(Strings(worker.Found())), Sorted({P("t/a.jpg"), P("t/b.bmp")}));
}

TEST_F(ScanTest, StoppedThreadIsNotCompleted) {
    Touch("t/a.jpg");
    TScanThread worker;
    worker.SetFolders({QP("t")});
    worker.Terminate();
    worker.Start();
    worker.WaitFor();
    EXPECT_FALSE(worker.Completed());
    EXPECT_TRUE(worker.Found().empty());
}

TEST_F(ScanTest, WorkerRunsAtIdlePriorityUnlessTold) {
    for (bool idle : {true, false}) {
        TScanThread worker;
        worker.IdlePriority = idle;
        int policy = -1;
        int nice = 0;
        // OnTerminate runs on the worker thread itself.
        worker.OnTerminate = [&] {
            policy = ::sched_getscheduler(0);
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        };
        worker.SetFolders({QP("")});
        worker.Start();
        worker.WaitFor();
        if (idle)
            EXPECT_TRUE(policy == SCHED_IDLE || nice == 19) << "policy " << policy << " nice " << nice;
        else
            EXPECT_EQ(policy, SCHED_OTHER);
    }
}

} // namespace
