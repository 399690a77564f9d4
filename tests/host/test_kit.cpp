/*
 * Checks that modules built with the module kit catch whatever their class throws. Each case sets
 * KIT_THROW through Throwing and calls one export bound from the opened library. It expects no
 * exception to leave the export, the export's failure value, and a line "Muralo module <name>:
 * <call> failed: <why>" on stderr. The last test loads the kit modules through PluginHost and
 * FilterManager and checks that the host treats such a caught failure as it treats any failed
 * call.
 */
#include "ModuleFolder.h"
#include "app/host/FilterManager.h"
#include "app/host/PluginHost.h"
#include "imaging/CommandQueue.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace muralo::host {
namespace {

// KIT_THROW for the span of a scope: which call of the kit's fake modules throws.
struct Throwing {
    // Overwrites any earlier value, and the destructor removes it, so later cases and tests run
    // with no call throwing.
    explicit Throwing(const char* call) { ::setenv("KIT_THROW", call, 1); }
    ~Throwing() { ::unsetenv("KIT_THROW"); }
};

struct Case {
    const char* call; // the export
    // Calls the export and turns its result into a long, so pointer, bool and void exports all
    // compare against failed.
    std::function<long()> run;
    long failed;        // what the export gives instead
    bool other = false; // the class throws an int, not a std::exception
};

// Calls each export with the class throwing from it: the export returns, and says why on stderr.
void ExpectCaught(const std::string& module, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A case marked other sets KIT_THROW to "int", which makes every call of the class throw.
        // Otherwise only the named call throws.
        const Throwing throwing(c.other ? "int" : c.call);
        ::testing::internal::CaptureStderr();
        // Stays -1 if run lets an exception out, so that case also fails the comparison with
        // failed.
        long result = -1;
        EXPECT_NO_THROW(result = c.run());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.failed);
        const std::string why = c.other ? "an exception that is no std::exception" : std::string(c.call) + " broke";
        const std::string line = "Muralo module " + module + ": " + c.call + " failed: " + why + "\n";
        // Searched for rather than compared, since stderr may hold more than this line.
        EXPECT_NE(said.find(line), std::string::npos) << said;
    }
}

TEST(ModuleKitTest, NothingAPluginThrowsLeavesItsExports) {
    test::ModuleFolder folder;
    folder.AddFake("kit.mup", "kit.mup");
    std::string error;
    const auto module = Library::Open(folder.Path() + "kit.mup", &error);
    ASSERT_NE(module, nullptr) << error;
    auto create = module->Bind<PluginCreateFn>("Create");
    auto active = module->Bind<ActiveFn>("Active");
    auto free = module->Bind<PluginFreeFn>("Free");
    ASSERT_TRUE(create && active && free);
    // Create runs before any KIT_THROW is set, so the object exists for the cases below.
    ASSERT_TRUE(create(nullptr, folder.Path().c_str()));
    EXPECT_TRUE(active());

    // A queue whose Add does nothing. The class throws before it adds anything.
    MuraloCommandQueue queue{nullptr, [](void*, std::uint8_t, const char*, std::int32_t) {}};
    auto call = [&](const char* name) { return module->Symbol(name); };
    // Turns a pointer result into a long, so a null form or menu compares with the failed value 0.
    auto give = [](auto result) { return long(reinterpret_cast<std::intptr_t>(result)); };
    ExpectCaught(
        "KitPlugin",
        {
            {"GetMainForm", [&] { return give(reinterpret_cast<GetMainFormFn>(call("GetMainForm"))()); }, 0},
            {"GetManagerForm", [&] { return give(reinterpret_cast<GetManagerFormFn>(call("GetManagerForm"))()); }, 0},
            {"GetMainMenu", [&] { return give(reinterpret_cast<GetMainMenuFn>(call("GetMainMenu"))()); }, 0},
            {"Activate", [&] { return long(reinterpret_cast<ActivateFn>(call("Activate"))()); }, 0},
            {"Active", [&] { return long(active()); }, 0},
            {"SetActive",
             [&] {
                 // SetActive gives nothing back, so only the absence of an exception and the
                 // stderr line are checked.
                 reinterpret_cast<SetActiveFn>(call("SetActive"))(1);
                 return 0L;
             },
             0},
            {"OnBeforeWallpaperChanged",
             [&] {
                 return long(reinterpret_cast<OnBeforeWallpaperChangedFn>(call("OnBeforeWallpaperChanged"))(
                     nullptr, 1, 1, &queue, "/a.jpg"));
             },
             0},
            {"Active", [&] { return long(active()); }, 0, true},
            // Free ends the object even so.
            {"Free",
             [&] {
                 free();
                 // KIT_THROW names Free, so Active would not throw here. Its 0 therefore shows
                 // that the object is gone.
                 return long(active());
             },
             0},
        });
    // With the object gone, Create is called again, throwing first a std::exception and then an
    // int. Both times it returns 0.
    ExpectCaught("KitPlugin", {{"Create", [&] { return long(create(nullptr, "")); }, 0},
                               {"Create", [&] { return long(create(nullptr, "")); }, 0, true}});
}

TEST(ModuleKitTest, NothingAFilterThrowsLeavesItsExports) {
    test::ModuleFolder folder;
    folder.AddFake("kit.muf", "kit.muf");
    std::string error;
    const auto module = Library::Open(folder.Path() + "kit.muf", &error);
    ASSERT_NE(module, nullptr) << error;
    auto create = module->Bind<FilterCreateFn>("Create");
    auto setParams = module->Bind<SetParamsFn>("SetParams");
    auto applay = module->Bind<ApplayFn>("Applay");
    auto free = module->Bind<FilterFreeFn>("Free");
    ASSERT_TRUE(create && setParams && applay && free);
    ASSERT_TRUE(create(nullptr, ""));
    std::uint32_t pixel = 0;
    // One pixel, starting at 0, that a successful Apply would turn white.
    MuraloSurface surface{&pixel, 1, 1, 4};
    const std::int32_t values[] = {1};
    ExpectCaught("KitFilter", {
                                  {"SetParams", [&] { return long(setParams(values, 1)); }, 0},
                                  {"Applay", [&] { return long(applay(&surface, 1, 1)); }, 0},
                              });
    // Apply threw before writing, so the pixel is still 0.
    EXPECT_EQ(pixel, 0u);
    EXPECT_TRUE(free());
    ExpectCaught("KitFilter", {{"Create", [&] { return long(create(nullptr, "")); }, 0}});
}

// What the host does with a kit module whose class throws: the same as with a module whose exception
// reached it, apart from the exception's text, which the module writes itself.
TEST(ModuleKitTest, TheHostSeesTheFailureOfACaughtCall) {
    test::ModuleFolder folder;
    folder.AddFake("kit.mup", "kit.mup");
    folder.AddFake("kit.muf", "kit.muf");
    folder.AddFake("plugin.mup", "plugin.mup");
    const std::string plugin = folder.Path() + "kit.mup";
    const std::string filter = folder.Path() + "kit.muf";
    test::Notices notices;
    ::testing::internal::CaptureStderr();
    {
        // While Create throws, both hosts refuse to load their kit module.
        const Throwing throwing("Create");
        PluginHost plugins(nullptr, folder.Path(), "3.0.0.873");
        EXPECT_FALSE(plugins.LoadPlugin(plugin));
        FilterManager filters(nullptr, folder.Path());
        EXPECT_FALSE(filters.LoadFilter(filter));
    }

    // Without KIT_THROW the same files load. plugin.mup is the plain fake plug-in, which asks for
    // a filter named Plugin.
    PluginHost plugins(nullptr, folder.Path(), "3.0.0.873");
    ASSERT_TRUE(plugins.LoadPlugin(plugin));
    ASSERT_TRUE(plugins.LoadPlugin(folder.Path() + "plugin.mup"));
    FilterManager filters(nullptr, folder.Path());
    ASSERT_TRUE(filters.LoadFilter(filter));
    {
        const Throwing throwing("all");
        test::NoScreen screen;
        TCommandQueue queue(screen);
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(0);
        // The plug-in after the failing one still sees the picture.
        plugins.ProcessPlugins(picture, queue, "/a.jpg");
        // Only the plain fake's request is queued, because the kit plug-in threw before adding its
        // own.
        ASSERT_EQ(queue.Count(), 1);
        EXPECT_EQ(queue.Item(0).Data, "Plugin");
        // The call still returns true. The failure shows instead in the notice below and in the
        // first pixel staying opaque black, since Apply threw before painting it white.
        EXPECT_TRUE(filters.ApplyFilter("KitFilter", picture));
        EXPECT_EQ(picture.pixel(0, 0), 0xFF000000u);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // These are two failed starts and one failed filter. The plug-in's failed
    // OnBeforeWallpaperChanged gives no notice, only the stderr line checked below.
    EXPECT_EQ(notices.Texts,
              (std::vector<std::string>{"Plugin " + plugin + " failed to start",
                                        "Filter " + filter + " failed to start", "Filter KitFilter failed"}));
    for (const char* line : {"Muralo module KitPlugin: Create failed: Create broke",
                             "Muralo module KitFilter: Create failed: Create broke",
                             "Muralo module KitPlugin: OnBeforeWallpaperChanged failed: OnBeforeWallpaperChanged broke",
                             "Muralo module KitFilter: Applay failed: Applay broke"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
}

} // namespace
} // namespace muralo::host
