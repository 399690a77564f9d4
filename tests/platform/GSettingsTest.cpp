#include "TestSupport.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "platform/gsettings/GSettingsWallpaper.h"
#include "tests/support/RequireTool.h"

#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <gtest/gtest.h>

namespace muralo::platform {
namespace {

using test::MonitorAt;
using test::TempDir;

constexpr std::uint32_t kFillBGR = 0x00402010;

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

// GSettings with the keyfile backend in a temporary XDG_CONFIG_HOME: real gsettings, real
// schemas, no session bus and nothing of the user's.
class GSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools_.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir_.MakeDir("config")));
        tools_.environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        tools_.environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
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
        EXPECT_TRUE(result.Succeeded() && GVariantUnquote(result.out, &value)) << result.err;
        return value;
    }

    TempDir dir_;
    ToolOptions tools_;
    ToolRunner runner_;
    std::string gsettings_;
    std::string picture_;
};

TEST_F(GSettingsTest, GnomeKeysShowTheFreshPictureCentredOnTheColour) {
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, tools_);
    EXPECT_EQ(wallpaper.Name(), "gnome");
    const auto result = wallpaper.Apply(picture_, nullptr, kFillBGR);
    ASSERT_TRUE(result.ok) << result.message;

    const auto uri = Get("org.gnome.desktop.background", "picture-uri");
    EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile().toStdString(), data + "wallpaper-1.bmp");
    EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
    EXPECT_EQ(Get("org.gnome.desktop.background", "picture-uri-dark"), uri);
    EXPECT_EQ(Get("org.gnome.desktop.background", "picture-options"), "centered");
    EXPECT_EQ(Get("org.gnome.desktop.background", "primary-color"), "#102040");
    EXPECT_EQ(Get("org.gnome.desktop.background", "color-shading-type"), "solid");
    EXPECT_EQ(wallpaper.DesktopColor(), kFillBGR);
    // Stored where the keyfile backend keeps it, not only in the tool's memory.
    EXPECT_NE(test::ReadText(dir_.Path() + "config/glib-2.0/settings/keyfile").find("wallpaper-1.bmp"),
              std::string::npos);
}

TEST_F(GSettingsTest, SeveralMonitorsShareOnePictureSpannedOverThem) {
    const std::vector<Monitor> two = {MonitorAt("eDP-1", QRect(0, 0, 4, 8)), MonitorAt("HDMI-1", QRect(4, 0, 4, 4))};
    for (const auto& [monitors, placement] :
         {std::pair{two, "spanned"}, std::pair{std::vector<Monitor>{two[0]}, "centered"}}) {
        const auto data = dir_.MakeDir("data");
        GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, tools_);
        const auto result = wallpaper.ApplyMonitors(picture_, nullptr, kFillBGR, monitors);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(Get("org.gnome.desktop.background", "picture-options"), placement);
        const auto uri = Get("org.gnome.desktop.background", "picture-uri");
        EXPECT_EQ(QImage(QUrl(QString::fromStdString(uri)).toLocalFile()), QImage(QString::fromStdString(picture_)))
            << "the composed picture itself";
    }
}

TEST_F(GSettingsTest, EveryChangeNamesANewFileAndOldOnesGo) {
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, tools_);
    for (int i = 1; i <= 3; ++i) {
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

TEST_F(GSettingsTest, OddCharactersInThePathSurviveTheQuoting) {
    const auto data = dir_.MakeDir("it's a \\ \"dir\" caf\xc3\xa9");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, tools_);
    const auto result = wallpaper.Apply(picture_, nullptr, 0);
    ASSERT_TRUE(result.ok) << result.message;
    const auto uri = Get("org.gnome.desktop.background", "picture-uri");
    EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile().toStdString(), data + "wallpaper-1.bmp");
}

TEST_F(GSettingsTest, ValuesThatAreNotStoredAreAFailure) {
    // The memory backend lives only inside each gsettings process: "set" succeeds, nothing stays,
    // exactly like gsettings without a session bus.
    tools_.environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    const auto data = dir_.MakeDir("data");
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, tools_);
    const auto result = wallpaper.Apply(picture_, nullptr, kFillBGR);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("did not keep"), std::string::npos) << result.message;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data + "wallpaper-1.bmp")));
}

TEST_F(GSettingsTest, DesktopColourIsTheSchemasPrimaryColour) {
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, dir_.MakeDir("data"), tools_);
    ASSERT_TRUE(runner_
                    .Run(gsettings_, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.background"),
                                      QStringLiteral("primary-color"), QStringLiteral("'#abcdef'")})
                    .Succeeded());
    EXPECT_EQ(wallpaper.DesktopColor(), 0xefcdab);
    ASSERT_TRUE(runner_
                    .Run(gsettings_, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.background"),
                                      QStringLiteral("primary-color"), QStringLiteral("'no colour'")})
                    .Succeeded());
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

TEST_F(GSettingsTest, MissingSchemaIsAFailureWithItsName) {
    for (const auto desktop : {GSettingsDesktop::Cinnamon, GSettingsDesktop::Mate}) {
        GSettingsWallpaper wallpaper(desktop, dir_.MakeDir("data"), tools_);
        const char* schema =
            desktop == GSettingsDesktop::Mate ? "org.mate.background" : "org.cinnamon.desktop.background";
        if (HasSchema(schema))
            continue;
        const auto result = wallpaper.Apply(picture_, nullptr, 0);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find(schema), std::string::npos) << result.message;
        EXPECT_EQ(wallpaper.DesktopColor(), -1);
    }
}

TEST_F(GSettingsTest, DconfOnAPrivateSessionBusKeepsTheValues) {
    test::PrivateBus bus;
    if (!bus.Start(dir_.MakeDir("home")))
        MURALO_SKIP_FOR_MISSING_TOOL() << "no private session bus: dbus-daemon (package dbus) is missing or failed";
    tools_.environment = bus.Environment();
    const auto data = dir_.MakeDir("data");
    if (!QFileInfo::exists(QStringLiteral("/usr/libexec/dconf-service")))
        MURALO_SKIP_FOR_MISSING_TOOL() << "dconf is not installed (packages dconf-service, dconf-gsettings-backend)";
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, data, tools_);
    const auto result = wallpaper.Apply(picture_, nullptr, kFillBGR);
    ASSERT_TRUE(result.ok) << result.message;
    runner_ = ToolRunner(tools_);
    EXPECT_EQ(
        QUrl(QString::fromStdString(Get("org.gnome.desktop.background", "picture-uri"))).toLocalFile().toStdString(),
        data + "wallpaper-1.bmp");
    EXPECT_EQ(wallpaper.DesktopColor(), kFillBGR);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir_.Path() + "home/.config/dconf/user")))
        << "dconf must write into the test's home only";
}

// gsettings' command-line contract over one file per schema ("schema key value" lines), for the
// Cinnamon schemas that Debian's test machines lack.
constexpr const char* kFakeGsettings = R"sh(#!/bin/sh
file="$GSETTINGS_STORE/$2"
[ -e "$file" ] || { echo "No such schema \"$2\"" >&2; exit 1; }
case "$1" in
  list-recursively) cat "$file" ;;
  set) grep -v "^$2 $3 " "$file" > "$file.new"; echo "$2 $3 $4" >> "$file.new"; mv "$file.new" "$file" ;;
  get) sed -n "s/^$2 $3 //p" "$file" ;;
  *) exit 2 ;;
esac
)sh";

TEST(CinnamonSlideshowTest, SwitchingTheSlideshowOffIsLogged) {
    for (const bool running : {true, false}) {
        TempDir dir;
        const auto store = dir.MakeDir("store");
        test::WriteScript(dir.MakeDir("bin") + "gsettings", kFakeGsettings);
        test::WriteScript(store + "org.cinnamon.desktop.background",
                          "org.cinnamon.desktop.background picture-uri ''\n"
                          "org.cinnamon.desktop.background picture-options 'zoom'\n"
                          "org.cinnamon.desktop.background primary-color '#000000'\n");
        test::WriteScript(store + "org.cinnamon.desktop.background.slideshow",
                          std::string("org.cinnamon.desktop.background.slideshow slideshow-enabled ") +
                              (running ? "true" : "false") + "\n");
        ToolOptions tools;
        tools.searchPath = {dir.Path() + "bin"};
        tools.environment.insert(QStringLiteral("GSETTINGS_STORE"), QString::fromStdString(store));
        const auto picture = dir.File("Wallpaper.bmp");
        ASSERT_TRUE(test::CornerPicture(4, 4).save(QString::fromStdString(picture), "BMP"));

        TOrvaneLog log;
        log.SetLogFileName(dir.File("log.txt"));
        log.SetActive(true);
        SetTraceLog(&log);
        const auto result = GSettingsWallpaper(GSettingsDesktop::Cinnamon, dir.MakeDir("data"), tools)
                                .Apply(picture, nullptr, kFillBGR);
        SetTraceLog(nullptr);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_NE(test::ReadText(store + "org.cinnamon.desktop.background.slideshow").find("slideshow-enabled false"),
                  std::string::npos);
        EXPECT_EQ(test::ReadText(dir.File("log.txt")).find("slideshow was switched off") != std::string::npos, running)
            << (running ? "the user's slideshow must not stop silently" : "nothing was switched off");
    }
}

TEST(GSettingsMissingToolTest, ApplyFailsAndSaysWhichTool) {
    TempDir dir;
    ToolOptions tools;
    tools.searchPath = {dir.MakeDir("empty-bin")};
    GSettingsWallpaper wallpaper(GSettingsDesktop::Gnome, dir.Path(), tools);
    const auto result = wallpaper.Apply(dir.File("Wallpaper.bmp"), nullptr, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("gsettings"), std::string::npos) << result.message;
    EXPECT_EQ(wallpaper.DesktopColor(), -1);
}

} // namespace
} // namespace muralo::platform
