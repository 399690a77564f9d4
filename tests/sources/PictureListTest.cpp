/*
 * Tests the picture list file: one entry per line, ended by CRLF, LF or CR. The text after the
 * last '|' must begin with a digit, where 0 means unused and any other digit means used; a line
 * with no bar is an unused path. Lines that cannot be read are kept as they were and written after
 * the entries on save. Saves write a temporary file named "." + list name + "." + six characters
 * beside the real target, then replace the list whole, following symlinks and keeping the file
 * mode. A forked writer killed at a chosen byte shows that the old file survives intact.
 */
#include "SourcesTestSupport.h"
#include "app/sources/WallpaperStorage.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace muralo;
using namespace muralo::test;

namespace {

using Entries = std::vector<std::pair<std::string, bool>>;

// Flattens the store into (path, used) pairs so a whole expected list compares in one step.
Entries EntriesOf(const TWallpaperStorage& store) {
    Entries result;
    for (const TWallpaper& item : store.Items())
        result.emplace_back(item.Path.toStdString(), item.Used);
    return result;
}

std::vector<std::string> KeptOf(const TWallpaperStorage& store) {
    std::vector<std::string> result;
    for (const QByteArray& line : store.KeptLines())
        result.push_back(line.toStdString());
    return result;
}

struct LoadCase {
    const char* name;
    std::string text;
    Entries expected;
    std::vector<std::string> kept; // lines that name no picture, kept as read
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadTable : public TempDirTest, public ::testing::WithParamInterface<LoadCase> {};

// Every case must load without throwing and fire OnLoaded exactly once, with the store as sender
// and source 0.
TEST_P(LoadTable, ReadsLinesAsTheFormatSays) {
    const LoadCase& c = GetParam();
    const fs::path file = root / "list.lst";
    WriteBytes(file, c.text);
    TWallpaperStorage store;
    int loaded = 0;
    store.OnLoaded = [&](TWallpaperStorage* sender, std::uint8_t source) {
        EXPECT_EQ(sender, &store);
        EXPECT_EQ(source, 0);
        ++loaded;
    };
    EXPECT_NO_THROW(store.LoadFromFile(Q(file), false));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(EntriesOf(store), c.expected);
    EXPECT_EQ(KeptOf(store), c.kept);
}

// The split happens at the last bar, so "/p/c|1.jpg|0" is the unused path "/p/c|1.jpg". A path of
// PATH_MAX bytes is accepted; one byte longer, the line is refused and kept, and the lines around
// it still load.
INSTANTIATE_TEST_SUITE_P(
    PictureList, LoadTable,
    ::testing::Values(
        LoadCase{"NoBar", "C:\\a.jpg\r\n", {{"C:\\a.jpg", false}}, {}},
        LoadCase{"NothingAfterBar", "C:\\a.jpg|\r\n", {}, {"C:\\a.jpg|"}},
        LoadCase{"LetterFlag", "C:\\a.jpg|x\r\n", {}, {"C:\\a.jpg|x"}},
        LoadCase{"FlagThenJunk", "C:\\a.jpg|1junk\r\n", {{"C:\\a.jpg", true}}, {}},
        LoadCase{"AnyDigitIsUsed", "/p/a.jpg|0\r\n/p/b.jpg|9\r\n", {{"/p/a.jpg", false}, {"/p/b.jpg", true}}, {}},
        LoadCase{
            "PathHoldsBars", "/p/a|b.jpg|1\r\n/p/c|1.jpg|0\r\n", {{"/p/a|b.jpg", true}, {"/p/c|1.jpg", false}}, {}},
        LoadCase{"MixedLineEnds",
                 "/a.jpg|0\r\n/b.jpg|1\n/c.jpg|1\r/d.jpg",
                 {{"/a.jpg", false}, {"/b.jpg", true}, {"/c.jpg", true}, {"/d.jpg", false}},
                 {}},
        LoadCase{
            "EmptyLinesSkipped", "\r\n/a.jpg|0\r\n\r\n\n\r/b.jpg|1\r\n\r\n", {{"/a.jpg", false}, {"/b.jpg", true}}, {}},
        LoadCase{"EmptyPathSkipped", "|1\r\n/a.jpg|0\r\n", {{"/a.jpg", false}}, {}},
        LoadCase{"DamagedLineCostsNoOther",
                 "/a.jpg|0\r\n/b.jpg|1\r\n/c.jpg|?\r\n/d.jpg|0\r\n/e.jpg|1\r\n",
                 {{"/a.jpg", false}, {"/b.jpg", true}, {"/d.jpg", false}, {"/e.jpg", true}},
                 {"/c.jpg|?"}},
        LoadCase{"LongestPathTaken",
                 "/" + std::string(PATH_MAX - 1, 'p') + "|1\r\n",
                 {{"/" + std::string(PATH_MAX - 1, 'p'), true}},
                 {}},
        LoadCase{"LongerLineRefused",
                 "/a.jpg|0\r\n/" + std::string(PATH_MAX, 'p') + "|1\r\n/b.jpg|0\r\n",
                 {{"/a.jpg", false}, {"/b.jpg", false}},
                 {"/" + std::string(PATH_MAX, 'p') + "|1"}},
        LoadCase{"EmptyFile", "", {}, {}}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

using PictureListTest = TempDirTest;

// A missing file throws nothing, fires no OnLoaded, and leaves existing entries and their marks
// unchanged.
TEST_F(PictureListTest, MissingFileChangesNothing) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/keep.jpg"), true);
    bool loaded = false;
    store.OnLoaded = [&](TWallpaperStorage*, std::uint8_t) { loaded = true; };
    store.LoadFromFile(Q(root / "none.lst"), false);
    EXPECT_EQ(EntriesOf(store), (Entries{{"/keep.jpg", true}}));
    EXPECT_FALSE(loaded);
}

// A folder under the list's name cannot be read, so loading throws TFileError and the store keeps
// its one entry.
TEST_F(PictureListTest, UnreadableListIsAnErrorAndKeepsTheStore) {
    fs::create_directories(root / "folder.lst");
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/keep.jpg"), false);
    EXPECT_THROW(store.LoadFromFile(Q(root / "folder.lst"), false), sources::TFileError);
    EXPECT_EQ(store.Count(), 1u);
}

// Loading with true appends after the current entries; loading with false replaces them.
TEST_F(PictureListTest, AppendAddsAndReplaceClears) {
    WriteBytes(root / "a.lst", "/1.jpg|0\r\n");
    WriteBytes(root / "b.lst", "/2.jpg|1\r\n");
    TWallpaperStorage store;
    store.LoadFromFile(Q(root / "a.lst"), false);
    store.LoadFromFile(Q(root / "b.lst"), true);
    EXPECT_EQ(EntriesOf(store), (Entries{{"/1.jpg", false}, {"/2.jpg", true}}));
    store.LoadFromFile(Q(root / "b.lst"), false);
    EXPECT_EQ(EntriesOf(store), (Entries{{"/2.jpg", true}}));
}

// Entries are written in store order as path, '|', the used digit, then CRLF.
TEST_F(PictureListTest, SavesTwoEntriesAsTwoCrLfLines) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/p/sea.jpg"), false);
    store.AddEntry(QStringLiteral("/p/sky.bmp"), true);
    store.SaveToFile(Q(root / "picturelist.lst"), false, false);
    EXPECT_EQ(ReadBytes(root / "picturelist.lst"), "/p/sea.jpg|0\r\n/p/sky.bmp|1\r\n");
}

// A list outside the program folder: what a writer killed mid-save left beside it goes at the first save
// of this run; another file's temporary and one being written right now stay.
TEST_F(PictureListTest, FirstSaveRemovesTheTemporaryAKilledWriterLeftBesideTheList) {
    // The symlink sits in root while the list lives in elsewhere, so cleanup must look beside the
    // resolved target. An hour-old temporary of this list is removed; a brand-new one may still be
    // in use and stays; another list's temporary also stays.
    const fs::path folder = root / "elsewhere";
    fs::create_directories(folder);
    WriteBytes(folder / "mine.lst", "/a.jpg|0\r\n");
    // Writes the file and then moves both its access and modification times back by the given age.
    const auto aged = [](const fs::path& p, std::chrono::seconds age) {
        WriteBytes(p, "half");
        const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    aged(folder / ".mine.lst.Ab12Cd", std::chrono::hours(1));
    aged(folder / ".other.lst.Ab12Cd", std::chrono::hours(1));
    aged(folder / ".mine.lst.Busy12", std::chrono::seconds(0));
    fs::create_symlink(folder / "mine.lst", root / "link.lst");

    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), true);
    store.SaveToFile(Q(root / "link.lst"), false, false);
    EXPECT_EQ(ReadBytes(folder / "mine.lst"), "/a.jpg|1\r\n");
    EXPECT_FALSE(fs::exists(folder / ".mine.lst.Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / ".other.lst.Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / ".mine.lst.Busy12"));
}

// Text after the flag is lost, a line with no bar is saved with "|0", and LF endings become CRLF.
TEST_F(PictureListTest, TextAfterTheFlagIsDroppedOnSave) {
    WriteBytes(root / "l.lst", "/a.jpg|1junk\n/b.jpg");
    TWallpaperStorage store;
    store.LoadFromFile(Q(root / "l.lst"), false);
    store.SaveToFile(Q(root / "l.lst"), false, false);
    EXPECT_EQ(ReadBytes(root / "l.lst"), "/a.jpg|1\r\n/b.jpg|0\r\n");
}

// Path bytes are written back exactly as read, whether or not they are valid UTF-8.
TEST_F(PictureListTest, PathBytesSurviveLoadAndSave) {
    // Latin-1 bytes are not valid UTF-8, yet such a file name is a real file on Linux.
    const std::string text = "/p/caf\xe9.jpg|1\r\n/p/\xe6\x97\xa5.bmp|0\r\n";
    WriteBytes(root / "l.lst", text);
    TWallpaperStorage store;
    store.LoadFromFile(Q(root / "l.lst"), false);
    store.SaveToFile(Q(root / "copy.lst"), false, false);
    EXPECT_EQ(ReadBytes(root / "copy.lst"), text);
}

struct AppendCase {
    const char* name;
    bool append;
    bool dedupe;
    std::string expected;
};

class SaveAppendTable : public TempDirTest, public ::testing::WithParamInterface<AppendCase> {};

// The existing file mixes CRLF and LF endings. Appending copies its lines with CRLF endings and
// then adds the entries. With dedupe, "/a.jpg|0" is dropped because that exact line is already
// present, while "/A.jpg" (differs in case) and "/b.jpg|0" (the file holds "/b.jpg|1") are kept.
// Replacing ignores dedupe.
TEST_P(SaveAppendTable, CombinesWithTheExistingFile) {
    const AppendCase& c = GetParam();
    WriteBytes(root / "l.lst", "/a.jpg|0\r\n/b.jpg|1\n");
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), false);
    store.AddEntry(QStringLiteral("/A.jpg"), false);
    store.AddEntry(QStringLiteral("/b.jpg"), false);
    store.SaveToFile(Q(root / "l.lst"), c.append, c.dedupe);
    EXPECT_EQ(ReadBytes(root / "l.lst"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    PictureList, SaveAppendTable,
    ::testing::Values(AppendCase{"Replace", false, false, "/a.jpg|0\r\n/A.jpg|0\r\n/b.jpg|0\r\n"},
                      AppendCase{"ReplaceIgnoresDedupe", false, true, "/a.jpg|0\r\n/A.jpg|0\r\n/b.jpg|0\r\n"},
                      AppendCase{"Append", true, false, "/a.jpg|0\r\n/b.jpg|1\r\n/a.jpg|0\r\n/A.jpg|0\r\n/b.jpg|0\r\n"},
                      AppendCase{"AppendDedupe", true, true, "/a.jpg|0\r\n/b.jpg|1\r\n/A.jpg|0\r\n/b.jpg|0\r\n"}),
    [](const ::testing::TestParamInfo<AppendCase>& param) { return std::string(param.param.name); });

// Appending to a file that does not exist writes just the entries, even with dedupe on.
TEST_F(PictureListTest, AppendToMissingFileWritesTheEntries) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), true);
    store.SaveToFile(Q(root / "new.lst"), true, true);
    EXPECT_EQ(ReadBytes(root / "new.lst"), "/a.jpg|1\r\n");
}

// The link must stay a link, the target gets the new text with mode 0640 kept, and its folder
// holds one file, so no temporary is left behind.
TEST_F(PictureListTest, SaveLeavesNoTemporaryFileAndKeepsModeAndLink) {
    WriteBytes(root / "real" / "list.lst", "old\r\n");
    ::chmod((root / "real" / "list.lst").c_str(), 0640);
    fs::create_symlink(root / "real" / "list.lst", root / "link.lst");
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), false);
    store.SaveToFile(Q(root / "link.lst"), false, false);

    EXPECT_TRUE(fs::is_symlink(root / "link.lst"));
    EXPECT_EQ(ReadBytes(root / "real" / "list.lst"), "/a.jpg|0\r\n");
    struct stat st;
    ASSERT_EQ(::stat((root / "real" / "list.lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(root / "real")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// A save into a folder that does not exist throws TFileError.
TEST_F(PictureListTest, SaveIntoMissingFolderIsAnError) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), false);
    EXPECT_THROW(store.SaveToFile(Q(root / "nope" / "l.lst"), false, false), sources::TFileError);
}

TEST_F(PictureListTest, ListNamesAreComparedExactly) {
    // Two real files whose names differ only in case are two lists; the same name loads once until Clear.
    WriteBytes(root / "Pics.lst", "/a.jpg|0\r\n/b.jpg|0\r\n");
    WriteBytes(root / "PICS.LST", "/z.jpg|0\r\n");
    TWallpaperStorage store;
    store.AddPictureList(Q(root / "Pics.lst"));
    store.AddPictureList(Q(root / "PICS.LST"));
    store.AddPictureList(Q(root / "Pics.lst"));
    EXPECT_EQ(EntriesOf(store), (Entries{{"/a.jpg", false}, {"/b.jpg", false}, {"/z.jpg", false}}));
    EXPECT_EQ(store.LoadedLists().size(), 2u);

    store.Clear();
    EXPECT_TRUE(store.LoadedLists().empty());
    store.AddPictureList(Q(root / "PICS.LST"));
    EXPECT_EQ(EntriesOf(store), (Entries{{"/z.jpg", false}}));
}

// "x.jpg|z" is not a valid entry, so 4 entries load. GetNext marks /a.jpg used, and the save
// writes the entries first and the kept line last. Reading that file again keeps the same line
// again.
TEST_F(PictureListTest, DamagedListKeepsEveryLineThroughGetNextAndSave) {
    const fs::path file = root / "damaged.lst";
    WriteBytes(file, "/a.jpg|0\r\n/b.jpg|0\r\nx.jpg|z\r\n/d.jpg|0\r\n/e.jpg|1\r\n");
    TWallpaperStorage store;
    store.LoadFromFile(Q(file), false);
    EXPECT_EQ(store.Count(), 4u);
    QByteArray path;
    store.GetNext(false, path);
    EXPECT_EQ(path, QByteArray("/a.jpg"));
    store.SaveToFile(Q(file), false, false);
    EXPECT_EQ(ReadBytes(file), "/a.jpg|1\r\n/b.jpg|0\r\n/d.jpg|0\r\n/e.jpg|1\r\nx.jpg|z\r\n");
    // Read again, the damaged line is kept again: the list never shrinks by it.
    TWallpaperStorage again;
    again.LoadFromFile(Q(file), false);
    EXPECT_EQ(again.Count(), 4u);
    EXPECT_EQ(KeptOf(again), (std::vector<std::string>{"x.jpg|z"}));
}

// A line of about 2 MiB is refused and kept byte for byte; the lines on either side still load,
// and the save writes it back after the entries.
TEST_F(PictureListTest, HugeLineIsRefusedAndTheOthersLoad) {
    const std::string huge = "/p/" + std::string(2 * 1024 * 1024, 'x') + ".jpg|0";
    const fs::path file = root / "huge.lst";
    WriteBytes(file, "/a.jpg|0\r\n" + huge + "\r\n/b.jpg|1\r\n");
    TWallpaperStorage store;
    store.LoadFromFile(Q(file), false);
    EXPECT_EQ(EntriesOf(store), (Entries{{"/a.jpg", false}, {"/b.jpg", true}}));
    ASSERT_EQ(store.KeptLines().size(), 1u);
    EXPECT_TRUE(store.KeptLines()[0].toStdString() == huge);
    store.SaveToFile(Q(file), false, false);
    EXPECT_TRUE(ReadBytes(file) == "/a.jpg|0\r\n/b.jpg|1\r\n" + huge + "\r\n");
}

// Because the split happens at the last bar, bars inside names, even one followed by a digit,
// survive a save and reload.
TEST_F(PictureListTest, BarsInNamesSurviveSaveAndLoad) {
    TWallpaperStorage store;
    store.AddEntry(QByteArray("/p/a|1.jpg"), false);
    store.AddEntry(QByteArray("/p/b|x|.jpg"), true);
    store.SaveToFile(Q(root / "bars.lst"), false, false);
    TWallpaperStorage again;
    again.LoadFromFile(Q(root / "bars.lst"), false);
    EXPECT_EQ(EntriesOf(again), (Entries{{"/p/a|1.jpg", false}, {"/p/b|x|.jpg", true}}));
}

// Names holding CR or LF are refused by AddEntry and by AddFound, for both byte-array and QString
// paths. The folder scan also skips such a real file; WaitForScan blocks until StartScan has
// finished.
TEST_F(PictureListTest, NamesWithLineBreaksAreLeftOut) {
    TWallpaperStorage store;
    store.AddEntry(QByteArray("/p/a\nb.jpg"), false);
    store.AddEntry(QStringLiteral("/p/c\rd.jpg"), false);
    store.AddFound(QByteArray("/p/e\r\nf.jpg"));
    store.AddFound(QStringLiteral("/p/ok.jpg"));
    EXPECT_EQ(EntriesOf(store), (Entries{{"/p/ok.jpg", false}}));

    // The same for a real file the folder scan finds.
    WriteBytes(root / "Pics" / "two\nlines.jpg", "");
    WriteBytes(root / "Pics" / "plain.jpg", "");
    TWallpaperStorage scanned;
    scanned.StartScan({Q(root / "Pics")});
    scanned.WaitForScan();
    EXPECT_EQ(EntriesOf(scanned), (Entries{{(root / "Pics" / "plain.jpg").string(), false}}));
}

// With a single entry, a random pick must return the Latin-1 bytes unchanged and then save them
// with the used flag set.
TEST_F(PictureListTest, Latin1NameKeepsItsBytesThroughGetNext) {
    const std::string name = "/p/caf\xe9.jpg";
    WriteBytes(root / "l.lst", name + "|0\r\n");
    TWallpaperStorage store;
    store.LoadFromFile(Q(root / "l.lst"), false);
    QByteArray path;
    store.GetNext(true, path);
    EXPECT_EQ(path.toStdString(), name);
    store.SaveToFile(Q(root / "l.lst"), false, false);
    EXPECT_EQ(ReadBytes(root / "l.lst"), name + "|1\r\n");
}

// Loading with replace also forgets which lists were loaded, so AddPictureList reads a.lst again,
// and the same path is stored twice.
TEST_F(PictureListTest, LoadReplacingForgetsLoadedLists) {
    WriteBytes(root / "a.lst", "/a.jpg|0\r\n");
    TWallpaperStorage store;
    store.AddPictureList(Q(root / "a.lst"));
    store.LoadFromFile(Q(root / "a.lst"), false);
    store.AddPictureList(Q(root / "a.lst"));
    EXPECT_EQ(store.Count(), 2u);
}

// ---- a kill during a save never leaves a torn file ----

std::string BuildList(TWallpaperStorage& store, int count, bool used) {
    // Clears the store and returns the exact CRLF text a full save of these entries should
    // produce.
    store.Clear();
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string path = "/home/someone/Pictures/holidays/2019/summer/picture-" + std::to_string(i) + ".jpg";
        store.AddEntry(QByteArray::fromStdString(path), used);
        text += path + (used ? "|1\r\n" : "|0\r\n");
    }
    return text;
}

// The writer is killed by the kernel itself at a chosen byte of its temporary file: with a file-size
// limit, the write that crosses it raises SIGXFSZ, whose default action ends the process. So every
// round interrupts the save exactly where it says, however busy the machine is.
int SaveKilledAt(TWallpaperStorage& store, const fs::path& file, std::optional<rlim_t> limit) {
    // In the child, core dumps are disabled so the SIGXFSZ kills leave no core files, and the
    // file-size limit is set when one is given. _exit leaves without running the parent's exit
    // handlers or the test framework's teardown. Exit code 3 marks a save that threw, and 0 a save
    // that completed.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (limit) {
            const rlimit size{*limit, *limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        }
        try {
            store.SaveToFile(Q(file), false, false);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// List A, 30000 unused entries, is saved first. For each limit, the save of B (38000 used entries)
// must be killed by SIGXFSZ. The file must still read as A and load 30000 entries, and exactly one
// temporary with the list's prefix must remain; the loop removes it before the next round.
TEST_F(PictureListTest, KillDuringSaveLeavesOldOrNewFile) {
    const fs::path file = root / "picturelist.lst";
    TWallpaperStorage a, b;
    const std::string textA = BuildList(a, 30000, false);
    const std::string textB = BuildList(b, 38000, true);
    a.SaveToFile(Q(file), false, false);

    // size - 1 lets the writer reach the last byte of B's text before it is killed.
    const rlim_t size = textB.size();
    for (const rlim_t limit :
         {rlim_t{0}, rlim_t{1}, rlim_t{4095}, rlim_t{4096}, rlim_t{65537}, size / 3, size / 2, size - 4096, size - 1}) {
        SCOPED_TRACE("killed at byte " + std::to_string(limit));
        const int status = SaveKilledAt(b, file, limit);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "writer status " << status;
        EXPECT_EQ(ReadBytes(file), textA) << "the old file must stay whole";
        TWallpaperStorage check;
        ASSERT_NO_THROW(check.LoadFromFile(Q(file), false));
        EXPECT_EQ(check.Count(), 30000u);
        // The interrupted save left its temporary file, which the next start's clean-up recognises.
        int temporaries = 0;
        for (const auto& entry : fs::directory_iterator(root)) {
            // rfind with position 0 is a prefix test on the file name.
            if (entry.path().filename().string().rfind(".picturelist.lst.", 0) == 0) {
                ++temporaries;
                fs::remove(entry.path());
            }
        }
        EXPECT_EQ(temporaries, 1);
    }
    // Allowed to its end, the same save replaces the file as a whole.
    const int status = SaveKilledAt(b, file, std::nullopt);
    // Without a limit, the child exits 0 and the file then holds B in full.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    EXPECT_EQ(ReadBytes(file), textB);
}

} // namespace
