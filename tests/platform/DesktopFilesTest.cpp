/*
 * Tests the desktop integration helpers against temporary XDG folders. It covers quoting a program
 * path for an Exec line, resolving the config and data homes, switching the login autostart entry,
 * choosing a startup line for sessions that run no autostart entries, and installing the packaged
 * desktop entry, MIME package and icons. Each fixture builds its XdgDirs inside a TempDir, so the
 * real home is left alone. Checks that need an outside tool (the validator, session runners, MIME
 * database, GIO) go through the missing-tool skip when that tool is absent.
 */
#include "TestSupport.h"
#include "platform/DesktopTools.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::platform {
namespace {

using test::ReadText;
using test::TempDir;

// A path is quoted only when it holds a space or a reserved character such as a quote, $,
// backtick, backslash, apostrophe, ~ or ;. Inside quotes, quote, $, backtick and backslash get a
// backslash, and then every backslash is doubled again by the value's own string escaping. A
// newline is written as \n, % always becomes %%, and non-ASCII bytes pass through.
TEST(DesktopEntryExecTest, QuotesAndEscapesAsTheDesktopEntryRulesSay) {
    struct Case {
        const char* path;
        const char* exec; // as it stands in the file
    };
    // For example, a quote in the path stands in the file as two backslashes and the quote: one
    // from the Exec quoting rule, one from the value escaping.
    const Case cases[] = {
        {"/usr/bin/muralo", "/usr/bin/muralo"},
        {"/opt/my apps/muralo", "\"/opt/my apps/muralo\""},
        {"/opt/say \"hi\"/muralo", "\"/opt/say \\\\\"hi\\\\\"/muralo\""},
        {"/opt/$HOME/muralo", "\"/opt/\\\\$HOME/muralo\""},
        {"/opt/back\\slash/muralo", "\"/opt/back\\\\\\\\slash/muralo\""},
        {"/opt/100%/muralo", "/opt/100%%/muralo"},
        {"/opt/100% sure/muralo", "\"/opt/100%% sure/muralo\""},
        {"/opt/it's/muralo", "\"/opt/it's/muralo\""},
        {"/opt/tick`/muralo", "\"/opt/tick\\\\`/muralo\""},
        {"/opt/new\nline/muralo", "\"/opt/new\\nline/muralo\""},
        {"/opt/a~b;c/muralo", "\"/opt/a~b;c/muralo\""},
        {"/opt/caf\xc3\xa9/muralo", "/opt/caf\xc3\xa9/muralo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntryExec(c.path), c.exec) << c.path;
}

// A variable is kept only if it is absolute, losing a trailing slash. An unset, empty or relative
// value falls back to HOME plus .config or .local/share, and HOME's own trailing slash is not
// doubled.
TEST(XdgDirsTest, AbsoluteValuesOrTheHomeDefaults) {
    struct Case {
        std::optional<std::string> config;
        std::optional<std::string> data;
        const char* configHome;
        const char* dataHome;
    };
    const Case cases[] = {
        {"/cfg", "/dat/", "/cfg", "/dat"},
        {std::nullopt, std::nullopt, "/home/me/.config", "/home/me/.local/share"},
        {"relative/cfg", "", "/home/me/.config", "/home/me/.local/share"},
    };
    // HOME is held for every case, while each loop pass sets the two XDG variables from its own
    // case.
    const test::ScopedEnv home("HOME", "/home/me/");
    for (const auto& c : cases) {
        const test::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        const test::ScopedEnv data("XDG_DATA_HOME", c.data);
        const auto dirs = XdgDirs::FromEnvironment();
        EXPECT_EQ(dirs.configHome, c.configHome);
        EXPECT_EQ(dirs.dataHome, c.dataHome);
    }
}

// Checks a desktop entry with the freedesktop validator when it is installed.
void ExpectValidEntry(const std::string& path) {
    ToolRunner tools;
    const auto validator = tools.Find("desktop-file-validate");
    // An empty result from Find means the tool is not on the search path, so the check is skipped
    // rather than failed.
    if (validator.empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "desktop-file-validate is not installed (desktop-file-utils)";
    const auto result = tools.Run(validator, {QString::fromStdString(path)});
    // The tool's output and errors are streamed so a failure shows the validator's complaints.
    EXPECT_TRUE(result.Succeeded()) << path << ":\n" << result.out << result.err;
}

// Returns the permission bits of the path, including setuid, setgid and sticky (mask 07777), or -1
// when stat fails, as for a path that does not exist.
int ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Member order matters: dirs_ is built from dir_ and autostart_ from dirs_, and members initialise
// in declaration order.
class AutostartTest : public ::testing::Test {
protected:
    TempDir dir_;
    XdgDirs dirs_{dir_.Path() + "config", dir_.Path() + "data"};
    Autostart autostart_{dirs_};
};

TEST_F(AutostartTest, OnWritesTheEntryAgainForANewPathAndOffRemovesIt) {
    const auto path = autostart_.EntryPath();
    // The entry goes in the config home's autostart folder, named by the application id.
    EXPECT_EQ(path, dir_.Path() + "config/autostart/org.muralo.Muralo.desktop");
    EXPECT_FALSE(autostart_.IsOn());

    // Set answers an empty string on success and a reason otherwise.
    ASSERT_EQ(autostart_.Set(true, "/usr/bin/muralo"), "");
    const std::string expected =
        "[Desktop Entry]\nType=Application\nName=Muralo\nComment=Desktop wallpaper manager\n"
        "TryExec=/usr/bin/muralo\nExec=/usr/bin/muralo\nIcon=org.muralo.Muralo\nTerminal=false\n"
        "X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-Delay=5\n";
    EXPECT_EQ(ReadText(path), expected);
    EXPECT_TRUE(autostart_.IsOn());
    // Folders that Set has to create are made 0700.
    EXPECT_EQ(ModeOf(dir_.Path() + "config"), 0700) << "folders made for the user are the user's alone";
    EXPECT_EQ(ModeOf(dir_.Path() + "config/autostart"), 0700);

    // Setting on again with the same path leaves the same text. A new path rewrites the Exec line,
    // quoted here because of its space.
    ASSERT_EQ(autostart_.Set(true, "/usr/bin/muralo"), "");
    EXPECT_EQ(ReadText(path), expected);
    ASSERT_EQ(autostart_.Set(true, "/opt/new place/muralo"), "");
    EXPECT_NE(ReadText(path).find("\nExec=\"/opt/new place/muralo\"\n"), std::string::npos) << ReadText(path);
    EXPECT_TRUE(autostart_.IsOn());

    // Switching off deletes the file, and switching off with no entry left still succeeds.
    EXPECT_EQ(autostart_.Set(false, {}), "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    EXPECT_FALSE(autostart_.IsOn());
    EXPECT_EQ(autostart_.Set(false, {}), "") << "nothing to remove is done too";
}

// A folder that already exists keeps its permissions: only folders Set creates get 0700.
TEST_F(AutostartTest, AnExistingFolderKeepsItsMode) {
    const auto folder = dir_.MakeDir("config/autostart");
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(autostart_.Set(true, "/usr/bin/muralo"), "");
    EXPECT_EQ(ModeOf(folder), 0755);
}

// IsOn reads only the [Desktop Entry] group. Hidden=true, with or without spaces around '=', or
// the autostart-enabled key set to false turns it off, while the same key in another group or in a
// comment line does not. Each text is tried under both the current and the old file name.
TEST_F(AutostartTest, AMaskedOrDisabledEntryIsOff) {
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=muralo\n", true},
        {"[Desktop Entry]\nExec=muralo\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=muralo\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=muralo\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=muralo\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=muralo\n[Desktop Action x]\nHidden=true\n", true},
        {"# Hidden=true\n[Desktop Entry]\nExec=muralo\n", true},
    };
    for (const auto& c : cases) {
        for (const char* name : {"org.muralo.Muralo.desktop", "muralo.desktop"}) {
            // The entry is deleted after each check, so the next name or case starts with only its
            // own file present.
            test::WriteScript(dir_.MakeDir("config/autostart") + name, c.text);
            EXPECT_EQ(autostart_.IsOn(), c.on) << name << ": " << c.text;
            ::unlink((dir_.Path() + "config/autostart/" + name).c_str());
        }
    }
}

// Earlier versions wrote "muralo.desktop": it still counts while it is the only entry, and any use of the
// switch leaves one entry at most, of the new name.
TEST_F(AutostartTest, AnEntryOfTheOldNameCountsUntilTheSwitchReplacesIt) {
    // kOn is an entry that runs; kMasked is one hidden by Hidden=true.
    constexpr const char* kOn = "[Desktop Entry]\nType=Application\nExec=/old/muralo\n";
    constexpr const char* kMasked = "[Desktop Entry]\nExec=/usr/bin/muralo\nHidden=true\n";
    struct Case {
        const char* old;     // the entry of the old name
        const char* current; // the entry of the new name; null: none
        bool on;             // as read
        bool switchTo;
    };
    // The old name counts only when no entry of the new name exists, so the fourth case reads off
    // and the fifth on, whatever the old file says. After any Set the old file is gone, and the
    // new one exists exactly when switched on.
    const Case cases[] = {
        {kOn, nullptr, true, true},  {kOn, nullptr, true, false}, {kMasked, nullptr, false, true},
        {kOn, kMasked, false, true}, // the new name's entry is the one the session reads
        {kMasked, kOn, true, false},
    };
    const auto old = dir_.Path() + "config/autostart/muralo.desktop";
    for (const auto& c : cases) {
        test::WriteScript(dir_.MakeDir("config/autostart") + "muralo.desktop", c.old);
        ::unlink(autostart_.EntryPath().c_str());
        // The new-name entry from the previous pass was unlinked just before, so a case with none
        // really has none.
        if (c.current)
            test::WriteScript(autostart_.EntryPath(), c.current);
        EXPECT_EQ(autostart_.IsOn(), c.on) << c.old << " / " << (c.current ? c.current : "none");
        ASSERT_EQ(autostart_.Set(c.switchTo, "/usr/bin/muralo"), "");
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(old))) << c.old;
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(autostart_.EntryPath())), c.switchTo) << c.old;
        EXPECT_EQ(autostart_.IsOn(), c.switchTo) << c.old;
    }
}

// The old entry is removed only after the new one is written. A folder sitting on the new entry's
// path makes the write fail, Set returns a reason, and the old file's text is unchanged.
TEST_F(AutostartTest, AFailedSwitchKeepsTheOldEntry) {
    const auto folder = dir_.MakeDir("config/autostart");
    test::WriteScript(folder + "muralo.desktop", "[Desktop Entry]\nExec=/old/muralo\n");
    dir_.MakeDir("config/autostart/org.muralo.Muralo.desktop"); // a folder where the entry goes: no write succeeds
    EXPECT_NE(autostart_.Set(true, "/usr/bin/muralo"), "");
    EXPECT_EQ(ReadText(folder + "muralo.desktop"), "[Desktop Entry]\nExec=/old/muralo\n");
}

// The path holds an apostrophe, quotes, a percent sign, a dollar and a backslash, each needing
// quoting or escaping for the validator to accept the entry.
TEST_F(AutostartTest, TheEntryPassesTheValidatorEvenForAnAwkwardPath) {
    ASSERT_EQ(autostart_.Set(true, "/opt/it's \"100%\" $HOME\\muralo"), "");
    ExpectValidEntry(autostart_.EntryPath());
}

// What the session does with the entry, asked of two real runners of autostart entries (systemd's, and
// Openbox's, which runs what Exec names without looking first): the program starts at login while it is
// installed, and once it is removed (a purged package) the entry is passed over.
TEST_F(AutostartTest, TheSessionSkipsTheEntryOnceTheProgramIsGone) {
    // The first runner is a unit generator, which takes three output folders, all pointed at
    // units/ here. The second is asked to list entries.
    const std::string units = dir_.Path() + "units/";
    const struct {
        const char* name;
        std::string program;
        QStringList arguments;
    } runners[] = {
        {"systemd",
         "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator",
         {QString::fromStdString(units), QString::fromStdString(units), QString::fromStdString(units)}},
        {"openbox", "/usr/lib/x86_64-linux-gnu/openbox-xdg-autostart", {QStringLiteral("--list")}},
    };
    for (const auto& runner : runners) {
        // A runner that is not executable at its fixed path leads to the missing-tool skip.
        if (!QFileInfo(QString::fromStdString(runner.program)).isExecutable())
            MURALO_SKIP_FOR_MISSING_TOOL() << runner.program << " is not installed (systemd, openbox)";
        // A folder with a space is tried too, so the runners must also honour a quoted Exec.
        for (const char* folder : {"bin", "my apps"}) {
            SCOPED_TRACE(std::string(runner.name) + ", " + folder);
            const std::string program = dir_.MakeDir(folder) + "muralo";
            // The program is a script that does nothing; only whether it exists matters to the
            // runners.
            test::WriteScript(program, "#!/bin/sh\n");
            ASSERT_EQ(autostart_.Set(true, program), "");
            // Whether the runner would start the entry at login.
            const auto startsAtLogin = [&] {
                // The output folder is emptied before each run, so a unit left by the first call
                // cannot make the second check pass.
                QDir(QString::fromStdString(units)).removeRecursively();
                dir_.MakeDir("units");
                // The runners see only the test's config home, and XDG_CONFIG_DIRS names a folder
                // never created, so no system-wide entries are read.
                const test::ScopedEnv config("XDG_CONFIG_HOME", dirs_.configHome);
                const test::ScopedEnv system("XDG_CONFIG_DIRS", dir_.Path() + "none");
                const auto result = ToolRunner().Run(runner.program, runner.arguments);
                EXPECT_TRUE(result.Succeeded()) << result.out << result.err;
                // Started means the generator wrote the app's service unit, or the lister marked
                // the entry with [*].
                return QFileInfo::exists(QString::fromStdString(units + "app-org.muralo.Muralo@autostart.service")) ||
                       result.out.find("[*] Muralo") != std::string::npos;
            };
            // The entry's TryExec names the program, so once the program is unlinked the runners
            // must pass the entry over.
            EXPECT_TRUE(startsAtLogin()) << ReadText(autostart_.EntryPath());
            ::unlink(program.c_str());
            EXPECT_FALSE(startsAtLogin()) << "a removed program is still started at login:\n"
                                          << ReadText(autostart_.EntryPath());
        }
    }
}

TEST_F(AutostartTest, AnUnwritableFolderIsAReasonNotAnException) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // A folder without write permission makes Set fail with a reason naming the entry path, and no
    // exception escapes. The mode is restored at the end so the temporary folder can be cleaned
    // up.
    const auto folder = dir_.MakeDir("config/autostart");
    ::chmod(folder.c_str(), 0500);
    std::string error;
    EXPECT_NO_THROW(error = autostart_.Set(true, "/usr/bin/muralo"));
    EXPECT_NE(error.find(autostart_.EntryPath()), std::string::npos) << error;
    EXPECT_FALSE(autostart_.IsOn());
    ::chmod(folder.c_str(), 0700);
}

// A line, and the file to add it to, comes back only for sessions that run no autostart entries.
// These are recognised by currentDesktop, by a socket or signature field, or by the window manager
// name when no desktop is set. Desktops that run entries themselves, or an unknown window manager,
// get nullopt.
TEST(SessionStartupLineTest, SessionsThatRunNoAutostartEntriesGetTheirOwnLine) {
    struct Case {
        const char* name;
        SessionInfo session;
        const char* windowManager;
        std::optional<StartupLine> line;
    };
    const auto session = [](const char* desktop, const char* display, const char* wayland) {
        SessionInfo info;
        info.currentDesktop = desktop;
        info.display = display;
        info.waylandDisplay = wayland;
        return info;
    };
    // With swaySock and i3Sock both set to one path, the case expects the line for swaySock, so
    // that field has to be tested first.
    SessionInfo swayBySocket = session("", "", "wayland-1");
    swayBySocket.swaySock = "/run/user/1000/sway-ipc.sock";
    swayBySocket.i3Sock = swayBySocket.swaySock;
    SessionInfo i3BySocket = session("", ":0", "");
    i3BySocket.i3Sock = "/run/user/1000/i3/ipc-socket.1";
    SessionInfo hyprland = session("", "", "wayland-1");
    hyprland.hyprlandSignature = "abc";
    // With desktopSession set, the same window manager gets no line, unlike the bare case with it
    // empty.
    SessionInfo openboxSession = session("", ":0", "");
    openboxSession.desktopSession = "openbox";
    // When currentDesktop names a desktop, a leftover swaySock is not enough for a line.
    SessionInfo staleSway = session("XFCE", ":0.0", "");
    staleSway.swaySock = "/run/user/1000/sway-ipc.sock";
    const StartupLine sway{"exec muralo", "~/.config/sway/config"}, i3{"exec muralo", "~/.config/i3/config"};
    const Case cases[] = {
        {"sway", session("sway", "", "wayland-1"), "", sway},
        {"sway by its socket", swayBySocket, "", sway},
        {"i3", session("i3", ":0", ""), "i3", i3},
        {"i3 by its socket", i3BySocket, "", i3},
        {"Hyprland", hyprland, "", StartupLine{"exec-once = muralo", "~/.config/hypr/hyprland.conf"}},
        {"Openbox alone", session("", ":0", ""), "Openbox", StartupLine{"muralo &", "~/.config/openbox/autostart"}},
        {"Openbox's session script", openboxSession, "Openbox", std::nullopt},
        {"LXDE on Openbox", session("LXDE", ":0", ""), "Openbox", std::nullopt},
        {"GNOME", session("ubuntu:GNOME", "", "wayland-0"), "", std::nullopt},
        {"KDE", session("KDE", ":0", ""), "KWin", std::nullopt},
        {"XFCE with a stale sway socket", staleSway, "Xfwm4", std::nullopt},
        {"an X11 window manager of unknown habits", session("", ":0", ""), "Fluxbox", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto line = SessionStartupLine(c.session, c.windowManager, "muralo");
        // has_value is compared first, so a wrong nullopt fails with the case name before anything
        // is dereferenced.
        ASSERT_EQ(line.has_value(), c.line.has_value()) << c.name;
        if (line) {
            EXPECT_EQ(line->line, c.line->line) << c.name;
            EXPECT_EQ(line->file, c.line->file) << c.name;
        }
    }
}

// The files data/ holds and a package installs.
std::string DataFile(const std::string& name) {
    return ReadText(std::string(MURALO_DATA_DIR) + "/" + name);
}

// Collects the packaged entry, the MIME package and every icon file under icons/. Each icon is
// keyed by its path relative to that folder, such as 48x48/apps/org.muralo.Muralo.png, so it can
// be written to the same place under hicolor.
DesktopFileSet PackagedFiles() {
    DesktopFileSet files{DataFile("org.muralo.Muralo.desktop"), DataFile("org.muralo.Muralo.xml"), {}};
    const QString icons = QStringLiteral(MURALO_DATA_DIR "/icons/");
    for (QDirIterator it(icons, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        files.icons.push_back({path.mid(icons.size()).toStdString(), ReadText(path.toStdString())});
    }
    return files;
}

class FileTypeTest : public ::testing::Test {
protected:
    std::string Data(const std::string& name) const { return dirs_.dataHome + "/" + name; }

    TempDir dir_;
    XdgDirs dirs_{dir_.Path() + "config", dir_.Path() + "data"};
};

TEST_F(FileTypeTest, WritesThePackagesFilesWithTheProgramsPathAndRebuildsTheDatabase) {
    const DesktopFileSet files = PackagedFiles();
    // At least one PNG for each of the eight sizes checked below, plus a scalable one.
    ASSERT_GE(files.icons.size(), 9u) << "eight sizes and the scalable icon";
    ToolRunner tools;
    ASSERT_EQ(RegisterFileType(dirs_, "/opt/my apps/muralo", files, tools), "");

    const auto package = ReadText(Data("mime/packages/org.muralo.Muralo.xml"));
    // The MIME package is copied byte for byte. The pieces then check that the package itself
    // declares the type, its parent, icons and glob.
    EXPECT_EQ(package, files.mimePackage);
    for (const char* piece :
         {"<mime-type type=\"application/x-muralo-picture-list\">", "<comment>Muralo picture list file</comment>",
          "<sub-class-of type=\"text/plain\"/>", "<icon name=\"org.muralo.Muralo\"/>",
          "<generic-icon name=\"text-x-generic\"/>", "<glob pattern=\"*.lst\"/>"})
        EXPECT_NE(package.find(piece), std::string::npos) << piece;

    for (const auto& icon : files.icons)
        EXPECT_EQ(ReadText(Data("icons/hicolor/" + icon.path)), icon.data) << icon.path;
    // Each PNG must decode and have the size its folder names; for example, 48x48/apps holds a 48
    // by 48 image.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const auto name = std::to_string(size);
        const QImage icon(
            QString::fromStdString(Data("icons/hicolor/" + name + "x" + name + "/apps/org.muralo.Muralo.png")));
        EXPECT_EQ(icon.size(), QSize(size, size)) << name;
    }

    // The installed entry, with the program's own path where the package has the bare name.
    const auto entry = ReadText(Data("applications/org.muralo.Muralo.desktop"));
    // Only the first "\nExec=muralo " is swapped for the quoted program path, and the rest of the
    // written entry must match the package exactly.
    std::string expected = files.entry;
    const std::string bare = "\nExec=muralo ";
    expected.replace(expected.find(bare), bare.size(), "\nExec=\"/opt/my apps/muralo\" ");
    EXPECT_EQ(entry, expected);
    ExpectValidEntry(Data("applications/org.muralo.Muralo.desktop"));
    // The packaged entry is validated too, since the installed one differs only in its Exec line.
    ExpectValidEntry(MURALO_DATA_DIR "/org.muralo.Muralo.desktop");

    // The database rebuild needs the tool; with it, globs2 must map *.lst to the new type.
    if (tools.Find("update-mime-database").empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "update-mime-database is not installed (shared-mime-info)";
    EXPECT_NE(ReadText(Data("mime/globs2")).find(":application/x-muralo-picture-list:*.lst"), std::string::npos)
        << ReadText(Data("mime/globs2"));

    // A file manager's view of a list file, through GIO reading the user's database.
    ToolOptions user;
    // GIO runs with XDG_DATA_HOME set to the test's data home, so it reads the database just built
    // there.
    user.environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dirs_.dataHome));
    const ToolRunner userTools(user);
    if (userTools.Find("gio").empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "gio is not installed (libglib2.0-bin)";
    test::WriteScript(dir_.File("pictures.lst"), "/home/me/a.jpg\n");
    const auto info = userTools.Run(userTools.Find("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                                            QStringLiteral("standard::content-type"),
                                                            QString::fromStdString(dir_.File("pictures.lst"))});
    EXPECT_NE(info.out.find("standard::content-type: application/x-muralo-picture-list"), std::string::npos)
        << info.out << info.err;
}

// The Exec command must be exactly the bare name, followed by a space or the line end. A longer
// name like muralox, a name only in TryExec, or an empty entry is refused, and nothing is written.
TEST_F(FileTypeTest, TheProgramTakesThePlaceOfTheBareNameInTheExecLine) {
    struct Case {
        const char* entry;
        const char* exec; // the line written; null: refused, nothing written
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=muralo %f\nType=Application\n", "Exec=/usr/bin/muralo %f"},
        {"[Desktop Entry]\nExec=muralo\n", "Exec=/usr/bin/muralo"},
        {"[Desktop Entry]\nExec=muralox %f\n", nullptr},
        {"[Desktop Entry]\nTryExec=muralo\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // The MIME package is minimal here; only the entry's Exec handling is under test.
        const DesktopFileSet files{c.entry, "<mime-info/>", {}};
        const auto error = RegisterFileType(dirs_, "/usr/bin/muralo", files, ToolRunner());
        const auto path = Data("applications/org.muralo.Muralo.desktop");
        if (!c.exec) {
            EXPECT_NE(error, "") << c.entry;
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path))) << c.entry;
            continue;
        }
        ASSERT_EQ(error, "") << c.entry;
        // The entry is unlinked after a passing case, so a later refused case cannot find a
        // leftover file.
        EXPECT_NE(ReadText(path).find(std::string("\n") + c.exec + "\n"), std::string::npos) << ReadText(path);
        ::unlink(path.c_str());
    }
}

// A second registration overwrites the entry: the new path appears, and no trace of the old one
// remains.
TEST_F(FileTypeTest, ANewProgramPathRewritesTheEntry) {
    ToolRunner tools;
    ASSERT_EQ(RegisterFileType(dirs_, "/usr/bin/muralo", PackagedFiles(), tools), "");
    ASSERT_EQ(RegisterFileType(dirs_, "/home/me/bin/muralo", PackagedFiles(), tools), "");
    const auto entry = ReadText(Data("applications/org.muralo.Muralo.desktop"));
    EXPECT_NE(entry.find("\nExec=/home/me/bin/muralo "), std::string::npos) << entry;
    EXPECT_EQ(entry.find("/usr/bin/muralo"), std::string::npos) << entry;
}

// A plain file where the data home should be makes folder creation fail, and the reason names the
// data home.
TEST_F(FileTypeTest, AFileInPlaceOfTheDataFolderIsAReason) {
    test::WriteScript(dir_.Path() + "data", "not a folder");
    const auto error = RegisterFileType(dirs_, "/usr/bin/muralo", PackagedFiles(), ToolRunner());
    EXPECT_NE(error.find(dirs_.dataHome), std::string::npos) << error;
}

// An empty program path is refused by both RegisterFileType and Autostart::Set before any folder
// is made, so neither XDG home exists afterwards.
TEST_F(FileTypeTest, NoProgramPathWritesNothing) {
    EXPECT_NE(RegisterFileType(dirs_, "", PackagedFiles(), ToolRunner()), "");
    EXPECT_NE(Autostart(dirs_).Set(true, ""), "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "data")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "config")));
}

// A script named update-mime-database, first on the search path, prints an error and exits 3.
// Registration still returns no reason and the MIME package is on disk, so a failed rebuild is not
// reported as a failure.
TEST_F(FileTypeTest, AFailingDatabaseUpdateIsNoFailureOfTheRegistration) {
    ToolOptions options;
    options.searchPath = {dir_.MakeDir("bin")};
    test::WriteScript(dir_.Path() + "bin/update-mime-database", "#!/bin/sh\necho broken >&2\nexit 3\n");
    EXPECT_EQ(RegisterFileType(dirs_, "/usr/bin/muralo", PackagedFiles(), ToolRunner(options)), "");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Data("mime/packages/org.muralo.Muralo.xml"))));
}

} // namespace
} // namespace muralo::platform
