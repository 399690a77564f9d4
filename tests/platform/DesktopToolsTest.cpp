/*
 * Tests the desktop helpers of the platform layer: mode texts, the desktop icon switch, starting a
 * display settings program and the display mode list. Most icon tests put shell scripts first on
 * the tools' search path. A fake gsettings keeps its keys as files in a temporary store, the
 * shared fake xfconf-query is given the same store, and both append their writes to one log, which
 * the tests read back to see what was written. The real tests run xfconfd on a private bus or
 * gsettings with the keyfile backend, and they skip when a tool is missing. GNOME cases are
 * answered by FakeShell on a private bus, served from its own thread. Display settings tests
 * install stub programs that record their arguments.
 */
#include "platform/DesktopTools.h"

#include "TestSupport.h"
#include "tests/support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace muralo::platform {
namespace {

using test::ReadText;
using test::TempDir;

// ModeTexts keeps one "WxH" per size and drops depth and refresh, so six modes of three sizes give
// three texts. It orders them widest first, and taller first when widths are equal: 1600x900
// leads, then the three 1280 modes by height 1024, 800, 720. No modes give no texts.
TEST(ModeTextsTest, DistinctSizesWidestFirst) {
    struct Case {
        std::vector<DisplayMode> modes;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{}, {}},
        {{{1024, 768, 24, 60.0}}, {"1024x768"}},
        {{{800, 600, 24, 60.0},
          {1920, 1080, 24, 60.0},
          {800, 600, 16, 75.0},
          {1920, 1080, 24, 59.94},
          {1280, 1024, 32, 0.0},
          {800, 600, 24, 56.0}},
         {"1920x1080", "1280x1024", "800x600"}},
        {{{1280, 720, 24, 60.0}, {1280, 1024, 24, 60.0}, {1280, 800, 24, 60.0}, {1600, 900, 24, 60.0}},
         {"1600x900", "1280x1024", "1280x800", "1280x720"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeTexts(c.modes), c.texts);
}

// Only the desktop name varies between the icon cases. Display ":0" and type "x11" make them plain
// X11 sessions.
SessionInfo X11Session(const std::string& desktop) {
    SessionInfo session;
    session.display = ":0";
    session.sessionType = "x11";
    session.currentDesktop = desktop;
    return session;
}

// gsettings over files: "$GSETTINGS_STORE/keys" lists the installed keys as "schema key default",
// "$GSETTINGS_STORE/schema key" holds a key's value as gsettings prints it, and every set is logged.
// With "$GSETTINGS_STORE/forget" present, set stores nothing, as without a session bus.
constexpr const char* kFakeGsettings = R"sh(#!/bin/sh
store="$GSETTINGS_STORE"
line=$(grep -F "$2 $3 " "$store/keys" 2>/dev/null | head -n 1)
[ -n "$line" ] || { echo "No such schema \"$2\"" >&2; exit 1; }
case "$1" in
  writable) echo true ;;
  set) echo "set $2 $3 $4" >> "$store/log"; [ -e "$store/forget" ] || printf '%s\n' "$4" > "$store/$2 $3" ;;
  get) if [ -e "$store/$2 $3" ]; then cat "$store/$2 $3"; else echo "${line#"$2 $3 "}"; fi ;;
  *) echo "unexpected command $1" >&2; exit 2 ;;
esac
)sh";

// Gives both fake tools one store folder and one log. The keys file lists the installed keys with
// their defaults, and each default is what showing writes back when no earlier value is known.
class DesktopIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = dir_.MakeDir("store");
        const auto bin = dir_.MakeDir("bin");
        test::WriteScript(bin + "gsettings", kFakeGsettings);
        test::WriteScript(bin + "xfconf-query", test::kFakeXfconfQuery);
        // Only the fake tools' folder is searched, so installed gsettings or xfconf-query are
        // never reached.
        tools_.searchPath = {bin};
        tools_.environment.insert(QStringLiteral("GSETTINGS_STORE"), QString::fromStdString(store_));
        tools_.environment.insert(QStringLiteral("XFCONF_STORE"), QString::fromStdString(store_));
        // The fake gsettings logs to "$GSETTINGS_STORE/log", the same file, so one log holds the
        // writes of both tools in order.
        tools_.environment.insert(QStringLiteral("XFCONF_LOG"), QString::fromStdString(store_ + "log"));
        test::WriteScript(store_ + "keys", "org.mate.background show-desktop-icons true\n"
                                           "org.nemo.desktop desktop-layout 'true::false'\n"
                                           "org.buddiesofbudgie.budgie-desktop-view show true\n"
                                           "org.gnome.desktop.background show-desktop-icons false\n");
    }

    // Hides, then shows the icons; the tool calls that wrote something.
    std::string HideAndShow(const SessionInfo& session) {
        const auto icons = CreateDesktopIcons(session, tools_);
        EXPECT_EQ(icons->Unsupported(), "");
        EXPECT_EQ(icons->SetVisible(false), "");
        EXPECT_EQ(icons->SetVisible(true), "");
        std::string writes;
        // gsettings writes are logged as "set schema key value", and xfconf writes are recognised
        // by their " -s " argument. Reads and other lines are dropped, so only writes are
        // compared.
        for (const auto& line : QString::fromStdString(ReadText(store_ + "log")).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("set ")) || line.contains(QLatin1String(" -s ")))
                writes += line.toStdString() + "\n";
        }
        return writes;
    }

    TempDir dir_;
    std::string store_;
    ToolOptions tools_;
};

// Each desktop must write its own key: false or 0 to hide, then the earlier value to show. For
// XFCE the style goes to 0 and back to 2. "Budgie:GNOME" selects Budgie's key, and Unity uses
// GNOME's background key.
TEST_F(DesktopIconsTest, EachDesktopManagersOwnSwitch) {
    struct Case {
        const char* desktop;
        const char* writes;
    };
    const Case cases[] = {
        {"MATE", "set org.mate.background show-desktop-icons false\n"
                 "set org.mate.background show-desktop-icons true\n"},
        {"X-Cinnamon", "set org.nemo.desktop desktop-layout 'false::false'\n"
                       "set org.nemo.desktop desktop-layout 'true::false'\n"},
        {"Budgie:GNOME", "set org.buddiesofbudgie.budgie-desktop-view show false\n"
                         "set org.buddiesofbudgie.budgie-desktop-view show true\n"},
        {"Unity", "set org.gnome.desktop.background show-desktop-icons false\n"
                  "set org.gnome.desktop.background show-desktop-icons true\n"},
        {"XFCE", "-c xfce4-desktop -p /desktop-icons/style -n -t int -s 0\n"
                 "-c xfce4-desktop -p /desktop-icons/style -n -t int -s 2\n"},
    };
    for (const auto& c : cases) {
        // The log is removed before each case so that each case sees only its own writes.
        QFile::remove(QString::fromStdString(store_ + "log"));
        EXPECT_EQ(HideAndShow(X11Session(c.desktop)), c.writes) << c.desktop;
    }
}

// With 'true::true' stored beforehand, hiding still writes 'false::false', and showing restores
// 'true::true', not the schema default 'true::false'.
TEST_F(DesktopIconsTest, ShowingBringsBackTheLayoutThatHidingReplaced) {
    test::WriteScript(store_ + "org.nemo.desktop desktop-layout", "'true::true'\n");
    EXPECT_EQ(HideAndShow(X11Session("X-Cinnamon")), "set org.nemo.desktop desktop-layout 'false::false'\n"
                                                     "set org.nemo.desktop desktop-layout 'true::true'\n");
}

TEST_F(DesktopIconsTest, XfceGetsItsPreviousIconStyleBack) {
    // Seeds the fake xfconf store with style 1 so that there is a user value to restore.
    test::WriteScript(store_ + "_desktop-icons_style", "1\n");
    test::WriteScript(store_ + ".names", "/desktop-icons/style\n");
    const auto icons = CreateDesktopIcons(X11Session("XFCE"), tools_);
    ASSERT_EQ(icons->SetVisible(false), "");
    EXPECT_EQ(ReadText(store_ + "_desktop-icons_style"), "0\n");
    // The second hide finds style 0 already set. It must keep 1 as the value to restore, not
    // replace it with 0.
    ASSERT_EQ(icons->SetVisible(false), "") << "hiding twice must not forget the style";
    ASSERT_EQ(icons->SetVisible(true), "");
    EXPECT_EQ(ReadText(store_ + "_desktop-icons_style"), "1\n");
}

// What hiding replaced outlives the object: a fresh one (the next run) that is handed it writes it back, and one
// handed another desktop's value or nothing writes its default.
TEST_F(DesktopIconsTest, TheReplacedValueIsBroughtBackByTheNextRun) {
    test::WriteScript(store_ + "_desktop-icons_style", "1\n");
    test::WriteScript(store_ + ".names", "/desktop-icons/style\n");
    test::WriteScript(store_ + "org.nemo.desktop desktop-layout", "'true::true'\n");
    struct Case {
        const char* desktop;
        std::string file;                           // in the store
        std::string own, others;                    // remembered: the user's value, the other desktop's
        std::string restored, restoredWithoutValue; // in the file after showing
    };
    // For XFCE the user's value is 1 and the default is 2. For Cinnamon it is 'true::true', with
    // default 'true::false'. Each desktop is also handed the other desktop's value to show that it
    // is ignored.
    const Case cases[] = {
        {"XFCE", "_desktop-icons_style", "xfce4-desktop /desktop-icons/style 1",
         "org.nemo.desktop desktop-layout 'true::true'", "1\n", "2\n"},
        {"X-Cinnamon", "org.nemo.desktop desktop-layout", "org.nemo.desktop desktop-layout 'true::true'",
         "xfce4-desktop /desktop-icons/style 1", "'true::true'\n", "'true::false'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        const auto first = CreateDesktopIcons(X11Session(c.desktop), tools_);
        ASSERT_EQ(first->SetVisible(false), "");
        // Remembered() has the form "channel property value" or "schema key value", and it can be
        // passed to Remember() of a later object.
        EXPECT_EQ(first->Remembered(), c.own);
        // The other desktop's value is tried first, then the user's own. A foreign value must lead
        // to the default, and the desktop's own value to the user's.
        for (const std::string* value : {&c.others, &c.own}) {
            const auto next = CreateDesktopIcons(X11Session(c.desktop), tools_);
            next->Remember(*value);
            ASSERT_EQ(next->SetVisible(true), "");
            EXPECT_EQ(ReadText(store_ + c.file), value == &c.own ? c.restored : c.restoredWithoutValue);
            // Hides again with the first object so the store holds the hidden value before the
            // next fresh object shows the icons.
            ASSERT_EQ(first->SetVisible(false), "");
        }
    }
}

TEST_F(DesktopIconsTest, ASettingNobodyKeepsIsAFailure) {
    // With "forget" present, the fake set logs the write but stores nothing. The code must read
    // the key back and report that the setting was not kept.
    test::WriteScript(store_ + "forget", "");
    const auto icons = CreateDesktopIcons(X11Session("MATE"), tools_);
    const auto error = icons->SetVisible(false);
    EXPECT_NE(error.find("did not keep org.mate.background show-desktop-icons"), std::string::npos) << error;
}

// Each session here has no icon switch. SetVisible must return the same reason that Unsupported
// gives, and the empty log proves that no tool wrote anything.
TEST_F(DesktopIconsTest, DesktopsWithoutASwitchSayWhy) {
    struct Case {
        SessionInfo session;
        const char* reason;
    };
    SessionInfo sway;
    sway.waylandDisplay = "wayland-1";
    sway.swaySock = "/run/user/1000/sway-ipc.sock";
    SessionInfo forcedKde = X11Session("MATE");
    // forced overrides currentDesktop: a MATE session forced to KDE has no switch, even though
    // MATE has one.
    forcedKde.forced = "KDE";
    SessionInfo none;
    const Case cases[] = {
        {X11Session("KDE"), "no switch"},
        {X11Session(""), "no switch"},
        {X11Session("LXQt"), "no switch"},
        {X11Session("LXDE"), "no switch"},
        {sway, "no switch"},
        {forcedKde, "no switch"},
        {none, "no switch"},
    };
    for (const auto& c : cases) {
        const auto icons = CreateDesktopIcons(c.session, tools_);
        EXPECT_NE(icons->Unsupported().find(c.reason), std::string::npos)
            << c.session.currentDesktop << ": " << icons->Unsupported();
        EXPECT_EQ(icons->SetVisible(false), icons->Unsupported());
    }
    EXPECT_EQ(ReadText(store_ + "log"), "") << "nothing was written";
}

TEST_F(DesktopIconsTest, AMissingToolOrSchemaIsNoSwitch) {
    // An empty keys file makes every fake gsettings lookup fail, so the schema counts as missing,
    // and the reason names it.
    test::WriteScript(store_ + "keys", "");
    auto icons = CreateDesktopIcons(X11Session("MATE"), tools_);
    EXPECT_NE(icons->Unsupported().find("org.mate.background"), std::string::npos) << icons->Unsupported();

    // A search path with no tools makes both the gsettings and the xfconf desktops report the tool
    // as not installed.
    tools_.searchPath = {dir_.MakeDir("empty")};
    for (const char* desktop : {"MATE", "XFCE"}) {
        icons = CreateDesktopIcons(X11Session(desktop), tools_);
        EXPECT_NE(icons->Unsupported().find("not installed"), std::string::npos) << icons->Unsupported();
    }
}

// xfconfd bus-activated on a private bus with a temporary config folder.
TEST(DesktopIconsRealTest, XfceStyleThroughXfconf) {
    TempDir dir;
    ToolOptions tools;
    test::PrivateBus bus;
    // On success StartXfconf fills tools with what reaches the private xfconfd. Otherwise it
    // returns text naming what is missing.
    if (const auto missing = test::StartXfconf(bus, dir.MakeDir("home"), &tools); !missing.empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << missing;
    const ToolRunner runner(tools);
    const auto query = runner.Find("xfconf-query");
    const QStringList style{QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
                            QStringLiteral("/desktop-icons/style")};
    // Creates the property with style 1 (-n), so hiding has a real user value to replace and
    // showing must bring 1 back.
    ASSERT_TRUE(runner
                    .Run(query, style + QStringList{QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                                                    QStringLiteral("-s"), QStringLiteral("1")})
                    .Succeeded());

    const auto icons = CreateDesktopIcons(X11Session("XFCE"), tools);
    ASSERT_EQ(icons->SetVisible(false), "");
    EXPECT_EQ(runner.Run(query, style).out, "0\n");
    ASSERT_EQ(icons->SetVisible(true), "");
    EXPECT_EQ(runner.Run(query, style).out, "1\n");
}

// gsettings with the keyfile backend in a temporary config folder; the key is still in GNOME's schema.
TEST(DesktopIconsRealTest, UnityKeyThroughGsettings) {
    TempDir dir;
    ToolOptions tools;
    tools.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.MakeDir("config")));
    tools.environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    // Without a session bus address, gsettings cannot reach the user's real settings and uses only
    // the keyfile in the temporary folder.
    tools.environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const ToolRunner runner(tools);
    const auto gsettings = runner.Find("gsettings");
    if (gsettings.empty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "gsettings is not installed (libglib2.0-bin)";
    const QStringList key{QStringLiteral("org.gnome.desktop.background"), QStringLiteral("show-desktop-icons")};
    // "writable" fails when the schema or key is not installed. That is taken as the schema being
    // missing.
    if (!runner.Run(gsettings, QStringList{QStringLiteral("writable")} + key).Succeeded())
        MURALO_SKIP_FOR_MISSING_TOOL() << "the GNOME background schema is not installed (gsettings-desktop-schemas)";

    const auto icons = CreateDesktopIcons(X11Session("Unity"), tools);
    ASSERT_EQ(icons->Unsupported(), "");
    // Showing first, then hiding and showing again, checks that true, false and true are each
    // actually stored by the tool.
    ASSERT_EQ(icons->SetVisible(true), "");
    EXPECT_EQ(runner.Run(gsettings, QStringList{QStringLiteral("get")} + key).out, "true\n");
    ASSERT_EQ(icons->SetVisible(false), "");
    EXPECT_EQ(runner.Run(gsettings, QStringList{QStringLiteral("get")} + key).out, "false\n");
    ASSERT_EQ(icons->SetVisible(true), "");
    EXPECT_EQ(runner.Run(gsettings, QStringList{QStringLiteral("get")} + key).out, "true\n");
}

// GNOME Shell's extension service as far as the icon switch uses it, answering from a thread of its
// own so that the blocking calls of the code under test reach it.
class FakeShell : public QDBusVirtualObject {
public:
    // Reported as the ShellVersion property.
    QString version;
    // UUIDs for which GetExtensionInfo returns a map with a "uuid" entry. Others get an empty map,
    // which reads as not installed.
    QStringList installed;

    // Locked because handleMessage appends from the service thread while the test reads here.
    std::string Calls() {
        QMutexLocker lock(&mutex_);
        return calls_.join(QLatin1Char('\n')).toStdString();
    }

    // Answers only what the icon switch asks. GetExtensionInfo returns a map. Get of ShellVersion
    // returns the version wrapped as a variant, as a property Get does. Any other method is
    // recorded as "member argument" and answered true, so Calls lists only the switching calls.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString argument = message.arguments().value(0).toString();
        QVariant answer;
        if (message.member() == QLatin1String("GetExtensionInfo")) {
            QVariantMap info;
            if (installed.contains(argument))
                info.insert(QStringLiteral("uuid"), argument);
            answer = info;
        } else if (message.member() == QLatin1String("Get") &&
                   message.arguments().value(1).toString() == QLatin1String("ShellVersion")) {
            answer = QVariant::fromValue(QDBusVariant(version));
        } else {
            QMutexLocker lock(&mutex_);
            calls_ << message.member() + QLatin1Char(' ') + argument;
            answer = true;
        }
        connection.send(message.createReply(answer));
        return true;
    }

    // An empty introspection is enough because the callers use only the methods they already know.
    QString introspect(const QString&) const override { return {}; }

private:
    QMutex mutex_;
    QStringList calls_;
};

// Adds a private session bus, registered as org.gnome.Shell, that serves the extension object from
// FakeShell's thread.
class GnomeIconsTest : public DesktopIconsTest {
protected:
    void SetUp() override {
        DesktopIconsTest::SetUp();
        if (!bus_.Start(dir_.MakeDir("home")))
            MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
        tools_.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.Address());
        // The thread is started and the shell moved onto it before registering, so incoming calls
        // are handled there while the test thread blocks in the code under test.
        thread_.start();
        shell_.moveToThread(&thread_);
        // The connection is named after the bus address. TearDown disconnects by that same name.
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.Address(), bus_.Address()));
        ASSERT_TRUE(connection_->registerVirtualObject(QStringLiteral("/org/gnome/Shell/Extensions"), &shell_));
        ASSERT_TRUE(connection_->registerService(QStringLiteral("org.gnome.Shell")));
    }

    void TearDown() override {
        // connection_ stays empty when SetUp skipped before connecting, so there is nothing to
        // unregister then.
        if (connection_) {
            connection_->unregisterObject(QStringLiteral("/org/gnome/Shell/Extensions"));
            QDBusConnection::disconnectFromBus(bus_.Address());
        }
        thread_.quit();
        thread_.wait();
    }

    test::PrivateBus bus_;
    QThread thread_;
    FakeShell shell_;
    std::unique_ptr<QDBusConnection> connection_;
};

// With the icon extension installed on shell 43.9, hiding disables it and showing enables it
// again. The version and info queries do not appear among the recorded calls.
TEST_F(GnomeIconsTest, TheIconExtensionIsSwitchedOffAndOn) {
    shell_.version = QStringLiteral("43.9");
    shell_.installed = {QStringLiteral("ding@rastersoft.com")};
    const auto icons = CreateDesktopIcons(X11Session("ubuntu:GNOME"), tools_);
    ASSERT_EQ(icons->Unsupported(), "");
    EXPECT_EQ(icons->SetVisible(false), "");
    EXPECT_EQ(icons->SetVisible(true), "");
    EXPECT_EQ(shell_.Calls(), "DisableExtension ding@rastersoft.com\nEnableExtension ding@rastersoft.com");
}

// Without an icon extension, shell 43.9 has no switch. Shell 3.26.2 uses the GNOME background
// gsettings key and makes no extension calls.
TEST_F(GnomeIconsTest, WithoutAnIconExtensionOnlyAnOldShellHasTheSwitch) {
    shell_.version = QStringLiteral("43.9");
    EXPECT_EQ(CreateDesktopIcons(X11Session("GNOME"), tools_)->Unsupported(), "no desktop icons on this desktop");

    shell_.version = QStringLiteral("3.26.2");
    EXPECT_EQ(HideAndShow(X11Session("GNOME")), "set org.gnome.desktop.background show-desktop-icons false\n"
                                                "set org.gnome.desktop.background show-desktop-icons true\n");
    EXPECT_EQ(shell_.Calls(), "");
}

TEST_F(GnomeIconsTest, AShellThatIsNotThereIsNoSwitch) {
    // Without the service name, calls to org.gnome.Shell get no answer, which must be reported as
    // the reason.
    ASSERT_TRUE(connection_->unregisterService(QStringLiteral("org.gnome.Shell")));
    const auto reason = CreateDesktopIcons(X11Session("GNOME"), tools_)->Unsupported();
    EXPECT_NE(reason.find("GNOME Shell does not answer"), std::string::npos) << reason;
}

// Each desktop starts its own program even when others are installed. With no desktop name, arandr
// is chosen before wdisplays. The stub writes each argument with a leading space, so " display"
// means one argument.
TEST(DisplaySettingsTest, TheDesktopsOwnProgramIsStarted) {
    struct Case {
        const char* desktop;
        std::vector<const char*> installed;
        const char* program;
        const char* arguments;
    };
    const Case cases[] = {
        {"XFCE", {"xfce4-display-settings", "arandr"}, "xfce4-display-settings", ""},
        {"KDE", {"kcmshell5", "arandr"}, "kcmshell5", " kcm_kscreen"},
        {"Budgie:GNOME", {"budgie-control-center", "gnome-control-center"}, "budgie-control-center", " display"},
        {"GNOME", {"budgie-control-center", "gnome-control-center"}, "gnome-control-center", " display"},
        {"", {"arandr", "wdisplays"}, "arandr", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto bin = dir.MakeDir("bin");
        for (const char* program : c.installed)
            test::WriteScript(bin + program, "#!/bin/sh\nfor a in \"$@\"; do printf ' %s' \"$a\"; done > \"$0.part\"\n"
                                             "mv \"$0.part\" \"$0.started\"\n");
        ToolOptions options;
        options.searchPath = {bin};
        SessionInfo session;
        session.display = ":0";
        session.currentDesktop = c.desktop;
        ASSERT_EQ(OpenDisplaySettings(session, ToolRunner(options)), "") << c.desktop;
        // The program runs detached; it leaves its arguments behind once it has run.
        const auto note = bin + c.program + ".started";
        // Waits up to 500 × 10 ms, about 5 s, for the detached program to run.
        for (int i = 0; i < 500 && !QFileInfo::exists(QString::fromStdString(note)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ReadText(note), c.arguments) << c.desktop;
        // Exactly one note means only one program was started.
        EXPECT_EQ(QDir(QString::fromStdString(bin)).entryList({QStringLiteral("*.started")}).size(), 1) << c.desktop;
    }
}

TEST(DisplaySettingsTest, NoProgramFoundNamesWhatWasLookedFor) {
    TempDir dir;
    ToolOptions options;
    options.searchPath = {dir.MakeDir("bin")};
    SessionInfo session;
    session.currentDesktop = "KDE";
    // With nothing installed for KDE, the message lists the three candidates in the order they
    // were looked for.
    EXPECT_EQ(OpenDisplaySettings(session, ToolRunner(options)),
              "No display settings program for this desktop was found (looked for: systemsettings, kcmshell6, "
              "kcmshell5)");
}

// Wayland, GNOME on X11, an empty session and an unreachable display all leave the modes to
// others. Each gives a reason, no list, no current mode, and a change that does not succeed.
TEST(DisplayModesTest, SessionsWhereOthersOwnTheModes) {
    SessionInfo wayland;
    wayland.waylandDisplay = "wayland-0";
    wayland.display = ":0";
    wayland.currentDesktop = "KDE";
    SessionInfo gnome;
    gnome.display = ":0";
    gnome.sessionType = "x11";
    gnome.currentDesktop = "ubuntu:GNOME";
    SessionInfo none;
    SessionInfo closed;
    closed.display = ":65000"; // nobody listens there
    for (const auto& session : {wayland, gnome, none, closed}) {
        const auto modes = CreateDisplayModes(session);
        EXPECT_NE(modes->Unsupported(), "") << session.currentDesktop << session.display;
        EXPECT_TRUE(modes->List().empty());
        EXPECT_EQ(modes->Current(), std::nullopt);
        EXPECT_NE(modes->Change({640, 480, 24, 60.0}).outcome, DisplayModes::Outcome::Changed);
    }
}

} // namespace
} // namespace muralo::platform
