/*
 * Tests GSettingsWallpaper and the GVariant text helpers it uses. Each fixture gives it a store of
 * its own. That is the keyfile backend in a temporary XDG_CONFIG_HOME, which the real gsettings
 * tool reads back, sometimes with schemas compiled here to stand in for missing or incomplete
 * ones. For dconf it is the real service on a private bus, with the process environment adopted
 * before the wallpaper is made. A wallpaper copies the picture under a fresh name in its data
 * folder and writes the picture and its placement keys. It reports through a done callback that
 * runs once, later, in the event loop, or through Apply directly. DesktopColor reads primary-color
 * as a BGR number, and -1 when it cannot be read.
 */
#include "TestSupport.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "platform/gsettings/GSettingsWallpaper.h"
#include "tests/support/RequireTool.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace muralo::platform {
namespace {

using test::MonitorAt;
using test::TempDir;

// In BGR order the low byte is red: 0x10 red, 0x20 green and 0x40 blue are expected back as
// "#102040".
constexpr std::uint32_t kFillBGR = 0x00402010;

// Covers an empty text, quotes, backslashes, a line break and UTF-8. A single quote is escaped
// with a backslash inside single quotes.
TEST(GVariantTextTest, QuotingRoundTrips) {
    for (const std::string value :
         {"plain", "it's", "back\\slash", "line\nbreak", "both ' and \\ and \"", "", "caf\xc3\xa9"}) {
        std::string back;
        ASSERT_TRUE(GVariantUnquote(GVariantQuote(value), &back)) << value;
        EXPECT_EQ(back, value);
    }
    EXPECT_EQ(GVariantQuote("it's"), "'it\\'s'");
}

TEST(GVariantTextTest, ReadsWhatGsettingsPrints) {
    std::string value;
    ASSERT_TRUE(GVariantUnquote("\"it's\"\n", &value));
    EXPECT_EQ(value, "it's");
    ASSERT_TRUE(GVariantUnquote("'centered'\n", &value));
    EXPECT_EQ(value, "centered");
    ASSERT_TRUE(GVariantUnquote("false\n", &value));
    EXPECT_EQ(value, "false");
    ASSERT_TRUE(GVariantUnquote("'\\u00e9'", &value));
    EXPECT_EQ(value, "\xc3\xa9");
    EXPECT_FALSE(GVariantUnquote("'unterminated", &value));
    EXPECT_FALSE(GVariantUnquote("'a' trailing", &value));
}

// Compiles `xml` as the one schema file of `folder`; false when glib-compile-schemas is missing or fails.
bool CompileSchemas(const std::string& folder, const std::string& xml) {
    const ToolRunner runner;
    const auto compiler = runner.Find("glib-compile-schemas");
    test::WriteScript(folder + "test.gschema.xml", xml);
    // The schema file is written even without a compiler. The && order runs the compiler only when
    // it was found.
    return !compiler.empty() && runner.Run(compiler, {QString::fromStdString(folder)}).Succeeded();
}

// A store of one's own: a key file that the real gsettings tool reads too (the keyfile backend in a
// temporary XDG_CONFIG_HOME), the installed schemas, no session bus and nothing of the user's.
class GSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools_.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir_.MakeDir("config")));
        tools_.environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        tools_.environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The keyfile backend keeps its values in this file under XDG_CONFIG_HOME. Handing store_
        // to the wallpaper makes it use the same file.
        store_.keyFile = dir_.Path() + "config/glib-2.0/settings/keyfile";
        runner_ = ToolRunner(tools_);
        gsettings_ = runner_.Find("gsettings");
        if (gsettings_.empty())
            MURALO_SKIP_FOR_MISSING_TOOL() << "gsettings is not installed (libglib2.0-bin)";
        if (!HasSchema("org.gnome.desktop.background"))
            MURALO_SKIP_FOR_MISSING_TOOL()
                << "the GNOME background schema is not installed (gsettings-desktop-schemas)";
        picture_ = dir_.File("Wallpaper.bmp");
        ASSERT_TRUE(test::CornerPicture(8, 8).save(QString::fromStdString(picture_), "BMP"));
    }

    bool HasSchema(const char* schema) const {
        return runner_.Run(gsettings_, {QStringLiteral("list-keys"), QLatin1String(schema)}).Succeeded();
    }

    std::string Get(const char* schema, const char* key) const {
        const auto result = runner_.Run(gsettings_, {QStringLiteral("get"), QLatin1String(schema), QLatin1String(key)});
        std::string value;
        // On failure the value stays empty and the test fails with gsettings' error text.
        EXPECT_TRUE(result.Succeeded() && GVariantUnquote(result.out, &value)) << result.err;
        return value;
    }

    void Set(const char* key, const char* text) const {
        ASSERT_TRUE(runner_
                        .Run(gsettings_, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.background"),
                                          QLatin1String(key), QLatin1String(text)})
                        .Succeeded());
    }

    // The hand-over as the program makes it; `done` must run once, later, through the event loop.
    ApplyResult ApplyAsync(GSettingsWallpaper& wallpaper, std::vector<Monitor> monitors = {}) const {
        // The request holds the picture, an empty field, the fill colour and the monitors.
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture_, {}, kFillBGR, std::move(monitors)});
        EXPECT_EQ(outcome.doneCalls, 1);
        EXPECT_FALSE(outcome.doneInsideCall);
        return outcome.result;
    }

    TempDir dir_;
    ToolOptions tools_;
    GSettingsStore store_;
    ToolRunner runner_;
    std::string gsettings_;
    std::string picture_;
};

TEST_F(GSettingsTest, GnomeKeysShowTheFreshPictureCentredOnTheColour) {
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, store_);
    EXPECT_EQ(wallpaper.Name(), "gnome");
    const auto result = ApplyAsync(wallpaper);
    ASSERT_TRUE(result.ok) << result.message;

    const auto uri = Get("org.gnome.desktop.background", "picture-uri");
    EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile().toStdString(), data + "wallpaper-1.bmp");
    // Must be an absolute file URI, and the dark variant must name the same file.
    EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
    EXPECT_EQ(Get("org.gnome.desktop.background", "picture-uri-dark"), uri);
    EXPECT_EQ(Get("org.gnome.desktop.background", "picture-options"), "centered");
    EXPECT_EQ(Get("org.gnome.desktop.background", "primary-color"), "#102040");
    EXPECT_EQ(Get("org.gnome.desktop.background", "color-shading-type"), "solid");
    EXPECT_EQ(wallpaper.DesktopColor(), kFillBGR);
    // Stored where the keyfile backend keeps it, not only in the program's memory.
    EXPECT_NE(test::ReadText(store_.keyFile).find("wallpaper-1.bmp"), std::string::npos);
}

TEST_F(GSettingsTest, SeveralMonitorsShareOnePictureSpannedOverThem) {
    const std::vector<Monitor> two = {MonitorAt("eDP-1", QRect(0, 0, 4, 8)), MonitorAt("HDMI-1", QRect(4, 0, 4, 4))};
    // Two monitors make one picture spanned over both, and a single monitor keeps it centred. In
    // both cases the stored file equals the source picture.
    for (const auto& [monitors, placement] :
         {std::pair{two, "spanned"}, std::pair{std::vector<Monitor>{two[0]}, "centered"}}) {
        const auto data = dir_.MakeDir("data");
        GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, store_);
        const auto result = ApplyAsync(wallpaper, monitors);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(Get("org.gnome.desktop.background", "picture-options"), placement);
        const auto uri = Get("org.gnome.desktop.background", "picture-uri");
        EXPECT_EQ(QImage(QUrl(QString::fromStdString(uri)).toLocalFile()), QImage(QString::fromStdString(picture_)))
            << "the composed picture itself";
    }
}

TEST_F(GSettingsTest, EveryChangeNamesANewFileAndOldOnesGo) {
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, store_);
    for (int i = 1; i <= 3; ++i) {
        // Apply without a done callback. After three changes only the latest two files remain, the
        // same rule that FreshNames keeps.
        const auto result = wallpaper.Apply(picture_, nullptr, kFillBGR);
        ASSERT_TRUE(result.ok) << result.message;
        const auto uri = Get("org.gnome.desktop.background", "picture-uri");
        EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile().toStdString(),
                  data + "wallpaper-" + std::to_string(i) + ".bmp");
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-2.bmp")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-3.bmp")));
}

TEST_F(GSettingsTest, OddCharactersInThePathSurvive) {
    // The folder name holds a single quote, a backslash, double quotes and a UTF-8 letter, which
    // must survive both the GVariant quoting and the URI.
    const auto data = dir_.MakeDir("it's a \\ \"dir\" caf\xc3\xa9");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, store_);
    const auto result = wallpaper.Apply(picture_, nullptr, 0);
    ASSERT_TRUE(result.ok) << result.message;
    const auto uri = Get("org.gnome.desktop.background", "picture-uri");
    EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile().toStdString(), data + "wallpaper-1.bmp");
}

TEST_F(GSettingsTest, DesktopColourIsTheSchemasPrimaryColour) {
    // Each backend reads the key file as it is when made: the tool's write comes first.
    for (const auto& [text, colour] :
         {std::pair{"'#abcdef'", std::int64_t{0xefcdab}}, std::pair{"'no colour'", std::int64_t{-1}}}) {
        Set("primary-color", text);
        EXPECT_EQ(GSettingsWallpaper(GSettingsDesktop::Gnome, dir_.MakeDir("data"), store_).DesktopColor(), colour)
            << text;
    }
}

TEST_F(GSettingsTest, DesktopColourIsReadFromWorkers) {
    Set("primary-color", "'#abcdef'");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, dir_.MakeDir("data"), store_);
    std::vector<std::thread> readers;
    // Four threads reading 20 times each must see the right colour in all 80 reads.
    std::atomic_int right{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int j = 0; j < 20; ++j)
                right += wallpaper.DesktopColor() == 0xefcdab;
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(right, 80);
}

TEST_F(GSettingsTest, MissingSchemaIsAFailureWithItsName) {
    for (const auto desktop : {GSettingsDesktop::Cinnamon, GSettingsDesktop::Mate}) {
        GSettingsWallpaper wallpaper(desktop, dir_.MakeDir("data"), store_);
        const char* schema =
            desktop == GSettingsDesktop::Mate ? "org.mate.background" : "org.cinnamon.desktop.background";
        // An installed schema cannot show the missing-schema failure, so that desktop is skipped.
        if (HasSchema(schema))
            continue;
        const auto result = ApplyAsync(wallpaper);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find(schema), std::string::npos) << result.message;
        EXPECT_EQ(wallpaper.DesktopColor(), -1);
    }
}

TEST_F(GSettingsTest, SchemaWithoutAKeyIsAFailureWithItsName) {
    // Looked up before the installed one, a background schema without the picture key.
    const auto schemas = dir_.MakeDir("schemas");
    if (!CompileSchemas(schemas, R"(<schemalist>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-options" type="s"><default>'zoom'</default></key>
    <key name="primary-color" type="s"><default>'#abcdef'</default></key>
  </schema>
</schemalist>)"))
        MURALO_SKIP_FOR_MISSING_TOOL() << "glib-compile-schemas is not installed (libglib2.0-bin)";
    store_.schemaDir = schemas;
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, store_);
    const auto result = ApplyAsync(wallpaper);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("no key picture-uri"), std::string::npos) << result.message;
    // The failure is found before the picture is copied, so no fresh file is left. The colour is
    // still read from that schema's default.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));
    EXPECT_EQ(wallpaper.DesktopColor(), 0xefcdab);
}

TEST(CinnamonSlideshowTest, SwitchingTheSlideshowOffIsLogged) {
    // With the slideshow running, switching it off must be logged. With it already off, nothing
    // may be logged.
    for (const bool running : {true, false}) {
        TempDir dir;
        // Debian's test machines lack Cinnamon's schemas: the keys it has, compiled here.
        const auto schemas = dir.MakeDir("schemas");
        if (!CompileSchemas(schemas, R"(<schemalist>
  <enum id="test.placement"><value nick="zoom" value="0"/><value nick="centered" value="1"/><value nick="spanned" value="2"/></enum>
  <enum id="test.shading"><value nick="solid" value="0"/><value nick="vertical" value="1"/></enum>
  <schema id="org.cinnamon.desktop.background" path="/org/cinnamon/desktop/background/">
    <key name="picture-uri" type="s"><default>''</default></key>
    <key name="picture-options" enum="test.placement"><default>'zoom'</default></key>
    <key name="primary-color" type="s"><default>'#000000'</default></key>
    <key name="color-shading-type" enum="test.shading"><default>'vertical'</default></key>
  </schema>
  <schema id="org.cinnamon.desktop.background.slideshow" path="/org/cinnamon/desktop/background/slideshow/">
    <key name="slideshow-enabled" type="b"><default>false</default></key>
  </schema>
</schemalist>)"))
            MURALO_SKIP_FOR_MISSING_TOOL() << "glib-compile-schemas is not installed (libglib2.0-bin)";
        const auto keyFile = dir.File("keyfile");
        // Presets only the slideshow key. Every other key starts at the compiled defaults.
        test::WriteScript(keyFile, std::string("[org/cinnamon/desktop/background/slideshow]\nslideshow-enabled=") +
                                       (running ? "true" : "false") + "\n");
        const auto picture = dir.File("Wallpaper.bmp");
        ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));

        TOrvaneLog log;
        log.SetLogFileName(dir.File("log.txt"));
        log.SetActive(true);
        SetTraceLog(&log);
        // The store is the preset key file together with the compiled schemas.
        GSettingsWallpaper wallpaper(GSettingsDesktop::Cinnamon, dir.MakeDir("data"), {keyFile, schemas});
        const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture, {}, kFillBGR, {}});
        // The log is a local, so it is detached before any ASSERT can leave the scope with it
        // still installed.
        SetTraceLog(nullptr);
        ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
        const auto keys = test::ReadText(keyFile);
        EXPECT_NE(keys.find("slideshow-enabled=false"), std::string::npos) << keys;
        EXPECT_NE(keys.find("color-shading-type='solid'"), std::string::npos) << keys;
        EXPECT_EQ(test::ReadText(dir.File("log.txt")).find("slideshow was switched off") != std::string::npos, running)
            << (running ? "the user's slideshow must not stop silently" : "nothing was switched off");
    }
}

// dconf itself, in this process. GLib picks the store and dconf its bus once per process, from the
// environment: ctest runs every case in a process of its own.
class DconfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needs the dconf service program and the GIO module that lets GSettings use dconf.
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/dconf-service")) || !HasDconfModule())
            MURALO_SKIP_FOR_MISSING_TOOL()
                << "dconf is not installed (packages dconf-service, dconf-gsettings-backend)";
        picture_ = dir_.File("Wallpaper.bmp");
        ASSERT_TRUE(test::CornerPicture(8, 8).save(QString::fromStdString(picture_), "BMP"));
    }

    static bool HasDconfModule() {
        // The module may lie in an architecture folder below /usr/lib or in /usr/lib itself.
        for (const auto& folder : QDir(QStringLiteral("/usr/lib")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(folder.filePath() + QStringLiteral("/gio/modules/libdconfsettings.so")))
                return true;
        }
        return QFileInfo::exists(QStringLiteral("/usr/lib/gio/modules/libdconfsettings.so"));
    }

    // This process's environment as `environment` has it, for the names GLib and dconf read.
    void Adopt(const QProcessEnvironment& environment) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
                                 "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"}) {
            const QString key = QLatin1String(name);
            // A name absent from environment is passed as nullopt, so it is unset rather than left
            // as the outer value. The holders stay in env_ for the fixture's lifetime.
            env_.push_back(std::make_unique<test::ScopedEnv>(
                name, environment.contains(key) ? std::optional(environment.value(key).toStdString()) : std::nullopt));
        }
    }

    TempDir dir_;
    std::string picture_;
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
};

TEST_F(DconfTest, APrivateSessionBusKeepsTheValues) {
    test::PrivateBus bus;
    if (!bus.Start(dir_.MakeDir("home")))
        MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
    auto environment = bus.Environment();
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
    // Adopted before the wallpaper is made, because GLib and dconf read the environment once.
    Adopt(environment);
    const auto data = dir_.MakeDir("data");
    // No store is passed, so the backend chosen through the environment, dconf here, is used.
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data);
    const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture_, {}, kFillBGR, {}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
    EXPECT_EQ(outcome.doneCalls, 1);
    ToolOptions tools;
    tools.environment = environment;
    const ToolRunner runner(tools);
    // Another process reads dconf's database, which the service writes once it took the change.
    const auto fresh = data + "wallpaper-1.bmp";
    std::string uri;
    // Polls from a separate gsettings process for up to 20000 ms, until the URI names the fresh
    // file.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto read = runner.Run(
                runner.Find("gsettings"),
                {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri")});
            return read.Succeeded() && GVariantUnquote(read.out, &uri) &&
                   QUrl(QString::fromStdString(uri)).toLocalFile().toStdString() == fresh;
        },
        20000))
        << uri;
    EXPECT_EQ(wallpaper.DesktopColor(), kFillBGR);
    // The dconf database must appear under the private home set through HOME.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "home/.config/dconf/user")))
        << "dconf must write into the test's home only";
}

TEST_F(DconfTest, ValuesThatAreNotStoredAreAFailure) {
    // No session bus: GSettings takes the writes and dconf drops them once they cannot be sent.
    const auto home = dir_.MakeDir("home");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + ".config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir_.MakeDir("run")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(home + ".cache"));
    // The address points at a socket that does not exist, so dconf cannot send the writes.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromStdString("unix:path=" + dir_.Path() + "no-bus"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
    Adopt(environment);
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data);
    const auto outcome = test::ApplyThroughEventLoop(wallpaper, {picture_, {}, kFillBGR, {}});
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.doneCalls, 1);
    EXPECT_NE(outcome.result.message.find("did not keep"), std::string::npos) << outcome.result.message;
    // The failure must leave no fresh file behind, and done must still run exactly once.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));
}

} // namespace
} // namespace muralo::platform
