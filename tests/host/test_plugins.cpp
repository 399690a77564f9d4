#include "ModuleFolder.h"
#include "app/host/PluginHost.h"
#include "imaging/CommandQueue.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace muralo::host {
namespace {

TEST(PluginHostTest, AcceptsMarkedModulesBuiltForThisVersion) {
    test::ModuleFolder folder;
    folder.AddFake("plugin.mup", "a.mup");
    folder.AddFake("plugin_30.mup", "B.MUP");
    folder.AddFake("plugin_310.mup", "c.mup");
    folder.AddFake("plugin_3x0.mup", "d.mup");
    folder.AddFake("plugin_nomarker.mup", "e.mup");
    folder.AddFake("plugin_throws.mup", "f.mup");
    folder.AddFake("plugin.mup", ".g.mup");
    folder.AddFolder("h.mup");
    folder.AddFile("i.mup", "not a library");
    PluginHost host(nullptr, folder.Path(), "3.0.0.873");
    host.LoadPlugins({folder.Path()});
    std::vector<std::string> names;
    for (const auto& plugin : host.Plugins()) {
        names.push_back(plugin->Name);
        EXPECT_NE(plugin->Free, nullptr);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Short", "Plugin"}));
    host.FreePlugins();
    // Every module got Create before its checks; only the accepted ones get Free, last loaded first.
    EXPECT_EQ(folder.Calls(), "create Short\ncreate Plugin\ncreate Newer\ncreate Letter\ncreate Unmarked\n"
                              "create Failing\nfree Plugin\nfree Short\n");
}

TEST(PluginHostTest, EveryRefusedOrFailingModuleIsToldOnce) {
    test::ModuleFolder folder;
    folder.AddFake("plugin_310.mup", "c.mup");
    folder.AddFake("plugin_throws.mup", "f.mup");
    folder.AddFile("i.mup", "not a library");
    test::Notices notices;
    for (int run = 0; run < 2; ++run) {
        PluginHost host(nullptr, folder.Path(), "3.0.0.873");
        host.LoadPlugins({folder.Path()});
        EXPECT_TRUE(host.Plugins().empty());
    }
    ASSERT_EQ(notices.Texts.size(), 3u);
    EXPECT_EQ(notices.Texts[0],
              "Plugin " + folder.Path() + "c.mup was not loaded: built for version 3.1.0, this is 3.0.0.873");
    EXPECT_EQ(notices.Texts[1], "Plugin " + folder.Path() + "f.mup failed to start: cannot start");
    EXPECT_NE(notices.Texts[2].find("Plugin " + folder.Path() + "i.mup was not loaded: "), std::string::npos);
}

TEST(PluginHostTest, AStartThatCrashedInAModuleLeavesItOutNextTime) {
    test::ModuleFolder folder;
    folder.AddFake("plugin_aborts.mup", "a.mup");
    folder.AddFake("plugin.mup", "b.mup");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A start of its own that ends inside the module's Create.
        PluginHost host(nullptr, folder.Path(), "3.0.0.873");
        host.LoadPlugins({folder.Path()});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(folder.Calls(), "create Aborts\n");
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + CallMarker::kMarkerName));

    test::Notices notices;
    for (int run = 0; run < 2; ++run) {
        PluginHost host(nullptr, folder.Path(), "3.0.0.873");
        host.LoadPlugins({folder.Path()});
        ASSERT_EQ(host.Plugins().size(), 1u);
        EXPECT_EQ(host.Plugins()[0]->Name, "Plugin");
    }
    EXPECT_EQ(folder.Calls(), "create Aborts\ncreate Plugin\nfree Plugin\ncreate Plugin\nfree Plugin\n");
    // Told at the start after the crash; the marker is gone, and nothing is left behind by calls that ended.
    ASSERT_GE(notices.Texts.size(), 1u);
    EXPECT_EQ(notices.Texts[0], "The last start ended inside the module " + folder.Path() +
                                    "a.mup (it crashed). It is left out until its file changes; " + folder.Path() +
                                    "modules-left-out.txt lists it.");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + CallMarker::kMarkerName));

    // A new file under that name is loaded again.
    std::filesystem::remove(folder.Path() + "a.mup");
    folder.AddFake("plugin_30.mup", "a.mup");
    PluginHost host(nullptr, folder.Path(), "3.0.0.873");
    host.LoadPlugins({folder.Path()});
    EXPECT_EQ(host.Plugins().size(), 2u);
}

TEST(PluginHostTest, EveryPluginSeesThePictureInLoadOrder) {
    test::ModuleFolder folder;
    folder.AddFake("plugin.mup", "b.mup");
    folder.AddFake("plugin_30.mup", "a.mup");
    PluginHost host(nullptr, folder.Path(), "3.0.0.873");
    host.LoadPlugins({folder.Path()});
    test::NoScreen screen;
    TCommandQueue queue(screen);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(0);
    host.ProcessPlugins(picture, queue, "/pictures/a.jpg");
    ASSERT_EQ(queue.Count(), 2);
    EXPECT_EQ(queue.Item(0).Data, "Short");
    EXPECT_EQ(queue.Item(1).Data, "Plugin");
}

} // namespace
} // namespace muralo::host
