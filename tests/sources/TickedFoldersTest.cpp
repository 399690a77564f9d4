/*
 * Tests the folder-tick model, its save file and the folder filter: ticks go in through SetTick
 * and are read back through State, TickedList and Decisions, while CheckedFile saves and loads a
 * TickedFolders. TickedList gets its folder listing and existence check as callbacks, so the
 * fixture backs them with QDir over real folders made under a temporary root. FolderFilter is
 * built from a list of MountEntry values, given directly or parsed from mountinfo text, plus a
 * home and a data folder, and Check gives one verdict per path.
 */
#include "app/sources/TickedFolders.h"

#include "app/sources/FolderFilter.h"
#include "tests/sources/SourcesTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <utility>
#include <vector>

namespace muralo::test {
namespace {

// Turns the tables' UTF-8 literals into QString, so cases can stay plain const char* data.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The ticks a user gives, in order, and the state each folder then shows.
struct TickCase {
    const char* name;
    // Applied in this order, so a later tick can override or clear an earlier one.
    std::vector<std::pair<const char*, Tick>> ticks;
    std::vector<std::pair<const char*, Tick>> expect;
};

TEST(TickedFolders, TriStatesFollowTheDecisions) {
    // In the second case "/" shows Partly because only something below it is ticked, and "/pq"
    // stays Unchecked: a ticked path covers another only when the match ends at a slash.
    const TickCase cases[] = {
        {"nothing ticked", {}, {{"/", Tick::Unchecked}, {"/a", Tick::Unchecked}}},
        {"a tick covers every folder below",
         {{"/p", Tick::Checked}},
         {{"/p", Tick::Checked}, {"/p/x/y", Tick::Checked}, {"/", Tick::Partly}, {"/pq", Tick::Unchecked}}},
        {"an untick below makes the parents partly ticked",
         {{"/p", Tick::Checked}, {"/p/a/b", Tick::Unchecked}},
         {{"/p", Tick::Partly},
          {"/p/a", Tick::Partly},
          {"/p/a/b", Tick::Unchecked},
          {"/p/a/c", Tick::Checked},
          {"/p/z", Tick::Checked}}},
        {"ticking a parent again drops the decisions below it",
         {{"/p", Tick::Checked}, {"/p/a", Tick::Unchecked}, {"/p", Tick::Checked}},
         {{"/p", Tick::Checked}, {"/p/a", Tick::Checked}}},
        {"unticking the last tick leaves nothing",
         {{"/p/a", Tick::Checked}, {"/p/a", Tick::Unchecked}},
         {{"/p", Tick::Unchecked}, {"/", Tick::Unchecked}}},
        {"a trailing slash names the same folder",
         {{"/p/", Tick::Checked}},
         {{"/p", Tick::Checked}, {"/p/", Tick::Checked}}},
        {"a name that only begins like a ticked folder is not inside it",
         {{"/p", Tick::Checked}, {"/p b", Tick::Unchecked}, {"/p-c/d", Tick::Checked}},
         {{"/p", Tick::Checked}, {"/p b", Tick::Unchecked}, {"/p-c", Tick::Partly}}},
        {"a partly tick is no decision", {{"/p", Tick::Partly}}, {{"/p", Tick::Unchecked}}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case, so no decision leaks from one case into the next.
        TickedFolders t;
        for (const auto& [path, tick] : c.ticks)
            t.SetTick(S(path), tick);
        for (const auto& [path, tick] : c.expect)
            EXPECT_EQ(t.State(S(path)), tick) << path;
    }
}

// SetTick returns true only when a folder's state really changes: ticking "/p/a" under a ticked
// "/p" changes nothing, and a Partly tick is no decision.
TEST(TickedFolders, ChangeFlagOnlyForRealChanges) {
    TickedFolders t;
    EXPECT_TRUE(t.SetTick(S("/p"), Tick::Checked));
    EXPECT_TRUE(t.CkeckSetChanged);
    // Cleared by hand so that the last check sees only the two calls that follow.
    t.CkeckSetChanged = false;
    EXPECT_FALSE(t.SetTick(S("/p/a"), Tick::Checked)) << "already ticked through its parent";
    EXPECT_FALSE(t.SetTick(S("/p"), Tick::Partly));
    EXPECT_FALSE(t.CkeckSetChanged);
}

class TickedListTest : public TempDirTest {
protected:
    // create_directories also makes the parents, so "pics/a/deep" makes "pics" and "pics/a" as
    // well.
    void MakeFolders(std::initializer_list<const char*> folders) {
        for (const char* f : folders)
            fs::create_directories(root / f);
    }
    QString P(const char* rel) const { return Q(root / rel); }
    // Subfolders come sorted by name and existence is isDir, so the list's order and content
    // depend only on the folders made.
    QStringList List(const TickedFolders& t) const {
        auto subfolders = [](const QString& folder) {
            QStringList out;
            for (const QString& n : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                out << folder + QLatin1Char('/') + n;
            return out;
        };
        return t.TickedList(subfolders, [](const QString& p) { return QFileInfo(p).isDir(); });
    }
};

// "pics/a/deep" is not listed because "pics/a" is ticked as a whole, and "pics/b" is dropped by
// its untick.
TEST_F(TickedListTest, TopmostTickedFoldersOnlyAndPartlyTickedOnesOpened) {
    MakeFolders({"pics/a/deep", "pics/b", "pics/c", "other"});
    TickedFolders t;
    t.SetTick(P("pics"), Tick::Checked);
    t.SetTick(P("pics/b"), Tick::Unchecked);
    t.SetTick(P("other"), Tick::Checked);
    // pics is partly ticked: its ticked subfolders stand for it, never a folder and its child together.
    EXPECT_EQ(List(t), (QStringList{P("other"), P("pics/a"), P("pics/c")}));
}

// Neither "gone" nor "gonetoo/x" exists on disk, so isDir fails and both are left out of the list
// while their decisions remain.
TEST_F(TickedListTest, GoneFoldersAreLeftOutButKept) {
    MakeFolders({"here"});
    TickedFolders t;
    t.SetTick(P("here"), Tick::Checked);
    t.SetTick(P("gone"), Tick::Checked);
    t.SetTick(P("gonetoo/x"), Tick::Unchecked);
    EXPECT_EQ(List(t), QStringList{P("here")});
    EXPECT_EQ(t.State(P("gone")), Tick::Checked) << "a stick that comes back keeps its tick";
}

class CheckedFileTest : public TempDirTest {
protected:
    std::string File() const { return (root / "checked.dat").string(); }
};

TEST_F(CheckedFileTest, RoundTripKeepsTicksExpansionAndOddNames) {
    TickedFolders t;
    // Holds a newline, a tab, a percent sign with hex digits and non-ASCII letters, all of which
    // must come back unchanged after a save and load.
    const QString odd = S("/pics/new\nline %41 tab\t\u00e9t\u00e9");
    t.SetTick(S("/pics"), Tick::Checked);
    t.SetTick(odd, Tick::Unchecked);
    t.SetTick(S("/home/u/Photos"), Tick::Checked);
    t.Expanded().insert(S("/home/u"));
    CheckedFile(File()).Save(t);

    TickedFolders back;
    ASSERT_TRUE(CheckedFile(File()).Load(back));
    EXPECT_EQ(back.Decisions(), t.Decisions());
    EXPECT_EQ(back.Expanded(), t.Expanded());
    EXPECT_EQ(back.State(odd), Tick::Unchecked);
    EXPECT_FALSE(back.CkeckSetChanged) << "reading the ticks is no change";
    // A file that loads cleanly leaves no ".damaged" copy beside it.
    EXPECT_FALSE(fs::exists(root / "checked.dat.damaged"));
}

TEST_F(CheckedFileTest, MissingFileIsNoTicksAndNoError) {
    TickedFolders t;
    // Load returns false for a missing file and leaves the model with no decisions.
    EXPECT_FALSE(CheckedFile(File()).Load(t));
    EXPECT_TRUE(t.Empty());
}

TEST_F(CheckedFileTest, DamagedFilesAreUsedAsFarAsReadableAndKeptAside) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<const char*> ticked; // what is read of it
    };
    // The header the loader expects; each line after it is a "+" and an absolute path for a ticked
    // folder.
    const std::string header = "Muralo checked folders 1\n[Checked]\n";
    // An unknown marker, a relative path, a bad escape and an escape cut off at the end each drop
    // only their own line, while the lines around them are still read.
    const Case cases[] = {
        {"not our file", std::string("\x89PNG\r\n\x1a\n\0\0", 10), {}},
        {"empty file", "", {}},
        {"bad lines among good ones",
         header + "+/good\n?/what\n+relative\n+/bad%G1\n+/also good\n",
         {"/good", "/also good"}},
        {"cut in the middle of an escape", header + "+/ok\n+/cut%4", {"/ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's copy so that each case checks its own.
        fs::remove(root / "checked.dat.damaged");
        WriteBytes(root / "checked.dat", c.bytes);
        TickedFolders t;
        // Set before Load and in no expected list, so Load replaces earlier decisions even when
        // the file cannot be read.
        t.SetTick(S("/stale"), Tick::Checked);
        CheckedFile(File()).Load(t);
        std::vector<QString> got;
        // Decisions must come out sorted by path, which is why only the wanted list is sorted
        // before the comparison.
        for (const auto& [path, ticked] : t.Decisions())
            if (ticked)
                got.push_back(path);
        std::vector<QString> want;
        for (const char* p : c.ticked)
            want.push_back(S(p));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // The damaged file stays readable for the user, byte for byte.
        EXPECT_EQ(ReadBytes(root / "checked.dat.damaged"), c.bytes);
        EXPECT_EQ(ReadBytes(root / "checked.dat"), c.bytes) << "loading never writes the file";
    }
}

TEST(FolderFilter, RefusesTrashRemovableNetworkAndKernelFolders) {
    // Each entry holds a mount point, a file-system type, the mounted device or remote source, and
    // whether it is removable.
    const std::vector<MountEntry> mounts = {
        {S("/"), S("ext4"), S("/dev/sda2"), false},
        {S("/home"), S("ext4"), S("/dev/sda3"), false},
        {S("/srv/nas"), S("nfs4"), S("nas:/pics"), false},
        {S("/home/u/remote"), S("fuse.sshfs"), S("u@host:"), false},
        {S("/mnt/stick"), S("vfat"), S("/dev/sdb1"), true},
        {S("/run/user/1000/doc"), S("fuse.portal"), S("portal"), false},
        {S("/tmp/cg"), S("cgroup2"), S("cgroup2"), false},
    };
    const FolderFilter filter(mounts, S("/home/u"), S("/home/u/.local/share"));
    using V = FolderFilter::Verdict;
    // Verdicts come from the path as well as from the mounts: "/media/u/CARD" is Removable with no
    // mount entry, "/data/.Trash" is Trash outside the data folder, and "/devices", "/srv/nasty"
    // and "Trashy" are Offered because a prefix counts only up to a slash.
    const std::pair<const char*, V> cases[] = {
        {"/", V::Offered},
        {"/home/u/Pictures", V::Offered},
        {"/home/u/Pictures/", V::Offered},
        {"/proc", V::Virtual},
        {"/proc/1", V::Virtual},
        {"/sys/class", V::Virtual},
        {"/dev", V::Virtual},
        {"/devices", V::Offered},
        {"/tmp/cg/x", V::Virtual},
        {"/home/u/.local/share/Trash", V::Trash},
        {"/home/u/.local/share/Trash/files", V::Trash},
        {"/home/u/.local/share/Trashy", V::Offered},
        {"/data/.Trash", V::Trash},
        {"/media/u/CARD", V::Removable},
        {"/run/media/u/CARD/DCIM", V::Removable},
        {"/media", V::Offered},
        {"/mnt/stick/DCIM", V::Removable},
        {"/srv/nas", V::Network},
        {"/srv/nas/2020", V::Network},
        {"/srv/nasty", V::Offered},
        {"/home/u/remote/x", V::Network},
    };
    for (const auto& [path, verdict] : cases)
        EXPECT_EQ(filter.Check(S(path)), verdict) << path;
}

TEST(FolderFilter, ReadsTheMountTable) {
    // Each line is in the mountinfo layout, where the file-system type and the source follow the "
    // - " field and "\040" stands for a space in the mount point; the last line fails to parse and
    // is dropped, which leaves three entries.
    const QByteArray info = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                            "40 22 0:40 / /srv/my\\040share rw shared:20 - cifs //nas/share rw\n"
                            "41 22 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
                            "garbage line\n";
    // The callback decides removability per device, here for the source "/dev/sdb1" only.
    const auto mounts = FolderFilter::ParseMountInfo(info, [](const QString& dev) { return dev == S("/dev/sdb1"); });
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[1].mountPoint, S("/srv/my share"));
    EXPECT_EQ(mounts[1].fsType, S("cifs"));
    EXPECT_FALSE(mounts[0].removable);
    EXPECT_TRUE(mounts[2].removable);
    const FolderFilter filter(mounts, S("/home/u"), S("/home/u/.local/share"));
    // Within the parsed cifs mount, a subfolder whose mount point had its escape decoded is judged
    // Network.
    EXPECT_EQ(filter.Check(S("/srv/my share/a")), FolderFilter::Verdict::Network);
    EXPECT_EQ(filter.Check(S("/mnt/usb")), FolderFilter::Verdict::Removable);
}

} // namespace
} // namespace muralo::test
