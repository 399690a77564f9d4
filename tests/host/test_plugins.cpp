#include "ModuleFolder.h"
#include "app/host/PluginHost.h"
#include "imaging/CommandQueue.h"

#include <csignal>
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

// One start in a process of its own, as the program makes it: crashes recorded, the plug-ins loaded and shown
// a picture. variable=value (when given) tells the fakes what to do. The wait status.
int StartInChild(const std::string& folder, const char* variable = nullptr, const char* value = nullptr) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (variable)
            ::setenv(variable, value, 1);
        RecordModuleCrashes(folder);
        PluginHost host(nullptr, folder, "3.0.0.873");
        host.LoadPlugins({folder});
        host.ActivatePlugins();
        test::NoScreen screen;
        TCommandQueue queue(screen);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(0);
        host.ProcessPlugins(picture, queue, "/pictures/a.jpg");
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

std::vector<std::string> LoadedNames(const std::string& folder) {
    PluginHost host(nullptr, folder, "3.0.0.873");
    host.LoadPlugins({folder});
    std::vector<std::string> names;
    for (const auto& plugin : host.Plugins())
        names.push_back(plugin->Name);
    return names;
}

// A crash in any call into a module, the start's or a later one, leaves the module out from the next start on,
// until its file changes or its line is deleted from the list; the user is told which and how.
TEST(PluginHostTest, ACrashInsideAModuleLeavesItOutNextTime) {
    struct Case {
        const char* what;
        const char* fake;
        const char* variable; // what makes it crash, naming the fake
        const char* signal;
    } cases[] = {
        {"an abort in Create", "plugin_aborts.mup", nullptr, "SIGABRT"},
        {"a fault while it sees a picture", "plugin.mup", "FAKE_CRASH_ON_CHANGE", "SIGILL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModuleFolder folder;
        folder.AddFake(c.fake, "a.mup");
        folder.AddFake("plugin_30.mup", "b.mup");
        const int status = StartInChild(folder.Path(), c.variable, "Plugin");
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start did not crash";

        test::Notices notices;
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(LoadedNames(folder.Path()), std::vector<std::string>{"Short"});
        const std::string list = folder.Path() + CallMarker::kListName;
        ASSERT_GE(notices.Texts.size(), 1u);
        EXPECT_EQ(notices.Texts[0], "The last run of Muralo crashed inside the module " + folder.Path() + "a.mup (" +
                                        c.signal +
                                        "). It is left out until its file changes; to try it again, delete its "
                                        "line in " +
                                        list + ".");
        EXPECT_FALSE(std::filesystem::exists(folder.Path() + CallMarker::kMarkerName));
        EXPECT_FALSE(std::filesystem::exists(folder.Path() + CallMarker::kCrashName));

        // Its line deleted, it is loaded again; so is a new file under that name.
        if (c.variable) {
            std::filesystem::remove(list);
            EXPECT_EQ(LoadedNames(folder.Path()), (std::vector<std::string>{"Plugin", "Short"}));
        } else {
            std::filesystem::remove(folder.Path() + "a.mup");
            folder.AddFake("plugin.mup", "a.mup");
            EXPECT_EQ(LoadedNames(folder.Path()), (std::vector<std::string>{"Plugin", "Short"}));
        }
    }
}

// A start ended inside a module's start call from outside (kill -9, the OOM killer, a power cut) is no fault of
// the module: it is left out only when two starts in a row end inside it.
TEST(PluginHostTest, AStartEndedFromOutsideLeavesTheModuleOutOnlyTheSecondTimeInARow) {
    struct Case {
        const char* what;
        std::vector<bool> killed; // the starts before, in order: ended inside the module's Create, or not
        bool loaded;
    } cases[] = {
        {"once", {true}, true},
        {"twice in a row", {true, true}, false},
        {"twice, with a start between that passed it", {true, false, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModuleFolder folder;
        folder.AddFake("plugin.mup", "a.mup");
        for (const bool killed : c.killed) {
            const int status = StartInChild(folder.Path(), killed ? "FAKE_KILL_IN_CREATE" : nullptr, "Plugin");
            EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, killed) << status;
        }
        test::Notices notices;
        EXPECT_EQ(LoadedNames(folder.Path()),
                  c.loaded ? std::vector<std::string>{"Plugin"} : std::vector<std::string>{});
        if (!c.loaded) {
            ASSERT_EQ(notices.Texts.size(), 1u);
            EXPECT_EQ(notices.Texts[0], "The last two starts of Muralo ended inside the module " + folder.Path() +
                                            "a.mup (it hung, or the program was ended there). It is left out until "
                                            "its file changes; to try it again, delete its line in " +
                                            folder.Path() + CallMarker::kListName + ".");
        } else {
            EXPECT_EQ(notices.Texts, std::vector<std::string>{});
        }
    }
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
