/*
 * Exercises TScanThread, the folder walk behind a scan, both on the test thread through Execute
 * and on its own thread through Start and WaitFor, checking which files it reports and in what
 * order. SetFolders prunes folders lying inside earlier ones before any walk, so the order of the
 * given folders decides what is walked once or twice. Walks run over real temporary trees from
 * TempDirTest, with link loops, dangling links, fifos and folders without permission.
 * FilteredScanTest adds a FolderFilter made from a fixed mount table and counts the places the
 * walk refuses. The file ends with round trips through DecodePath and EncodePath.
 */
#include "app/sources/ScanThread.h"

#include "SourcesTestSupport.h"
#include "app/sources/FolderFilter.h"
#include "app/sources/NativePath.h"
#include "tests/support/Gate.h"

#include <algorithm>
#include <future>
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

// Builds a QStringList from UTF-8 literals so the parameter tables below can list folders inline.
QStringList L(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* s : items)
        list << QString::fromUtf8(s);
    return list;
}

// One row of the pruning table: name becomes the gtest case suffix, folders go to SetFolders and
// expected is what Folders() must return afterwards.
struct PruneCase {
    const char* name;
    QStringList folders;
    QStringList expected;
};

class PruneTable : public ::testing::TestWithParam<PruneCase> {};

// Pruning is seen only through Folders(); no walk runs, so none of these paths need exist.
TEST_P(PruneTable, DropsFoldersInsideEarlierOnes) {
    TScanThread worker;
    worker.SetFolders(GetParam().folders);
    EXPECT_EQ(worker.Folders(), GetParam().expected);
}

// In OrderMatters, "/p/b" stays because nothing precedes it, "/p" stays because only its child
// came before, "/p/c" is dropped as inside the earlier "/p", and "/q" stays; a folder is only
// checked against earlier ones. SharedPrefixIsNotInside and TextInsideIsNotInside show containment
// goes by whole path parts, LetterCaseCounts that case matters, and SameFolderTwice that a
// trailing separator does not make a folder new.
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

// Runs TScanThread synchronously against the temporary tree.
class ScanTest : public TempDirTest {
protected:
    // Pictures are recognised by name, so empty files are enough; WriteBytes makes any missing
    // parent folders.
    void Touch(const fs::path& relative) { WriteBytes(root / relative, ""); }

    // Execute returns only once the walk is over, and the walk must count as completed; paths keep
    // the walk's order, so tests that ignore order pass them through Sorted.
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

    // P gives an expected path, QP a folder argument; P("") and QP("") are root with a trailing
    // separator, since appending an empty std::filesystem::path adds one.
    std::string P(const std::string& relative) const { return (root / relative).string(); }
    QString QP(const std::string& relative) const { return Q(root / relative); }
};

// Names starting with a dot are skipped as files and as folders, so nothing under .dir or
// sub/.e.jpg appears, while c.Jpg and sub/d.BMP show the extension check ignores case.
TEST_F(ScanTest, FindsOnlyVisiblePictureFiles) {
    for (const char* name : {"photo.JPG", "b.bmp", ".hidden.jpg", "photo.jpeg", "notes.txt", "c.Jpg",
                             ".dir/in-hidden.jpg", "sub/d.BMP", "sub/.e.jpg"})
        Touch(name);
    EXPECT_EQ(Sorted(Run({QP("")})), Sorted({P("photo.JPG"), P("b.bmp"), P("photo.jpeg"), P("c.Jpg"), P("sub/d.BMP")}));
}

// With or without a trailing '/', the folder and name are joined by a single separator.
TEST_F(ScanTest, PathsJoinWithOneSeparator) {
    Touch("Pics/a.jpg");
    EXPECT_EQ(Run({QP("Pics")}), (std::vector<std::string>{P("Pics/a.jpg")}));
    EXPECT_EQ(Run({QP("Pics") + QLatin1Char('/')}), (std::vector<std::string>{P("Pics/a.jpg")}));
}

// With subfolders off only files directly in the given folder count, so sub/deep.jpg is left out.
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
    // Only the adjacency of the two sub files is checked, leaving open where 1.jpg and 4.jpg fall
    // around them.
    EXPECT_EQ(std::abs(static_cast<int>(first - second)), 1);
}

// Pics then Pics/Summer prunes the second and yields three files; the reverse order keeps both, so
// Summer's two files appear twice among five results.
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

// up and back both resolve to the temporary root, which holds t again, and again resolves to
// t/sub; counting by file name expects a.jpg and b.jpg once each, so the walk must not re-enter a
// real folder it has already walked, whatever name leads there.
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

// A link to a regular file is reported under the link's own path; links to a missing file or
// folder add nothing, and real/ lies outside t, so a.jpg appears once.
TEST_F(ScanTest, LinkedFilesAreFoundAndDanglingLinksSkipped) {
    Touch("real/a.jpg");
    fs::create_directories(root / "t");
    fs::create_symlink(root / "real" / "a.jpg", root / "t" / "link.jpg");
    fs::create_symlink(root / "nowhere.jpg", root / "t" / "dangling.jpg");
    fs::create_directory_symlink(root / "nowhere", root / "t" / "dangling-dir");
    EXPECT_EQ(Run({QP("t")}), (std::vector<std::string>{P("t/link.jpg")}));
}

// A missing folder, a path that names a file and an empty string each give nothing, yet the walk
// still counts as completed.
TEST_F(ScanTest, MissingOrEmptyFoldersYieldNothing) {
    Touch("file.jpg");
    EXPECT_TRUE(Run({QP("missing"), QP("file.jpg"), QString()}).empty());
}

// A fifo with a picture name is left out, so the entry's type is checked besides its name.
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
    // The child reports through this pipe: a leading C for completed or S for stopped, then one
    // found path per line.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Forking keeps the privilege drop to the child; the child leaves with _exit so it runs no
    // exit handlers or test teardown in its copy of the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // setgid comes before setuid because after giving up root the process may no longer change
        // its group; exit code 2 marks a failed switch.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        TScanThread worker;
        worker.IncludeSubfolders = true;
        // t/locked is both below t and given on its own, where pruning drops it; either way its
        // file stays unread and the walk still completes.
        worker.SetFolders({QP("t"), QP("t/locked")});
        worker.Execute();
        std::string out = worker.Completed() ? "C" : "S";
        for (const QByteArray& p : worker.Found())
            out += p.toStdString() + "\n";
        // Exit code 3 marks a short write, so the parent can tell a failed report from a wrong
        // one.
        const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(ok ? 0 : 3);
    }
    ::close(fds[1]);
    // The parent closed its write end first, so read sees end of file once the child exits instead
    // of waiting forever.
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((root / "t" / "locked").c_str(), 0755);
    // Permissions were restored before this assertion so the temporary folder can still be removed
    // if it fails.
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
    // The stop request is set before the walk begins, so none of the 21 files may be reported and
    // the walk must not count as completed.
    worker.Terminate();
    worker.Execute();
    EXPECT_FALSE(worker.Completed());
    EXPECT_TRUE(worker.Found().empty());
}

// OnTerminate must run exactly once and before WaitFor returns, since ended is read right after.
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

// A stop requested before Start acts as with Execute: no files and Completed false.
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

// OnTerminate holds the worker at the gate, so the walk is still running when its owner is
// released.
TEST_F(ScanTest, ReleasingTheOwnerDoesNotWaitForTheWalk) {
    Touch("t/a.jpg");
    Gate gate;
    std::promise<void> ended;
    auto worker = std::make_unique<TScanThread>();
    // The walk's last act waits at the gate: the walk is still running when its owner goes.
    worker->OnTerminate = [&gate, &ended] {
        gate.Pass();
        ended.set_value();
    };
    worker->SetFolders({QP("t")});
    worker->Start();
    // The owner is released only once the worker is waiting at the gate.
    ASSERT_TRUE(gate.WaitReached());
    // Destroying the worker must return while the gate is still closed, so it cannot join the
    // thread; ended is set only after the gate opens, showing the walk then finishes alone.
    EXPECT_TRUE(ReturnsBeforeTheGateOpens(gate, [&] { worker.reset(); }));
    // The walk then ends on its own.
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Policy and nice value are read inside OnTerminate on the worker; getpriority with PRIO_PROCESS
// and a thread id reads that thread's nice value on Linux.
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

// The walk keeps to what the browser's tree offers. A fake mount table marks real folders of the test as
// network shares, sticks or kernel file systems, so that "nothing from there" is seen in the found files.
class FilteredScanTest : public ScanTest {
protected:
    // The fixed mount table marks root as ext4, t/share as nfs4, elsewhere/sshfs as fuse.sshfs,
    // elsewhere/stick as vfat and elsewhere/kernel as sysfs; Refused() then reports how many
    // places the filter turned away.
    std::vector<std::string> RunFiltered(const QStringList& folders, std::size_t* refused = nullptr) {
        TScanThread worker;
        worker.IncludeSubfolders = true;
        worker.Filter = std::make_shared<const FolderFilter>(
            std::vector<MountEntry>{
                {QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/vda"), false},
                {QP("t/share"), QStringLiteral("nfs4"), QStringLiteral("nas:/x"), false},
                {QP("elsewhere/sshfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("u@h:"), false},
                {QP("elsewhere/stick"), QStringLiteral("vfat"), QStringLiteral("/dev/sdb1"), true},
                {QP("elsewhere/kernel"), QStringLiteral("sysfs"), QStringLiteral("sysfs"), false}},
            QP("home"), QP("data"));
        worker.SetFolders(folders);
        worker.Execute();
        EXPECT_TRUE(worker.Completed());
        if (refused)
            *refused = worker.Refused();
        return Sorted(Strings(worker.Found()));
    }
};

TEST_F(FilteredScanTest, RefusedPlacesAreNeitherEnteredNorReachedThroughLinks) {
    Touch("t/a.jpg");
    Touch("t/sub/b.jpg");
    Touch("t/share/net.jpg");         // a network mount below the ticked folder
    Touch("elsewhere/sshfs/ssh.jpg"); // reached through links only
    Touch("elsewhere/stick/usb.jpg");
    Touch("elsewhere/kernel/k.jpg");
    Touch("elsewhere/sshfs/deeper/d.jpg");
    Touch("data/Trash/files/gone.jpg");
    Touch("elsewhere/plain/ok.jpg");
    const struct {
        const char* link;
        fs::path target;
    } links[] = {
        {"t/to-proc", "/proc"},
        {"t/to-sys", "/sys"},
        {"t/to-dev", "/dev"},
        {"t/to-sshfs", root / "elsewhere/sshfs"},
        {"t/to-sshfs-deeper", root / "elsewhere/sshfs/deeper"},
        {"t/to-stick", root / "elsewhere/stick"},
        {"t/to-kernel", root / "elsewhere/kernel"},
        {"t/to-trash", root / "data/Trash/files"},
        {"t/relative-to-share", "share"},
        {"t/via-dotdot", "../elsewhere/sshfs/.."}, // nothing on the way is touched, so this is refused too
        {"t/file-on-share.jpg", root / "t/share/net.jpg"},
        {"t/file-on-stick.jpg", root / "elsewhere/stick/usb.jpg"},
        {"t/plain", root / "elsewhere/plain"},
    };
    for (const auto& l : links)
        fs::create_symlink(l.target, root / l.link);
    std::size_t refused = 0;
    const auto found = RunFiltered({QP("t")}, &refused);
    // The refused count is the share below t plus every one of the 13 links except t/plain, whose
    // target is offered: 1 + 13 - 1 = 13, counting the links to single files on the share and the
    // stick.
    EXPECT_EQ(found, Sorted({P("t/a.jpg"), P("t/sub/b.jpg"), P("t/plain/ok.jpg")}));
    // Every refused place counts once: the share below, and each link but the one that leads somewhere offered.
    EXPECT_EQ(refused, 1 + std::size(links) - 1);
}

// A folder given directly is walked even though it sits on the stick mount, but the link inside it
// to the sshfs mount is still refused, so ssh.jpg is absent.
TEST_F(FilteredScanTest, AFolderNamedOnPurposeIsWalkedButTheRulesHoldBelowIt) {
    Touch("elsewhere/stick/usb.jpg");
    Touch("elsewhere/stick/inner/deep.jpg");
    fs::create_directories(root / "elsewhere/stick");
    fs::create_directory_symlink(root / "elsewhere/sshfs", root / "elsewhere/stick/to-sshfs");
    Touch("elsewhere/sshfs/ssh.jpg");
    EXPECT_EQ(RunFiltered({QP("elsewhere/stick")}),
              Sorted({P("elsewhere/stick/usb.jpg"), P("elsewhere/stick/inner/deep.jpg")}));
}

// self points back at t and loop1 and loop2 point at each other and never resolve; the walk must
// still end with only a.jpg.
TEST_F(FilteredScanTest, LinkLoopsEndWithTheFilterToo) {
    Touch("t/a.jpg");
    fs::create_directory_symlink(".", root / "t" / "self");
    fs::create_symlink("loop2", root / "t" / "loop1");
    fs::create_symlink("loop1", root / "t" / "loop2");
    EXPECT_EQ(RunFiltered({QP("t")}), std::vector<std::string>{P("t/a.jpg")});
}

// The real kernel file systems, with the running system's own mount table.
TEST_F(ScanTest, LinksIntoTheKernelsFileSystemsAreNotFollowed) {
    Touch("t/a.jpg");
    int n = 0;
    for (const char* place : {"/proc", "/sys", "/dev", "/proc/self/cwd"})
        fs::create_symlink(place, root / "t" / ("to" + std::to_string(++n)));
    // A picture that the walk could only find by entering /proc: the process's working folder.
    Touch("cwd/inside.jpg");
    // Execute runs on this thread, so /proc/self/cwd leads to root/cwd; the working folder is
    // restored right after the walk, before any assertion.
    const fs::path before = fs::current_path();
    fs::current_path(root / "cwd");
    TScanThread worker;
    worker.IncludeSubfolders = true;
    worker.Filter = std::make_shared<const FolderFilter>(FolderFilter::FromSystem());
    worker.SetFolders({QP("t")});
    worker.Execute();
    fs::current_path(before);
    EXPECT_EQ(Strings(worker.Found()), std::vector<std::string>{P("t/a.jpg")});
    // Each of the four links counts as refused, and inside.jpg is absent, so nothing was reached
    // through /proc/self/cwd.
    EXPECT_EQ(worker.Refused(), 4u);
}

// Raw path bytes per case; decoding and then encoding must give them back unchanged, including
// bytes that are not valid UTF-8.
struct NativeCase {
    const char* name;
    std::string bytes;
};

class NativePathTable : public ::testing::TestWithParam<NativeCase> {};

TEST_P(NativePathTable, BytesComeBackExactly) {
    const std::string& bytes = GetParam().bytes;
    const QString text = DecodePath(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    EXPECT_EQ(EncodePath(text).toStdString(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NativePathTable,
    ::testing::Values(NativeCase{"ascii", "/home/u/Pics"}, NativeCase{"utf8", "/home/u/Fotos \xc3\xa9t\xc3\xa9"},
                      NativeCase{"ff", "/tmp/a\xff"
                                       "b"},
                      NativeCase{"latin1", "/tmp/\xe9t\xe9"}, NativeCase{"truncated", "/tmp/\xe2\x82"},
                      NativeCase{"overlong", "/tmp/\xc0\xaf"}, NativeCase{"surrogate", "/tmp/\xed\xa0\x80"},
                      NativeCase{"astral", "/tmp/\xf0\x9f\x93\xb7"},
                      NativeCase{"escaped_lookalike", "/tmp/\xed\xb3\xbf"}, NativeCase{"empty", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// For valid UTF-8 the decoded text is the ordinary Unicode reading, and encoding gives the UTF-8
// bytes back.
TEST(NativePath, ValidNamesReadAsTheirText) {
    EXPECT_EQ(DecodePath("/tmp/\xc3\xa9"), QStringLiteral("/tmp/\u00e9"));
    EXPECT_EQ(EncodePath(QStringLiteral("/tmp/\u00e9")), QByteArray("/tmp/\xc3\xa9"));
}
