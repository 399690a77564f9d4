/*
 * Tests the command-line path of the core. It covers splitting and quoting with SplitCommandLine
 * and JoinCommandLine, sorting tokens into sources and options with InterpretParams and
 * InfoOptionOf, the refusal check RefusedPicture, and whole parses through a Core built by
 * CoreFixture. The pure functions take a predicate that says whether a token exists on disk, so
 * disk state is simulated. Fixture tests create real files in dir, reach them by the string prefix
 * home, and inspect the fake desktop's apply calls, the UI messages and the log.
 */
#include "app/core/CommandLine.h"

#include "app/core/CommandLineRunner.h"
#include "base/PictureFormats.h"
#include "imaging/Decoders.h"
#include "tests/core/CoreFixture.h"

#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace muralo::testing {
namespace {

// Blanks and tabs separate tokens, and a quote toggles quoting anywhere in a token, so pre"fix
// mid"post becomes a single token. Empty tokens disappear, an unclosed quote runs to the end, and
// a NUL ends the text.
TEST(NextParamTest, Tokens) {
    struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  \"x y\"  z", {"x y", "z"}},
        {"pre\"fix mid\"post", {"prefix midpost"}},
        {"\"\" a", {"a"}},
        {"a \"\" b", {"a", "b"}},
        {"\"open end", {"open end"}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.tokens) << c.text;
    // The empty argument does not survive the round trip, which is why the expected list has only
    // three entries.
    std::vector<std::string> args{"/usr/bin/muralo", "/tmp/some dir/p.jpg", "", "style=tile"};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)),
              (std::vector<std::string>{"/usr/bin/muralo", "/tmp/some dir/p.jpg", "style=tile"}));
}

TEST(JoinCommandLineTest, RoundTripsEveryArgument) {
    // Every argument here is non-empty, so join and then split must return the list exactly,
    // including quotes at either end, doubled quotes, tabs and backslashes.
    const std::vector<std::string> cases[] = {
        {"/usr/bin/muralo", "plain.jpg"},
        {"/usr/bin/muralo", "/tmp/with blank/p.jpg", "style=tile"},
        {"/usr/bin/muralo", "say \"cheese\".jpg"},
        {"/usr/bin/muralo", "\"lead.jpg", "trail\""},
        {"/usr/bin/muralo", "\"", "\"\"", "a\"\"b"},
        {"/usr/bin/muralo", "tab\there", "\\back\\slash"},
    };
    for (const auto& args : cases)
        EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args) << JoinCommandLine(args);
}

TEST(InterpretParamsTest, SourcesInTokenOrder) {
    const auto none = [](const std::string&) { return false; };
    // Sources keep token order whatever their kind. folder= gives a Folder with or without a
    // leading slash, .lst gives a List and a picture name gives an Image, while style= sets Style
    // and is not a source.
    ParamRequest r = InterpretParams({"folder=/p", "x.lst", "a.jpg", "/Folder=/q", "style=tile"}, none);
    ASSERT_EQ(r.Sources.size(), 4u);
    EXPECT_EQ(r.Sources[0].kind, ImageSource::Folder);
    EXPECT_EQ(r.Sources[0].path, "/p");
    EXPECT_EQ(r.Sources[1].kind, ImageSource::List);
    EXPECT_EQ(r.Sources[2].kind, ImageSource::Image);
    EXPECT_EQ(r.Sources[3].path, "/q");
    EXPECT_EQ(r.Style, wsTile);
    // A token naming something on disk is never an option.
    r = InterpretParams({"random", "close=5"}, [](const std::string& t) { return t == "random"; });
    EXPECT_FALSE(r.Random);
    EXPECT_EQ(r.CloseDelay, 5000);
}

// A picture extension gives Image whether or not the file exists, and a.jpg.txt and b.bmp~ count
// as Image too. Other existing names, folders included, become File, while missing ones give
// nothing. The existing random and /debug.txt give no source either.
TEST(InterpretParamsTest, WhatEachTokenIs) {
    // The tokens that name something on disk; the others name nothing.
    const std::set<std::string> onDisk{"notes.txt", "photo", "x.lst", "random", "Pictures", "a.png", "/debug.txt"};
    const auto exists = [&](const std::string& t) { return onDisk.count(t) > 0; };
    const struct {
        std::string token;
        std::optional<ImageSource::Kind> kind; // none: no source
    } cases[] = {
        {"a.png", ImageSource::Image},
        {"missing.PNG", ImageSource::Image},
        {"x.heic", ImageSource::Image},
        {"x.jpeg", ImageSource::Image},
        {"a.jpg.txt", ImageSource::Image},
        {"b.bmp~", ImageSource::Image},
        {"notes.txt", ImageSource::File},
        {"photo", ImageSource::File},
        {"Pictures", ImageSource::File},
        {"gone.txt", std::nullopt},
        {"x.lst", ImageSource::List},
        {"folder=/p", ImageSource::Folder},
        {"random", std::nullopt},
        {"/debug.txt", std::nullopt},
        {"style=tile", std::nullopt},
        {"close=5", std::nullopt},
        {"png", std::nullopt},
    };
    for (const auto& c : cases) {
        const ParamRequest r = InterpretParams({c.token}, exists);
        // The assert stops the case before Sources[0] is read from a list of the wrong size.
        ASSERT_EQ(r.Sources.size(), c.kind ? 1u : 0u) << c.token;
        if (c.kind) {
            EXPECT_EQ(r.Sources[0].kind, *c.kind) << c.token;
        }
    }
}

class RefusedPictureTest : public CoreFixture {};

// RefusedPicture returns one message for the first existing file on the line that cannot be shown,
// or an empty string. The content decides, not the name. Missing files, lists, folders, options,
// and devices whose name is not a picture name give an empty result and are left to the parse.
TEST_F(RefusedPictureTest, OnlyExistingFilesThatAreNoPictureShownHere) {
    Picture("a.jpg");
    WriteText(dir / "notes.txt", "not a picture");
    WriteText(dir / "empty", "");
    WriteText(dir / "text.jpg", "not a picture, but named like one");
    WriteText(dir / "x.lst", "");
    WriteText(dir / "random", "");
    WriteText(dir / "photo", std::string("\x89PNG\r\n\x1a\n", 8) + "rest of it");
    WriteText(dir / "fake.png", "a text file named like a picture");
    WriteText(dir / "program.tif", "\x7f"
                                   "ELF\x02\x01\x01 and the rest of a program");
    // The pipe is made through home, the same folder as dir, so the relative name pipe.png finds
    // it.
    ASSERT_EQ(::mkfifo((home + "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.png");
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directories(dir / "Pictures");
    fs::create_directories(dir / "d.png");
    const std::string unknown = " not a picture Muralo can show (an unknown format)";
    const struct {
        std::string args;
        std::string refused;
    } cases[] = {
        {"", ""},
        {"a.jpg style=tile", ""},
        {"notes.txt", "notes.txt:" + unknown},
        {home + "notes.txt", home + "notes.txt:" + unknown},
        {"empty", "empty:" + unknown},
        {"a.jpg notes.txt", "notes.txt:" + unknown}, // the whole line, not only the token used
        {"\"notes.txt\" close=5", "notes.txt:" + unknown},
        // Named like a picture: the first bytes still decide whether it is one.
        {"text.jpg", "text.jpg:" + unknown},
        {"fake.png", "fake.png:" + unknown},
        {"program.tif", "program.tif:" + unknown},
        {"pipe.png", "pipe.png: not a picture Muralo can show (not a regular file)"},
        {"zero.png", "zero.png: not a picture Muralo can show (not a regular file)"},
        {"zero", ""},        // a device named otherwise is passed over, as a folder is
        {"missing.png", ""}, // "File ... not found" when it is set
        {"missing.txt", ""},
        {"x.lst", ""},
        {"random", ""},
        {"Pictures", ""},
        {"d.png", ""},
        {"photo", CanDecode(PictureFormat::Png)
                      ? ""
                      : "photo: not a picture Muralo can show (" + WhyCannotDecode(PictureFormat::Png) + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusedPicture("/usr/bin/muralo " + c.args, home), c.refused) << c.args;
    // Every format of the table, named and made as it: refused exactly where its decoder is missing.
    const std::map<PictureFormat, std::string> heads = {
        {PictureFormat::Jpeg, "\xFF\xD8\xFF\xE0"},
        {PictureFormat::Bmp, "BM"},
        {PictureFormat::Png, "\x89PNG\r\n\x1a\n"},
        {PictureFormat::Gif, "GIF89a"},
        {PictureFormat::WebP, std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)},
        {PictureFormat::Tiff, std::string("II*\0", 4)},
        {PictureFormat::Heic, std::string("\0\0\0\x18"
                                          "ftypheic",
                                          12)},
        {PictureFormat::Avif, std::string("\0\0\0\x18"
                                          "ftypavif",
                                          12)},
    };
    // Each format in the PictureFormats table gets a file named with its first extension and
    // starting with a head from the map. The count assert makes a format without a head in the map
    // fail here.
    for (const PictureFormatInfo& info : PictureFormats()) {
        const std::string name = "p" + std::string(info.extensions[0]);
        ASSERT_EQ(heads.count(info.format), 1u) << name;
        WriteText(dir / name, heads.at(info.format) + "and the rest");
        // The sniffer must recognise the file as that format before the refusal is judged.
        ASSERT_EQ(SniffFile(home + name), info.format) << name;
        // WhyCannotDecode is empty where a decoder is present, so the expected result follows the
        // decoders this build has.
        const std::string why = WhyCannotDecode(info.format);
        EXPECT_EQ(RefusedPicture("muralo " + name, home),
                  why.empty() ? "" : name + ": not a picture Muralo can show (" + why + ")");
    }
}

// One row of the grammar table: the arguments after the program path and the state a parse must
// leave behind.
struct GrammarCase {
    std::string args;
    bool debug;
    // Milliseconds, as CommandLine's CloseDelay holds them.
    std::int32_t closeDelay;
    std::string image; // file name in the program folder, "" for none
    int style;         // style of the placement command, -1 when no image was set
};

class GrammarTest : public CoreFixture {};

TEST_F(GrammarTest, Table) {
    // close=7 and close=70 become seconds in ms, but close=120 becomes 12000. close=0, a bare
    // close and close=x give 1000, and close=- gives -1. Option names ignore case and may start
    // with / or a backslash. An unknown style falls back to wsAuto, and only the first image is
    // set.
    const GrammarCase cases[] = {
        {"", false, 0, "", -1},
        {"close=7", false, 7000, "", -1},
        {"/close=7", false, 7000, "", -1},
        {"\\close=7", false, 7000, "", -1},
        {"CLOSE=7", false, 7000, "", -1},
        {"close=70", false, 70000, "", -1},
        {"close=120", false, 12000, "", -1},
        {"close=0", false, 1000, "", -1},
        {"close", false, 1000, "", -1},
        {"close=x", false, 1000, "", -1},
        {"close=-", false, -1, "", -1},
        {"style=tile a.jpg", false, 0, "a.jpg", wsTile},
        {"a.jpg style:stretch", false, 0, "a.jpg", wsStretch},
        {"a.jpg style=sideways", false, 0, "a.jpg", wsAuto},
        {"STYLE=Center Mixed.JPG", false, 0, "Mixed.JPG", wsCenter},
        {"a.jpg close=5 style=tile", false, 5000, "a.jpg", wsTile},
        {"\"b b.jpg\"", false, 0, "b b.jpg", wsAuto},
        {"a.jpg c.bmp", false, 0, "a.jpg", wsAuto},
        {"c.bmp a.jpg", false, 0, "c.bmp", wsAuto},
        {"debugger", true, 0, "", -1},
        {"/Debug", true, 0, "", -1},
        {"debug.jpg", false, 0, "debug.jpg", wsAuto}, // an existing file is a path, not an option
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(c.args);
        // The pictures are made again in every round so that each case parses against the same
        // files.
        Picture("a.jpg");
        Picture("b b.jpg");
        Picture("c.bmp");
        Picture("Mixed.JPG");
        Picture("debug.jpg");
        // Cleared so that the count below holds only this case's calls.
        desktop.applyCalls.clear();
        Core& k = MakeCore("/usr/bin/muralo " + c.args);
        Parse(k);
        EXPECT_EQ(k.commandLine().DebugMode, c.debug);
        EXPECT_EQ(k.commandLine().CloseDelay, c.closeDelay);
        EXPECT_EQ(k.commandLine().CmdLineWallpaperSet, !c.image.empty());
        EXPECT_EQ(ExitTimerMs(), -1); // the own command line leaves the exit timer to Init
        if (c.image.empty()) {
            EXPECT_TRUE(desktop.applyCalls.empty());
            continue;
        }
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        EXPECT_EQ(k.applier().GetCurrentWallpaper(), home + c.image);
        int style = -1;
        // The whole queue is scanned and the last placement command is kept, with its low byte
        // taken as the style; -1 remains if there is none.
        for (int i = 0; i < k.applier().Queue()->Count(); ++i)
            if (k.applier().Queue()->Item(i).Kind == MURALO_COMMAND_PLACEMENT)
                style = k.applier().Queue()->Item(i).Value & 0xFF;
        EXPECT_EQ(style, c.style);
    }
}

TEST_F(GrammarTest, AbsolutePathsKeepTheirLeadingSlash) {
    // An absolute path must reach the applier unchanged, not joined to the program folder.
    std::string pic = Picture("abs.jpg");
    Core& k = MakeCore("muralo " + pic);
    Parse(k);
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), pic);
}

TEST_F(GrammarTest, ReceivedCommandLineArmsTheExitTimer) {
    Picture("a.jpg");
    Core& k = MakeCore();
    // The length 37 keeps the NUL and the word after it inside the string, and the text after the
    // NUL must have no effect. Unlike a parse of the own command line, a hand-over arms the exit
    // timer, here 3 s as 3000 ms.
    HandOver(k, std::string("/usr/bin/muralo a.jpg close=3\0ignored", 37), home);
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), home + "a.jpg");
    EXPECT_EQ(ExitTimerMs(), 3000);
}

TEST_F(GrammarTest, MissingImageShowsMessageAndStillCountsAsSet) {
    // A missing image counts as set, so no other source is tried, and no Wallpaper.bmp is written.
    Core& k = MakeCore("muralo missing.jpg");
    Parse(k);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"File " + home + "missing.jpg not found"}));
    EXPECT_TRUE(k.commandLine().CmdLineWallpaperSet);
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_FALSE(fs::exists(dir / "Wallpaper.bmp"));
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), "");
}

TEST_F(GrammarTest, FileNamesWithQuotesPassTheCommandLine) {
    std::string pic = Picture("say \"cheese\".jpg");
    // The quotes inside the file name must survive JoinCommandLine and the parse's own splitting.
    Core& k = MakeCore(JoinCommandLine({"/usr/bin/muralo", pic}));
    EXPECT_EQ(Parse(k), "");
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), pic);
}

TEST_F(GrammarTest, FileThatIsNoPictureIsPassedOver) {
    // Refused before a start or a hand-over; a parse that meets it anyway takes the next source.
    WriteText(dir / "notes.txt", "not a picture");
    fs::create_directories(dir / "Pictures");
    Picture("a.jpg");
    // A non-picture file and a folder are passed over without a message, and the later a.jpg is
    // shown.
    Core& k = MakeCore("muralo notes.txt Pictures a.jpg");
    EXPECT_EQ(Parse(k), "");
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), home + "a.jpg");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(GrammarTest, FolderNamedLikeAPictureIsNoPicture) {
    // Unlike the folder above, a folder with a picture name is an error: a message, and a
    // non-empty parse result.
    fs::create_directories(dir / "d.jpg");
    Core& k = MakeCore("muralo d.jpg");
    EXPECT_NE(Parse(k), "");
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"File " + home + "d.jpg is not a regular file"}));
}

// The first bytes decide: a picture without an extension, or with one of no picture format, is decoded as what it
// is.
TEST_F(GrammarTest, APictureWithoutAPictureNameIsDecodedByWhatItIs) {
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    // Real PNG and JPEG data saved under names that no extension in the table matches.
    ASSERT_TRUE(green.save(QString::fromStdString(home + "png-photo"), "png"));
    ASSERT_TRUE(green.save(QString::fromStdString(home + "jpeg-photo.pic"), "jpeg"));
    Picture("bitmap.data", qRgb(0, 200, 0), QSize(16, 16)); // written as a BMP
    for (const char* name : {"png-photo", "jpeg-photo.pic", "bitmap.data"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(RefusedPicture(std::string("muralo ") + name, home), "");
        desktop.applyCalls.clear();
        Core& k = MakeCore(std::string("muralo ") + name);
        EXPECT_EQ(Parse(k), "");
        EXPECT_EQ(k.applier().GetCurrentWallpaper(), home + name);
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        // The applied pixels are sampled, and a tolerance of 16 allows for JPEG loss.
        const QRgb shown = desktop.applyCalls[0].pixels.pixel(32, 20);
        EXPECT_NEAR(qRed(shown), 0, 16);
        EXPECT_NEAR(qGreen(shown), 200, 16);
    }
}

TEST(InfoOptionTest, AnOptionThatNamesAFileIsAPath) {
    // -h and --version exist here, so beside those files they are paths, while --help stays an
    // info option. The first info option in order wins: --version before -h gives Version.
    const std::set<std::string> onDisk{"-h", "--version"};
    const auto exists = [&](const std::string& t) { return onDisk.count(t) > 0; };
    const auto nothing = [](const std::string&) { return false; };
    const struct {
        std::vector<std::string> args;
        InfoOption onAnEmptyDisk, besideThoseFiles;
    } cases[] = {
        {{}, InfoOption::None, InfoOption::None},
        {{"a.jpg"}, InfoOption::None, InfoOption::None},
        {{"-h"}, InfoOption::Help, InfoOption::None},
        {{"--help"}, InfoOption::Help, InfoOption::Help},
        {{"--version"}, InfoOption::Version, InfoOption::None},
        {{"-h", "--help"}, InfoOption::Help, InfoOption::Help},
        {{"--version", "-h"}, InfoOption::Version, InfoOption::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InfoOptionOf(c.args, nothing), c.onAnEmptyDisk) << JoinCommandLine(c.args);
        EXPECT_EQ(InfoOptionOf(c.args, exists), c.besideThoseFiles) << JoinCommandLine(c.args);
    }
}

TEST_F(GrammarTest, HandOverAnswersWhetherThePictureWasShown) {
    const std::string jpeg = ReadText(Picture("a.jpg", qRgb(200, 10, 10), QSize(128, 128)));
    // The first third of a valid JPEG is a file that exists but cannot be decoded.
    WriteText(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 3));
    Core& k = MakeCore();
    EXPECT_EQ(HandOver(k, "muralo a.jpg", home), "");
    EXPECT_EQ(HandOver(k, "muralo", home), ""); // nothing asked, nothing failed
    EXPECT_TRUE(ui.messages.empty());
    // What the sender's check lets through and still cannot be shown is told here as a missing file is: in a
    // message, and in the answer.
    for (const char* name : {"missing.jpg", "cut.jpg"}) {
        SCOPED_TRACE(name);
        ui.messages.clear();
        // The answer and the single message must be the same text.
        const std::string answer = HandOver(k, std::string("muralo ") + name, home);
        EXPECT_NE(answer.find(name == std::string("cut.jpg") ? "could not be decoded" : "not found"), std::string::npos)
            << answer;
        EXPECT_EQ(ui.messages, std::vector<std::string>{answer});
    }
    // The fake desktop refuses the apply, and its reason must appear in the answer.
    desktop.applyResult = {false, "refused"};
    EXPECT_NE(HandOver(k, "muralo a.jpg", home).find("refused"), std::string::npos);
}

TEST_F(GrammarTest, DamagedPictureListLosesNoEntry) {
    std::string list;
    for (const char* name : {"p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp"})
        list += Picture(name) + "|0\r\n";
    // The damaged line, with z where a number follows the bar, is put before p3 so that it sits in
    // the middle of the list.
    list.insert(list.find(home + "p3.bmp"), home + "bad.bmp|z\r\n");
    WriteText(dir / "mine.lst", list);
    Core& k = MakeCore("muralo mine.lst");
    Parse(k);
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), home + "p1.bmp");
    // Whatever the parse leaves in mine.lst must still name every picture, the damaged entry
    // included.
    const std::string after = ReadText(dir / "mine.lst");
    for (const char* name : {"p1.bmp", "p2.bmp", "bad.bmp", "p3.bmp", "p4.bmp"})
        EXPECT_NE(after.find(name), std::string::npos) << name;
}

TEST_F(GrammarTest, ParseLogsItsPasses) {
    // debugx is read as the debug option and random turns on rnd; each step must leave its line in
    // the log.
    Core& k = MakeCore("muralo debugx random");
    Parse(k);
    for (const char* line : {"ParseParamStr->", "CommandLine: (art=False)muralo debugx random", "param:debugx",
                             "set debug true", "Debug:True", "AllowSubfolders:False", "rnd:True"})
        EXPECT_TRUE(LogHas(line)) << line;
}

} // namespace
} // namespace muralo::testing
