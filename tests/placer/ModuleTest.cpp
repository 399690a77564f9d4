/*
 * Loads the built placer module through the program's own PluginHost inside a PlacerFolder, then
 * checks what it reports, how its active state and rules file are read and written, and what
 * commands a wallpaper preparation queues. Each test calls Load before anything that touches
 * m_host. Prepare runs ProcessPlugins on a fresh TCommandQueue and copies the items out in order.
 * Settings go in muralo.ini and rules in rules.dat written by EncodeRules; the plug-in writes its
 * messages to log.txt, and FreePlugins saves the rules and releases the filters the plug-in
 * loaded.
 */
#include "PlacerFolder.h"
#include "app/host/PluginHost.h"
#include "imaging/CommandQueue.h"
#include "log/OrvaneLog.h"
#include "log/Trace.h"
#include "plugins/placer/Rules.h"
#include "tests/support/NoScreen.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace muralo::placer {
namespace {

// Plain copy of a queue item so whole preparations compare with EXPECT_EQ; the stream operator
// gives gtest a readable form for mismatches.
struct Cmd {
    int Kind;
    std::string Data;
    std::int32_t Value;
    bool operator==(const Cmd&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Cmd& c) {
    return out << "{" << c.Kind << ", \"" << c.Data << "\", " << c.Value << "}";
}

// Condition with no link; the fourth field is always 0 here.
TCondition If(const char* kind, const char* sign, const char* value) {
    return TCondition{kind, sign, value, 0, ""};
}

// The real module, loaded from disk by the program's own plug-in host.
class ModuleTest : public ::testing::Test {
protected:
    // Clears the global trace log before m_log is destroyed, so no pointer to it remains after the
    // test.
    ~ModuleTest() override { SetTraceLog(nullptr); }
    // The plug-in reports this host version back as HostVersion "3.0.0"; at(0) throws if the load
    // added no plug-in.
    host::Tplugin& Load() {
        m_host = std::make_unique<host::PluginHost>(nullptr, Folder.Path(), "3.0.0.873");
        EXPECT_TRUE(m_host->LoadPlugin(PLACER_PATH));
        return *m_host->Plugins().at(0);
    }
    // One wallpaper preparation of a 640 x 480 picture; the commands in the order they were added.
    std::vector<Cmd> Prepare(const std::string& path = "/p/a.jpg") {
        // A fresh queue per call, since a queue keeps only the first colour and placement it
        // receives.
        TCommandQueue queue(m_screen);
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(0);
        m_host->ProcessPlugins(picture, queue, path);
        std::vector<Cmd> commands;
        for (int i = 0; i < queue.Count(); ++i)
            commands.push_back({queue.Item(i).Kind, queue.Item(i).Data, queue.Item(i).Value});
        return commands;
    }
    // The program's own log, where the host writes what a plug-in's call threw.
    void InstallProgramLog() {
        m_log.SetLogFileName(Folder.Path("program.log"));
        m_log.SetActive(true);
        SetTraceLog(&m_log);
    }

    // Members are destroyed in reverse order, so the host goes before the log, the screen and the
    // folder.
    test::PlacerFolder Folder;
    muralo::test::NoScreen m_screen;
    TOrvaneLog m_log;
    std::unique_ptr<host::PluginHost> m_host;
};

TEST_F(ModuleTest, IsAcceptedWithItsInfoAndHiddenSettingsPage) {
    host::Tplugin& plugin = Load();
    EXPECT_EQ(plugin.Name, "Wallpaper Placer");
    EXPECT_STREQ(plugin.Info->Description, "Wallpaper Placer plugin allows you to control wallpaper placement");
    EXPECT_STREQ(plugin.Info->Version, "1.0");
    EXPECT_STREQ(plugin.Info->HostVersion, "3.0.0");
    EXPECT_NE(std::string(plugin.Info->HomePage).find("plugin_placer.htm"), std::string::npos);
    QWidget* page = plugin.GetMainForm();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(plugin.GetMainForm(), page);
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(page->pos(), QPoint(0, 0));
    EXPECT_EQ(plugin.GetManagerForm(), nullptr);
    EXPECT_EQ(plugin.GetMainMenu(), nullptr);
    m_host->FreePlugins();
    // Free saves the rules: with none, the four-byte empty list.
    EXPECT_EQ(Folder.Get("rules.dat"), std::string(4, '\0'));
}

// muralo.ini says Active=1, yet Active reads 0 until Activate; SetActive writes each new value
// back to the file.
TEST_F(ModuleTest, ActiveStateComesFromAndGoesToTheSettingsFile) {
    Folder.Put("muralo.ini", "[Placer Plugin]\r\nActive=1\r\n");
    host::Tplugin& plugin = Load();
    EXPECT_EQ(plugin.Active(), 0); // not before Activate
    plugin.Activate();
    EXPECT_NE(plugin.Active(), 0);
    plugin.SetActive(0);
    EXPECT_EQ(plugin.Active(), 0);
    EXPECT_NE(Folder.Get("muralo.ini").find("Active=0"), std::string::npos);
    plugin.SetActive(1);
    EXPECT_NE(Folder.Get("muralo.ini").find("Active=1"), std::string::npos);
}

// Width 640 makes the first rule queue Center (0) and the .jpg path adds Green; the page's
// Filter=RED is queued as "Red", and BColorMode=1 with BColorUser=4660 gives the colour command. A
// .bmp path drops only Green, and calls.txt shows only the two marked filters were created.
TEST_F(ModuleTest, PreparationQueuesTheRulesAndThePageChoices) {
    Folder.Put("rules.dat",
               EncodeRules({TRule{1, {"Set wallpaper style", "Center", 0}, {If("Image width", "=", "640")}},
                            TRule{1, {"Apply filter", "Green", 0}, {If("Image type", "=", "Jpeg image")}}}));
    Folder.Put("muralo.ini", "[main]\r\nBColorMode=1\r\nBColorUser=4660\r\n[Placer Plugin]\r\nFilter=RED\r\n");
    std::filesystem::create_directory(Folder.Path("filters"));
    std::filesystem::copy_file(FAKE_FILTERS "fake_red.muf", Folder.Path("filters/a.muf"));
    std::filesystem::copy_file(FAKE_FILTERS "fake_green.muf", Folder.Path("filters/b.muf"));
    std::filesystem::copy_file(FAKE_FILTERS "fake_nomarker.muf", Folder.Path("filters/c.muf"));
    host::Tplugin& plugin = Load();
    // Inactive: nothing queued.
    EXPECT_TRUE(Prepare().empty());
    plugin.SetActive(1);
    EXPECT_EQ(Prepare(), (std::vector<Cmd>{{3, "", 0}, {0, "Green", 0}, {0, "Red", 0}, {2, "1", 4660}}));
    EXPECT_EQ(Prepare("/p/a.bmp"), (std::vector<Cmd>{{3, "", 0}, {0, "Red", 0}, {2, "1", 4660}}));
    m_host->FreePlugins();
    // The plug-in loaded the filters for itself and freed them last first.
    EXPECT_EQ(Folder.Get("calls.txt"), "create Red\ncreate Green\nfree Green\nfree Red\n");
}

// Each rule's colour is its index plus 1, so the expected colour names the type that matched.
// Paths with no known extension queue nothing, as the default colour mode leaves the colour to the
// program. FreePlugins must save the file byte for byte as written.
TEST_F(ModuleTest, ImageTypeKnowsEveryFormatAndKeepsTheRulesFileAsItWas) {
    // One rule per "Image type" value, each with its own colour; the file is what an older version wrote for
    // these rules (its bytes do not depend on the values the editor offers).
    const std::vector<std::string> values{"Jpeg image", "Bmp image",  "Png image",  "Gif image",
                                          "WebP image", "Tiff image", "Heic image", "Avif image"};
    RuleList rules;
    for (std::size_t i = 0; i < values.size(); ++i)
        rules.push_back(TRule{1,
                              {"Set background color", "User color", std::int32_t(i + 1)},
                              {TCondition{"Image type", "=", values[i], 0, ""}}});
    const std::string written = EncodeRules(rules);
    Folder.Put("rules.dat", written);
    host::Tplugin& plugin = Load();
    plugin.SetActive(1);
    const std::pair<const char*, std::int32_t> cases[] = {
        {"/p/a.jpg", 1},  {"/p/a.JPEG", 1}, {"/p/a.jpe", 1},  {"/p/a.jfif", 1}, {"/p/a.bmp", 2},
        {"/p/a.Dib", 2},  {"/p/a.png", 3},  {"/p/a.gif", 4},  {"/p/a.webp", 5}, {"/p/a.tif", 6},
        {"/p/a.TIFF", 6}, {"/p/a.heic", 7}, {"/p/a.heif", 7}, {"/p/a.hif", 7},  {"/p/a.avif", 8},
        {"/p/a.jpgx", 0}, {"/p/a.txt", 0},  {"/p.png/a", 0},  {"/p/png", 0},
    };
    for (const auto& [path, colour] : cases) {
        const std::vector<Cmd> expected = colour ? std::vector<Cmd>{{2, "1", colour}} : std::vector<Cmd>{};
        EXPECT_EQ(Prepare(path), expected) << path;
    }
    m_host->FreePlugins();
    EXPECT_EQ(Folder.Get("rules.dat"), written);
}

// Rule 2 is skipped at each preparation while Tile (1) and colour 9 are queued; the message
// reaches the plug-in's log.txt once per load, and program.log shows the host saw no failed call.
TEST_F(ModuleTest, SizeValueThatIsNoNumberCountsFalseAndIsLoggedOncePerLoad) {
    Folder.Put("rules.dat",
               EncodeRules({TRule{1, {"Set wallpaper style", "Tile", 0}, {If("Image width", ">", "1")}},
                            TRule{1, {"Set wallpaper style", "Center", 0}, {If("Image height", "<", "big")}},
                            TRule{1, {"Set background color", "User color", 9}, {If("Image width", ">", "1")}}}));
    InstallProgramLog();
    host::Tplugin& plugin = Load();
    plugin.SetActive(1);
    // The rules after the unusable condition are queued, at every preparation.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Prepare(), (std::vector<Cmd>{{3, "", 1}, {2, "1", 9}}));
    const std::string log = Folder.Get("log.txt");
    const std::string line =
        "Placer: rule 2: 'Image height < big', 'big' is not a number; the condition counts as false";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_EQ(Folder.Get("program.log").find("failed"), std::string::npos) << Folder.Get("program.log");
}

// Only Stretch (2) is queued, with no colour command.
TEST_F(ModuleTest, TheDesktopColourIsLeftToTheProgram) {
    // The default "BColorMode" is "Desktop color": the program's own colour command must run, not a stop.
    Folder.Put("rules.dat",
               EncodeRules({TRule{1, {"Set wallpaper style", "Stretch", 0}, {If("Image width", ">", "1")}}}));
    host::Tplugin& plugin = Load();
    plugin.SetActive(1);
    EXPECT_EQ(Prepare(), (std::vector<Cmd>{{3, "", 2}}));
}

TEST_F(ModuleTest, DamagedRuleFileIsLoggedAndLeftAsItIs) {
    // The length is passed because the bytes include NULs, where a plain C-string constructor
    // would stop.
    const std::string damaged = std::string("\x02\x00\x00\x00\x13\x00\x00\x00Set", 11);
    Folder.Put("rules.dat", damaged);
    host::Tplugin& plugin = Load();
    plugin.SetActive(1);
    // Nothing is queued; after FreePlugins the file is unchanged and no .damaged copy exists.
    EXPECT_TRUE(Prepare().empty());
    m_host->FreePlugins();
    EXPECT_EQ(Folder.Get("rules.dat"), damaged);
    EXPECT_FALSE(Folder.Exists("rules.dat.damaged"));
    const std::string log = Folder.Get("log.txt");
    EXPECT_NE(log.find("rules.dat is damaged and was not loaded: number of rules at byte 0"), std::string::npos) << log;
}

} // namespace
} // namespace muralo::placer
