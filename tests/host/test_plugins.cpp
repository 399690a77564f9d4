#include "ModuleFolder.h"
#include "app/host/PluginHost.h"
#include "imaging/CommandQueue.h"

#include <gtest/gtest.h>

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

class NoScreen : public ImagingHost {
public:
    QSize ScreenSize() override { return QSize(8, 8); }
    TRect WorkArea() override { return TRect{0, 0, 8, 8}; }
    PlacementSettings Constants() override { return {}; }
    void ShowMessage(const std::string&) override {}
    void ApplyFilter(const std::string&, QImage&) override {}
    TColor RandomColor() override { return 0; }
};

TEST(PluginHostTest, EveryPluginSeesThePictureInLoadOrder) {
    test::ModuleFolder folder;
    folder.AddFake("plugin.mup", "b.mup");
    folder.AddFake("plugin_30.mup", "a.mup");
    PluginHost host(nullptr, folder.Path(), "3.0.0.873");
    host.LoadPlugins({folder.Path()});
    NoScreen screen;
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
