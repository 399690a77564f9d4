/*
 * Tests for how the core reads and writes its settings file and how the wallpaper applier turns a
 * picture into what the fake desktop receives. Each test first puts the folder into a chosen
 * state, such as a prepared muralo.ini, picture files or stale temporaries, and then builds the
 * core with MakeCore, which reads the settings and runs FormCreate. Changes are then driven
 * through the fixture's Change and Settle helpers, which wait on the event loop. Results are read
 * from the fake desktop's applyCalls, the change outcome, the recorded user messages, the log and
 * the history section. Tests that loop over cases share one folder, one set of fakes and one
 * message recorder, so each case resets these before it builds a fresh core.
 */
#include "tests/core/CoreFixture.h"

#include <QColor>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <sys/stat.h>

namespace muralo::testing {
namespace {

using SettingsTest = CoreFixture;
using ApplierTest = CoreFixture;

// A missing muralo.ini counts as a first launch: the core at once writes only firstLaunch=0, and
// the close writes every other key after it.
TEST_F(SettingsTest, FirstStartWritesFirstLaunchAndExitWritesInOrder) {
    Core& k = MakeCore();
    EXPECT_TRUE(k.FirstLaunch());
    EXPECT_EQ(Ini(), "[main]\r\nfirstLaunch=0\r\n");
    k.FormCloseQuery();
    // The keys are expected in exactly this order and with CRLF line ends; the window bounds are
    // whatever values the core keeps when no window was shown.
    EXPECT_EQ(Ini(), "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryStartup\r\nWallpaperStyle=pAuto\r\nActive=1\r\n"
                     "LoadAtStartup=1\r\nCloseAfterChange=0\r\nScanComplete=1\r\nRandom=1\r\n\r\n"
                     "[view]\r\ntreeposX=0\r\ntreeposY=0\r\nFormWidth=795\r\nFormHeight=390\r\nFormLeft=-365\r\n"
                     "FormTop=-121\r\nPanShellLeftWidth=557\r\nPanTreeWidth=200\r\nMaximized=0\r\n");
    // Each close step must reach the log as a whole line; LogHas pads the text with CRLF on both
    // sides.
    for (const char* line :
         {"FormCloseQuery->", "KillThread->", "KillThread-<", "icon hided", "Storage free", "Ini saved", "Ini free"})
        EXPECT_TRUE(LogHas(line)) << line;
    // A second core reads the firstLaunch=0 written above, so it is no longer a first launch.
    MakeCore();
    EXPECT_FALSE(core->FirstLaunch());
}

// The garbled file mixes a bad byte prefix, a broken section header, an empty key, an unknown
// choice, an empty choice, non-numeric values and trailing zero bytes.
TEST_F(SettingsTest, GarbledFileGivesDefaults) {
    // Embedded zero bytes included: the literal's own length counts.
    static const char garbled[] =
        "\x01\xff[main\r\n[main]\r\n=x\r\nChangeInterval=pEveryFortnight\r\nWallpaperStyle=\r\n"
        "Active=yes\r\n[view]\r\nFormWidth=wide\r\n\0\0\0";
    // sizeof minus one keeps the three embedded zeros and drops only the literal's own terminator.
    WriteText(dir / "muralo.ini", std::string(garbled, sizeof garbled - 1));
    Core& k = MakeCore();
    // Each bad value falls back to the same default the first test sees written at close, for
    // example pEveryStartup, pAuto, Active=1 and 795.
    EXPECT_EQ(k.options().ChangeInterval, "pEveryStartup");
    EXPECT_EQ(k.options().WallpaperStyle, "pAuto");
    EXPECT_TRUE(k.options().Active);
    EXPECT_EQ(k.options().FormWidth, 795);
    EXPECT_TRUE(LogHas("ChangeInterval: unknown item \"pEveryFortnight\", keeping pEveryStartup"));
}

// A folder where muralo.ini should be cannot be opened as a file even with root's rights, which
// file permissions could not ensure.
TEST_F(SettingsTest, UnreadableFileIsToldOnceAndNeverWrittenOver) {
    fs::create_directories(dir / "muralo.ini"); // a folder: unreadable as a file, even for root
    Core& k = MakeCore();
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("cannot be read"), std::string::npos);
    EXPECT_EQ(k.options().ChangeInterval, "pEveryStartup");
    // After a full start-up and a close, the folder must still be there and the user must not have
    // been told a second time.
    Init(k);
    k.FormCloseQuery();
    EXPECT_TRUE(fs::is_directory(dir / "muralo.ini"));
    EXPECT_EQ(ui.messages.size(), 1u);
}

// A settings file that exists but cannot be read: the run goes on with its defaults, changes work and are
// remembered until the end, and the file is never touched. Made unreadable in ways that hold for root too.
TEST_F(SettingsTest, WithAnUnreadableFileChangesWorkAndTheFileStaysAsItIs) {
    // Both cases make a path that exists but cannot be read as a file. The link loop is a relative
    // symlink named muralo.ini that points to its own name, so resolving it never ends.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        {"folder", [](const fs::path& file) { fs::create_directories(file / "keep"); }},
        {"link loop", [](const fs::path& file) { fs::create_symlink(file.filename(), file); }},
    };
    // remove_all clears the previous case's folder or link, and clearing the messages drops that
    // case's message, so each case starts from a clean state.
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = dir / "muralo.ini";
        fs::remove_all(file);
        make(file);
        ui.messages.clear();
        const std::string pic = Picture("red.bmp");
        Core& k = MakeCore();
        Init(k);
        // The change must succeed even though the settings cannot be loaded or saved; LastError is
        // printed when it fails.
        ASSERT_EQ(Change(k.applier(), pic, wsCenter, true).error, "") << k.applier().LastError();
        EXPECT_EQ(k.applier().GetCurrentWallpaper(), pic);
        // The history is read from the in-memory settings, which still hold the change, because
        // nothing can be read back from the file.
        EXPECT_EQ(k.settings().Ini().ReadSectionValues(History::kSection), std::vector<std::string>{pic});
        k.FormCloseQuery();
        ASSERT_EQ(ui.messages.size(), 1u) << ui.messages.back();
        EXPECT_NE(ui.messages[0].find("cannot be read"), std::string::npos);
        // symlink_status does not follow the link, so the link case sees the symlink itself,
        // unchanged, and not the error from resolving it.
        EXPECT_EQ(fs::symlink_status(file).type(),
                  name == std::string("folder") ? fs::file_type::directory : fs::file_type::symlink);
        EXPECT_EQ(Log().find("not saved"), std::string::npos) << Log();
    }
}

// Files are aged one hour so that they count as stale. The .Fresh1 file keeps its current time and
// stands for a temporary that a writer is still using.
TEST_F(SettingsTest, StaleTemporariesOfOurFilesGoAtStart) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The first four are temporaries of files the core writes. The holiday one is a temporary of
    // an unrelated picture, and wallpaper-7.jpg is no temporary, so both must survive.
    for (const char* name : {".muralo.ini.Ab12Cd", ".Wallpaper.bmp.Xy34Zw", "picturelist.lst.tmp-99-0", "log.txt.tmp",
                             ".holiday.jpg.Ab12Cd", "wallpaper-7.jpg"}) {
        WriteText(dir / name, "x");
        fs::last_write_time(dir / name, old);
    }
    WriteText(dir / ".muralo.ini.Fresh1", "a writer busy right now");
    MakeCore();
    for (const char* gone : {".muralo.ini.Ab12Cd", ".Wallpaper.bmp.Xy34Zw", "picturelist.lst.tmp-99-0", "log.txt.tmp"})
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    for (const char* kept : {".holiday.jpg.Ab12Cd", "wallpaper-7.jpg", ".muralo.ini.Fresh1"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

// The core is built by hand because Deps() leaves the install record and thumbnail paths unset,
// and MakeCore cannot pass them.
TEST_F(SettingsTest, StaleTemporariesOfEveryFileWeWriteGoAtStart) {
    // Beside the program folder: the install record's folder and the thumbnail cache.
    const fs::path config = dir / "config", thumbs = dir / "cache/thumbnails";
    // The name follows the thumbnail cache pattern of a 32-digit hex hash plus .png; the digits
    // are arbitrary.
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const fs::path gone[] = {dir / ".rules.dat.Ab12Cd",
                             dir / ".checked.dat.Ab12Cd",
                             dir / ".module-call.txt.Ab12Cd",
                             dir / ".modules-left-out.txt.Ab12Cd",
                             config / ".install.ini.Ab12Cd",
                             thumbs / "normal" / ("." + md5 + ".png.Ab12Cd"),
                             thumbs / "large" / ("." + md5 + ".png.Xy34Zw")};
    // These are kept: a temporary of another ini file, a finished thumbnail, a temporary of a
    // non-png file and a fresh thumbnail temporary.
    const fs::path kept[] = {config / ".other.ini.Ab12Cd", thumbs / "normal" / (md5 + ".png"),
                             thumbs / "normal" / ".notes.txt.Ab12Cd", thumbs / "normal" / ("." + md5 + ".png.Fresh1")};
    for (const auto& list : {std::vector<fs::path>(std::begin(gone), std::end(gone)),
                             std::vector<fs::path>(std::begin(kept), std::end(kept))})
        for (const fs::path& p : list) {
            fs::create_directories(p.parent_path());
            WriteText(p, "x");
            // Every file except the Fresh ones is aged, so that freshness alone decides the last
            // kept entry.
            if (p.filename().string().find("Fresh") == std::string::npos)
                fs::last_write_time(p, old);
        }
    CoreDeps deps = Deps();
    deps.InstallRecordFile = (config / "install.ini").string();
    deps.ThumbnailRoot = thumbs.string();
    core = std::make_unique<Core>(std::move(deps));
    core->FormCreate();
    // The shared cache is cleaned off the GUI thread.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    for (const fs::path& p : gone)
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
}

// Choices are stored by item name, for example pTile, which the applier reads back as the wsTile
// style.
TEST_F(SettingsTest, ChoicesRoundTripByItemName) {
    WriteText(dir / "muralo.ini", "[main]\r\nChangeInterval=pEvery6Hours\r\nWallpaperStyle=pTile\r\nRandom=0\r\n"
                                  "[view]\r\nMaximized=1\r\nFormWidth=1\r\n");
    Core& k = MakeCore();
    EXPECT_EQ(k.options().ChangeInterval, "pEvery6Hours");
    EXPECT_EQ(k.applier().GetSettedStyle(), wsTile);
    EXPECT_FALSE(k.options().Random);
    EXPECT_TRUE(k.options().Maximized);
    EXPECT_EQ(k.options().FormWidth, 795); // bounds are not read for a maximized window
}

TEST_F(ApplierTest, SetsPictureAndRemembersIt) {
    std::string pic = Picture("red.bmp", qRgb(255, 0, 0), QSize(20, 10));
    Core& k = MakeCore();
    // The fake reports its colour as 0x00BBGGRR, so 0x00FF0000 is pure blue and fills the area
    // around the picture.
    desktop.desktopColor = 0x00FF0000; // blue, as 0x00BBGGRR
    Change(k.applier(), pic, wsCenter, true);

    // Exactly one hand-over must reach the desktop, and it names the composed Wallpaper.bmp in the
    // program folder, not the source picture.
    ASSERT_EQ(desktop.applyCalls.size(), 1u);
    EXPECT_EQ(desktop.applyCalls[0].pictureFile, home + "Wallpaper.bmp");
    QImage out(QString::fromStdString(home + "Wallpaper.bmp"));
    // The output has the full 64x48 screen size, while the centring uses the 64x40 work area.
    ASSERT_EQ(out.size(), QSize(64, 48));
    // Centred in the 64x40 work area: (32-10, 20-5) is the picture's corner.
    EXPECT_EQ(out.pixel(22, 15), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(desktop.applyCalls[0].pixels.pixel(22, 15), qRgb(255, 0, 0));
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), pic);
    // These are the applier's trace lines in its own spelling; each must appear in the log as a
    // whole line.
    for (const char* line : {"SetWallpaper->", "allowstretch:False", "StretchRange:0.3", "AspectRange:0.05", "openkey",
                             "PrepareWallpaper->", "FileSetAttr", "bmp save", "GetSettedColor->", "BColorMode:2",
                             "BColorUser:0", "FindWindowsDir->", "SystemParametersInfo", "SetWallpapeer-<"})
        EXPECT_TRUE(LogHas(line)) << line;
    EXPECT_TRUE(LogHas("setwallpapeer proc, file:" + pic + " ->"));
}

// The file starts like a bitmap but is not one, so decoding fails before anything is written or
// handed over.
TEST_F(ApplierTest, DamagedBitmapLeavesEverythingAsItWas) {
    WriteText(dir / "bad.bmp", "BM this is not a bitmap at all");
    Core& k = MakeCore();
    const WallpaperApplier::Outcome outcome = Change(k.applier(), home + "bad.bmp", wsAuto, true);
    EXPECT_FALSE(outcome.shown);
    EXPECT_NE(outcome.error, "");
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_FALSE(fs::exists(dir / "Wallpaper.bmp"));
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), "");
}

// A picture asked for by name that cannot be decoded is not shown, and the user is told as for a missing file: never
// a bare background recorded as the picture.
TEST_F(ApplierTest, APictureAskedForByNameThatCannotBeDecodedIsToldAndNotShown) {
    // A real JPEG is saved first so that a truncated copy of its bytes can stand for a damaged
    // picture.
    const std::string whole = Picture("whole.jpg", qRgb(10, 200, 30), QSize(256, 256));
    const std::string jpeg = ReadText(whole);
    // Each case gives a file name, its content and a part of the message the user must see.
    const struct {
        std::string name, content, told;
    } cases[] = {
        {"text.jpg", "just some text", "is not a picture Muralo can show"},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 3), "could not be decoded"},
        {"fake.png", "just some text", "is not a picture Muralo can show"},
        {"program.tif",
         "\x7f"
         "ELF\x02\x01\x01 and the rest of a program",
         "is not a picture Muralo can show"},
    };
    // The settings and messages are reset for each case so that a history entry or a message from
    // an earlier case cannot hide a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir / c.name, c.content);
        fs::remove(dir / "muralo.ini");
        ui.messages.clear();
        desktop.applyCalls.clear();
        Core& k = MakeCore();
        const WallpaperApplier::Outcome outcome = Change(k.applier(), home + c.name, wsAuto, true);
        EXPECT_FALSE(outcome.shown);
        // The error must name the full path and give the reason, and it must be the only message
        // the user sees.
        EXPECT_NE(outcome.error.find(home + c.name), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.error.find(c.told), std::string::npos) << outcome.error;
        EXPECT_EQ(ui.messages, std::vector<std::string>{outcome.error});
        EXPECT_TRUE(desktop.applyCalls.empty());
        EXPECT_EQ(k.applier().GetCurrentWallpaper(), "");
        EXPECT_TRUE(k.settings().Ini().ReadSectionValues(History::kSection).empty());
    }
}

// A pipe or a device under a picture's name is no picture file, and said so.
TEST_F(ApplierTest, WhatIsNoRegularFileIsSaidSo) {
    // A FIFO with no writer and /dev/zero would both keep a plain read from ever ending normally,
    // so a regular-file check is needed to reject them.
    ASSERT_EQ(::mkfifo((home + "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.png");
    Core& k = MakeCore();
    for (const char* name : {"pipe.png", "zero.png"}) {
        ui.messages.clear();
        const WallpaperApplier::Outcome outcome = Change(k.applier(), home + name, wsAuto, true);
        EXPECT_EQ(outcome.error, "File " + home + name + " is not a regular file");
        EXPECT_EQ(ui.messages, std::vector<std::string>{outcome.error});
    }
    EXPECT_TRUE(desktop.applyCalls.empty());
}

// BColorUser=11259375 is 0xABCDEF, which mode 1 passes through. Mode 0 gives the picture's green
// as 0x008000 in BGR order, and modes 3 and 0x103 give the fixture's random value 0x123456. Modes
// 2 and 9 give the desktop's colour.
TEST_F(ApplierTest, ColourModes) {
    std::string pic = Picture("green.bmp", qRgb(0, 128, 0), QSize(16, 16));
    struct {
        const char* mode;
        TColor expected;
    } cases[] = {{"0", 0x008000}, {"1", 0x00ABCDEF},   {"2", 0x00102030},
                 {"3", 0x123456}, {"0x103", 0x123456}, {"9", 0x00102030}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case writes a new muralo.ini, and a new core reads it.
        WriteText(dir / "muralo.ini", std::string("[main]\r\nBColorMode=") + c.mode + "\r\nBColorUser=11259375\r\n");
        Core& k = MakeCore();
        desktop.desktopColor = 0x00102030;
        desktop.applyCalls.clear();
        Change(k.applier(), pic, wsCenter, false);
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        EXPECT_EQ(desktop.applyCalls[0].fillColorBGR, static_cast<std::uint32_t>(c.expected));
    }
}

// A picture with transparent parts reaches the plug-ins and the desktop laid on the background colour, the one
// queued for the desktop (drawn once in the random mode), not on black.
TEST_F(ApplierTest, TransparentPartsShowTheBackgroundColour) {
    // The picture is half-transparent red, except for one fully transparent corner pixel.
    QImage half(16, 16, QImage::Format_ARGB32);
    half.fill(qRgba(255, 0, 0, 128));
    half.setPixel(0, 0, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(half.save(QString::fromStdString(home + "half.png"), "png"));
    struct {
        const char* mode;
        QRgb behind;
    } cases[] = {{"1", qRgb(0x20, 0x40, 0x60)}, {"3", qRgb(0x30, 0x20, 0x10)}, {"2", qRgb(0x30, 0x20, 0x10)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteText(dir / "muralo.ini", std::string("[main]\r\nBColorMode=") + c.mode + "\r\nBColorUser=6307872\r\n");
        int draws = 0;
        CoreDeps deps = Deps();
        // Each draw returns a different value, so a second draw would change the colour, and the
        // draws counter exposes it.
        deps.Random = [&draws] { return std::uint32_t(0x00102030 + 0x010101 * draws++); };
        core = std::make_unique<Core>(deps);
        core->FormCreate();
        desktop.desktopColor = 0x00102030;
        desktop.applyCalls.clear();
        Change(core->applier(), home + "half.png", wsCenter, false);
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        const QImage shown = desktop.applyCalls[0].pixels;
        // The fill colour comes in BGR order, so it is unpacked into RGB before it is compared.
        EXPECT_EQ(QColor(desktop.applyCalls[0].fillColorBGR & 0xFF, (desktop.applyCalls[0].fillColorBGR >> 8) & 0xFF,
                         (desktop.applyCalls[0].fillColorBGR >> 16) & 0xFF)
                      .rgb(),
                  c.behind);
        // The picture is centred in the 64x40 work area at (24, 12).
        EXPECT_EQ(shown.pixel(24, 12), c.behind);
        // (30, 20) falls inside the picture, so it is alpha 128 red blended over the background.
        // For example, with a red background value of 0x20, (255*128 + 32*127)/255 is about 144.
        const QRgb mixed = shown.pixel(30, 20);
        EXPECT_NEAR(qRed(mixed), (255 * 128 + qRed(c.behind) * 127) / 255, 1);
        EXPECT_NEAR(qGreen(mixed), qGreen(c.behind) * 127 / 255, 1);
        EXPECT_NEAR(qBlue(mixed), qBlue(c.behind) * 127 / 255, 1);
        // At most one draw means that the random colour is chosen once and then shared by the
        // blend and the desktop fill.
        EXPECT_LE(draws, 1);
    }
}

// Mode 0 takes the dominant colour of the picture. Counting its trace line across the whole log
// shows that one preparation computes it only once.
TEST_F(ApplierTest, DominantColourIsComputedOncePerPreparation) {
    std::string pic = Picture("p.bmp", qRgb(1, 2, 3), QSize(16, 16));
    WriteText(dir / "muralo.ini", "[main]\r\nBColorMode=0\r\n");
    Core& k = MakeCore();
    Change(k.applier(), pic, wsCenter, false);
    std::string text = Log();
    size_t count = 0;
    for (size_t at = text.find("GetDominantColor->"); at != std::string::npos;
         at = text.find("GetDominantColor->", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

// The same failure on two changes must produce only one message to the user.
TEST_F(ApplierTest, ApplyFailureIsLoggedAndToldOnce) {
    std::string pic = Picture("p.bmp");
    Core& k = MakeCore();
    desktop.applyResult = {false, "no desktop here"};
    Change(k.applier(), pic, wsAuto, false);
    Change(k.applier(), pic, wsAuto, false);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(LogHas("Wallpaper not applied (fake): no desktop here"));
    // Only what the desktop shows becomes the current wallpaper.
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), "");
    EXPECT_NE(k.applier().LastError().find("no desktop here"), std::string::npos);
}

// A desktop whose shell is gone cannot tell its colour either: black fills the rest, and only the hand-over's
// failure, if it fails too, is told.
TEST_F(ApplierTest, ADesktopColourThatCannotBeReadIsBlackAndNoMessage) {
    // A desktopColor of -1 makes the fake's colour read fail.
    const std::string pic = Picture("small.bmp", qRgb(255, 0, 0), QSize(16, 16));
    const std::string gone = "the Plasma shell (org.kde.plasmashell) is not running";
    const struct {
        const char* name;
        platform::ApplyResult handOver;
        std::vector<std::string> told;
    } cases[] = {
        {"shown", {true, {}}, {}},
        {"refused", {false, gone}, {"The desktop could not show the wallpaper: " + gone}},
    };
    // Both outcomes of the hand-over are tried, so the black fill cannot depend on whether the
    // desktop accepted the picture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Core& k = MakeCore();
        ui.messages.clear();
        desktop.desktopColor = -1;
        desktop.applyResult = c.handOver;
        desktop.applyCalls.clear();
        const WallpaperApplier::Outcome outcome = Change(k.applier(), pic, wsCenter, false);
        EXPECT_EQ(outcome.shown, c.handOver.ok);
        ASSERT_EQ(desktop.applyCalls.size(), 1u);
        EXPECT_EQ(desktop.applyCalls[0].fillColorBGR, 0u);
        EXPECT_EQ(desktop.applyCalls[0].pixels.pixel(0, 0), qRgb(0, 0, 0));
        // Settle lets anything the applier still does after the outcome finish, so a late message
        // would be counted too.
        Settle(k);
        EXPECT_EQ(ui.messages, c.told);
    }
}

// Only the owner can read the old output file, yet the change must still replace its content.
TEST_F(ApplierTest, ReadOnlyOutputIsStillReplaced) {
    std::string pic = Picture("p.bmp");
    WriteText(dir / "Wallpaper.bmp", "old");
    fs::permissions(dir / "Wallpaper.bmp", fs::perms::owner_read);
    Core& k = MakeCore();
    Change(k.applier(), pic, wsAuto, false);
    EXPECT_NE(ReadText(dir / "Wallpaper.bmp"), "old");
}

// Each change's picture and how it ended, in the order they end.
using Ends = std::vector<std::pair<std::string, std::string>>;
// The shared_ptr keeps the list alive inside the connected lambda. The connection has no context
// object and lasts as long as the applier.
std::shared_ptr<Ends> RecordEnds(WallpaperApplier& applier) {
    auto ends = std::make_shared<Ends>();
    // A superseded change is labelled as such whatever its other flags say. Only names are
    // recorded, so the expected lists stay short.
    QObject::connect(&applier, &WallpaperApplier::changeFinished, [ends](const WallpaperApplier::Outcome& o) {
        ends->emplace_back(fs::path(o.path).filename().string(), o.superseded ? "superseded"
                                                                 : o.shown    ? "shown"
                                                                              : "failed: " + o.error);
    });
    return ends;
}

// first starts at once. second waits, and third replaces it in the single waiting slot, so second
// ends as superseded before first is even shown.
TEST_F(ApplierTest, ChangesAskedForDuringAChangeWaitTheNewestRunsNext) {
    std::string first = Picture("first.bmp", qRgb(255, 0, 0));
    std::string second = Picture("second.bmp", qRgb(0, 255, 0));
    std::string third = Picture("third.bmp", qRgb(0, 0, 255));
    Core& k = MakeCore();
    const auto ends = RecordEnds(k.applier());
    ASSERT_TRUE(k.applier().SetWallpaper(first, wsCenter, false));
    ASSERT_TRUE(k.applier().SetWallpaper(second, wsCenter, false));
    ASSERT_TRUE(k.applier().SetWallpaper(third, wsCenter, false));
    // Asking returns at once: nothing has reached the desktop yet.
    EXPECT_TRUE(desktop.applyCalls.empty());
    EXPECT_TRUE(k.applier().Busy());
    Settle(k);
    // Only two pictures reach the desktop. The second call shows third's blue at (32, 20), which
    // lies inside a 32x32 picture centred in the 64x40 work area.
    EXPECT_EQ(*ends, (Ends{{"second.bmp", "superseded"}, {"first.bmp", "shown"}, {"third.bmp", "shown"}}));
    ASSERT_EQ(desktop.applyCalls.size(), 2u);
    EXPECT_EQ(desktop.applyCalls[1].pixels.pixel(32, 20), qRgb(0, 0, 255));
    EXPECT_EQ(k.applier().GetCurrentWallpaper(), third);
}

// A command line's picture that waits behind a running change is not replaced by a newer request (the tray, the
// schedule, the browser): it is shown, and then the newer one, so the second start's "done" is true.
TEST_F(ApplierTest, ACommandLinesPictureKeepsItsPlaceBehindARunningChange) {
    // The running change holds the applier. The command line's picture then waits, newer and
    // newest arrive after it, and only newer is replaced.
    const std::string running = Picture("running.bmp", qRgb(255, 0, 0));
    const std::string asked = Picture("asked.bmp", qRgb(0, 255, 0));
    const std::string newer = Picture("newer.bmp", qRgb(0, 0, 255));
    const std::string newest = Picture("newest.bmp", qRgb(9, 9, 9));
    Core& k = MakeCore();
    const auto ends = RecordEnds(k.applier());
    ASSERT_TRUE(k.applier().SetWallpaper(running, wsCenter, false));
    std::optional<std::string> answer;
    k.commandLine().WMCOPYDATA("muralo asked.bmp", home, [&answer](const std::string& failure) { answer = failure; });
    ASSERT_TRUE(k.applier().SetWallpaper(newer, wsCenter, false));
    ASSERT_TRUE(k.applier().SetWallpaper(newest, wsCenter, false));
    ASSERT_TRUE(test::WaitUntil([&] { return answer.has_value() && !k.applier().Busy(); }));
    // An empty failure text means the command line was acted on successfully.
    EXPECT_EQ(*answer, "");
    EXPECT_EQ(
        *ends,
        (Ends{{"newer.bmp", "superseded"}, {"running.bmp", "shown"}, {"asked.bmp", "shown"}, {"newest.bmp", "shown"}}));
    ASSERT_EQ(desktop.applyCalls.size(), 3u);
    EXPECT_EQ(desktop.applyCalls[1].pixels.pixel(32, 20), qRgb(0, 255, 0));
    // Only the command line's picture enters the history, because the other changes pass false for
    // addToHistory.
    EXPECT_EQ(k.settings().Ini().ReadSectionValues(History::kSection), std::vector<std::string>{asked});
}

// The plug-ins see the picture on the GUI thread; decoding and laying out happen elsewhere, and the steps keep
// their order in the log.
TEST_F(ApplierTest, PluginsRunOnTheGuiThreadBetweenLoadAndPlacement) {
    // The runner records whether it runs on the GUI thread and checks that it receives the
    // original path and the decoded size before anything is laid out.
    std::string pic = Picture("p.bmp", qRgb(9, 9, 9), QSize(16, 16));
    Core& k = MakeCore();
    std::vector<bool> onGuiThread;
    k.applier().SetPluginRunner([&](QImage& picture, TCommandQueue&, const std::string& path) {
        onGuiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        EXPECT_EQ(path, pic);
        EXPECT_EQ(picture.size(), QSize(16, 16));
        Trace("plug-ins saw it");
    });
    Change(k.applier(), pic, wsCenter, false);
    Change(k.applier(), pic, wsTile, false);
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true}));
    const std::string text = Log();
    // Each search starts at the previous match, so the lines must appear in this order. Both
    // changes log them, so the first change's sequence is enough.
    std::size_t at = 0;
    for (const char* line : {"setwallpapeer proc, file:", "PrepareWallpaper->", "bmp save", "plug-ins saw it",
                             "GetSettedColor->", "FindWindowsDir->", "SystemParametersInfo", "SetWallpapeer-<"}) {
        const std::size_t next = text.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " missing or out of order";
        at = next;
    }
}

// Whatever stage fails, the change ends once, says why, and the next change still runs.
TEST_F(ApplierTest, AFailureAtAnyStageEndsTheChangeOnce) {
    // Each case breaks one stage: the decode, a plug-in that throws, an output path blocked by a
    // non-empty folder, or a refused hand-over.
    const std::string good = Picture("good.bmp", qRgb(0, 200, 0));
    WriteText(dir / "bad.bmp", "BM this is not a bitmap at all");
    struct Case {
        const char* stage;
        std::string picture;
        std::function<void(Core&)> arrange;
    };
    const std::vector<Case> cases = {
        {"decode", home + "bad.bmp", [](Core&) {}},
        {"plug-in", good,
         [](Core& k) {
             k.applier().SetPluginRunner(
                 [](QImage&, TCommandQueue&, const std::string&) { throw std::runtime_error("plug-in broke"); });
         }},
        {"output file", good, [this](Core&) { fs::create_directories(dir / "Wallpaper.bmp" / "x"); }},
        {"hand-over", good,
         [this](Core&) {
             desktop.applyResult = {false, "refused"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Everything the previous case left behind is cleared first, including the output, the
        // settings, the desktop's answer and its recorded calls.
        fs::remove_all(dir / "Wallpaper.bmp");
        fs::remove(dir / "muralo.ini");
        desktop.applyResult = {true, {}};
        desktop.applyCalls.clear();
        Core& k = MakeCore();
        c.arrange(k);
        // The counter is connected to this case's core, so it counts only this change's ends.
        int ends = 0;
        QObject::connect(&k.applier(), &WallpaperApplier::changeFinished,
                         [&](const WallpaperApplier::Outcome&) { ++ends; });
        const WallpaperApplier::Outcome outcome = Change(k.applier(), c.picture, wsCenter, true);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(k.applier().Busy());
        EXPECT_EQ(k.applier().GetCurrentWallpaper(), "");
        // Nothing is stuck: the next change runs.
        fs::remove_all(dir / "Wallpaper.bmp");
        desktop.applyResult = {true, {}};
        k.applier().SetPluginRunner({});
        EXPECT_EQ(Change(k.applier(), good, wsCenter, true).error, "");
        EXPECT_EQ(k.applier().GetCurrentWallpaper(), good);
    }
}

} // namespace
} // namespace muralo::testing
