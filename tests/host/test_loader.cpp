#include "ModuleFolder.h"
#include "app/host/ModuleLoader.h"
#include "muralo/MuraloModule.h"

#include <QCoreApplication>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace muralo::host {
namespace {

TEST(CheckHostVersionTest, ComparesTheFirstThreeParts) {
    struct Case {
        const char* module;
        bool accepted;
    } cases[] = {
        {"3.0.0", true},  {"3.0", true},    {"3.0.0.999", true}, {"3.0.9", false},
        {"3.1.0", false}, {"2.0.0", false}, {"3.x.0", false},    {"3.0.x", false},
        {"3", false},     {"", false},      {"30.0.0", false},   {"3-0-0", true}, // only the three positions are read
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(CheckHostVersion(c.module, "3.0.0.873", &why), c.accepted) << c.module;
        EXPECT_EQ(why.empty(), c.accepted) << c.module;
    }
}

TEST(ListModulesTest, TakesFilesWithTheExtensionInAnyCaseOncePerName) {
    test::ModuleFolder first;
    test::ModuleFolder second;
    first.AddFile("b.muf", "");
    first.AddFile("X.MUF", "");
    first.AddFile(".hidden.muf", "");
    first.AddFile("notes.txt", "");
    first.AddFile("a.muf.txt", "");
    first.AddFolder("y.muf");
    second.AddFile("b.muf", ""); // already taken from the first folder
    second.AddFile("a.muf", "");
    EXPECT_EQ(ListModules({first.Path(), second.Path(), "/nonexistent/"}, ".muf"),
              (std::vector<std::string>{first.Path() + "X.MUF", first.Path() + "b.muf", second.Path() + "a.muf"}));
}

TEST(ModuleFoldersTest, ExecutableFolderFirstAndOneFolderOnlyOnce) {
    EXPECT_EQ(ModuleFolders("/opt/muralo", "/home/u/.local/share/muralo/", "filters/"),
              (std::vector<std::string>{"/opt/muralo/filters/", "/home/u/.local/share/muralo/filters/"}));
    EXPECT_EQ(ModuleFolders("/opt/muralo/", "/opt/muralo/", "plugins/"),
              (std::vector<std::string>{"/opt/muralo/plugins/"}));
}

TEST(ModuleFoldersTest, AnInstalledTreesModulesComeBetweenTheExecutablesAndTheProgramFolders) {
    namespace fs = std::filesystem;
    test::ModuleFolder root;
    const fs::path bin = fs::path(root.Path()) / "prefix/bin";
    const fs::path installed = bin / MURALO_MODULES_FROM_BIN / "plugins";
    fs::create_directories(bin / "plugins");
    fs::create_directories(installed);
    const std::string home = root.Path() + "home/";
    const std::vector<std::string> folders = ModuleFolders(bin.string(), home, "plugins/");
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], bin.string() + "/plugins/");
    EXPECT_TRUE(fs::equivalent(folders[1], installed)) << folders[1];
    EXPECT_EQ(folders[1].back(), '/');
    EXPECT_EQ(folders[2], home + "plugins/");
    // Each folder once, also under another name.
    fs::create_directory_symlink(installed.parent_path(), root.Path() + "modules");
    EXPECT_EQ(ModuleFolders(bin.string(), root.Path() + "modules", "plugins/"),
              (std::vector<std::string>{folders[0], folders[1]}));
    // Without an installed tree beside the executable, none.
    EXPECT_EQ(ModuleFolders(root.Path() + "home", home, "plugins/"), (std::vector<std::string>{home + "plugins/"}));
}

// A group with members besides this user (a gid no user has as their own group).
constexpr gid_t kSharedGroup = 54322;

TEST(LibraryTest, AFileOthersMayChangeIsRefusedBeforeItIsOpened) {
    struct Case {
        const char* what;
        mode_t file, folder;
        uid_t owner;       // 0: this user
        uid_t folderOwner; // 0: this user
        gid_t group;       // of the file and the folder; 0: left as made
        const char* why;   // "" when accepted
    } cases[] = {
        {"mode 0755 in 0755", 0755, 0755, 0, 0, 0, ""},
        {"mode 0644 in a sticky 1777", 0644, 01777, 0, 0, 0, ""},
        {"mode 0644 in a sticky 1775", 0644, 01775, 0, 0, kSharedGroup, ""},
        {"mode 0666", 0666, 0755, 0, 0, 0, "other users may change it (mode 0666)"},
        {"mode 0664 of a shared group", 0664, 0700, 0, 0, kSharedGroup, "other users may change it (mode 0664)"},
        {"folder 0777", 0755, 0777, 0, 0, 0, "is writable by everyone (mode 0777)"},
        {"folder 0775 of a shared group", 0755, 0775, 0, 0, kSharedGroup, "is writable by its group (mode 0775)"},
        {"mode 0775 in 0775 of the user's own group", 0775, 0775, 0, 0, 0, ""},
        {"another user's", 0755, 0755, 54321, 0, 0, "it belongs to another user (uid 54321)"},
        {"in another user's folder", 0755, 0755, 0, 54321, 0, "belongs to another user (uid 54321)"},
    };
    // The user-private-group scheme (umask 002): the user's primary group is named after them and has
    // no other members.
    const passwd* me = ::getpwuid(::geteuid());
    const group* own = me ? ::getgrgid(me->pw_gid) : nullptr;
    const bool privateGroup = own && std::string(own->gr_name) == me->pw_name &&
                              (!own->gr_mem[0] || (std::string(own->gr_mem[0]) == me->pw_name && !own->gr_mem[1]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file == 0775 && !privateGroup) {
            std::printf("skipped, the user has no group of their own: %s\n", c.what);
            continue;
        }
        if ((c.owner || c.folderOwner || c.group) && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        test::ModuleFolder folder;
        folder.AddFolder("plugins");
        const std::string dir = folder.Path() + "plugins/";
        const std::string path = dir + "a.mup";
        std::filesystem::copy_file(std::string(FAKE_DIR) + "fake_plugin.mup", path);
        const std::string loads = folder.Path() + "loads.txt";
        ::setenv("FAKE_LOADS", loads.c_str(), 1);
        ASSERT_EQ(::chmod(path.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.folder), 0);
        if (c.owner) {
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        }
        if (c.folderOwner) {
            ASSERT_EQ(::chown(dir.c_str(), c.folderOwner, c.folderOwner), 0);
        }
        if (c.group) {
            ASSERT_EQ(::chown(path.c_str(), uid_t(-1), c.group), 0);
            ASSERT_EQ(::chown(dir.c_str(), uid_t(-1), c.group), 0);
        }
        std::string error;
        const auto module = Library::Open(path, &error);
        const std::string opened = folder.Get("loads.txt");
        ::unsetenv("FAKE_LOADS");
        ::chmod(dir.c_str(), 0700);
        if (!*c.why) {
            EXPECT_NE(module, nullptr) << error;
            EXPECT_EQ(opened, "load Plugin\n");
        } else {
            EXPECT_EQ(module, nullptr);
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            // Refused before it was opened: none of its code ran.
            EXPECT_EQ(opened, "");
        }
    }
}

// What a package installs belongs to root, in root's folders (mode 0644 or 0755).
TEST(LibraryTest, AFileOfRootInRootsFolderIsAccepted) {
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::dlopen), &info), 0);
    struct stat st {};
    ASSERT_EQ(::stat(info.dli_fname, &st), 0);
    if (st.st_uid != 0)
        GTEST_SKIP() << info.dli_fname << " does not belong to root here";
    EXPECT_EQ(UntrustedModuleFile(info.dli_fname), "");
}

// The folders on the way are checked from the root down, those a link leads through too: another user who may
// write to any of them could swap what lies below between the check and the load.
TEST(LibraryTest, EveryFolderOnTheWayFromTheRootIsChecked) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* module; // the path loaded, below the test's folder
        mode_t open;        // the mode of the folder "open"
        bool linkOfAnother; // "plugins" is a link that belongs to another user
        const char* why;    // "" when accepted
    } cases[] = {
        {"a link into a folder inside a folder everyone may write", "plugins/a.mup", 0777, false,
         "its folder OPEN is writable by everyone (mode 0777)"},
        {"a folder everyone may write two levels up", "open/modules/a.mup", 0777, false,
         "its folder OPEN is writable by everyone (mode 0777)"},
        {"a link into a sticky folder's", "plugins/a.mup", 01777, false, ""},
        {"a link of another user", "plugins/a.mup", 01777, true,
         "the link PLUGINS belongs to another user (uid 54321)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linkOfAnother && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        test::ModuleFolder folder;
        const std::string open = folder.Path() + "open";
        fs::create_directories(open + "/modules");
        fs::copy_file(std::string(FAKE_DIR) + "fake_plugin.mup", open + "/modules/a.mup");
        fs::create_directory_symlink("open/modules", folder.Path() + "plugins");
        ASSERT_EQ(::chmod((open + "/modules").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(open.c_str(), c.open), 0);
        if (c.linkOfAnother) {
            ASSERT_EQ(::lchown((folder.Path() + "plugins").c_str(), 54321, 54321), 0);
        }
        const std::string loads = folder.Path() + "loads.txt";
        ::setenv("FAKE_LOADS", loads.c_str(), 1);
        std::string error;
        const auto module = Library::Open(folder.Path() + c.module, &error);
        ::unsetenv("FAKE_LOADS");
        std::string why = c.why;
        for (const auto& [name, path] : {std::pair<std::string, std::string>{"OPEN", open},
                                         std::pair<std::string, std::string>{"PLUGINS", folder.Path() + "plugins"}})
            if (const auto at = why.find(name); at != std::string::npos)
                why.replace(at, name.size(), fs::path(path).lexically_normal().string());
        if (why.empty()) {
            EXPECT_NE(module, nullptr) << error;
        } else {
            EXPECT_EQ(module, nullptr);
            EXPECT_NE(error.find(why), std::string::npos) << error;
            EXPECT_EQ(folder.Get("loads.txt"), "") << "its code ran";
        }
        ::chmod(open.c_str(), 0700);
    }
}

// What is loaded is the file that was opened and checked, whatever its name leads to by then.
TEST(LibraryTest, TheFileOpenedIsTheFileLoaded) {
    test::ModuleFolder folder;
    folder.AddFake("plugin.mup", "a.mup");
    folder.AddFake("plugin_30.mup", "b.mup");
    std::string why;
    Fd file = OpenModuleFile(folder.Path() + "a.mup", &why);
    ASSERT_TRUE(file.Valid()) << why;
    std::filesystem::rename(folder.Path() + "b.mup", folder.Path() + "a.mup");
    std::string error;
    const auto module = Library::Load(std::move(file), folder.Path() + "a.mup", &error);
    ASSERT_NE(module, nullptr) << error;
    const auto info = module->Bind<PluginGetInfoFn>("GetInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info()->Name, "Plugin");
}

// The loader knows a module by the descriptor it came through: a module still loaded through another Library
// must not stand in for the next one opened under a number given back.
TEST(LibraryTest, AModuleLoadedTwiceNeverStandsInForAnother) {
    test::ModuleFolder folder;
    folder.AddFake("plugin.mup", "a.mup");
    folder.AddFake("plugin_30.mup", "b.mup");
    std::string error;
    auto first = Library::Open(folder.Path() + "a.mup", &error);
    auto second = Library::Open(folder.Path() + "a.mup", &error);
    ASSERT_TRUE(first && second) << error;
    first.reset();
    const auto other = Library::Open(folder.Path() + "b.mup", &error);
    ASSERT_NE(other, nullptr) << error;
    EXPECT_STREQ(other->Bind<PluginGetInfoFn>("GetInfo")()->Name, "Short");
    EXPECT_STREQ(second->Bind<PluginGetInfoFn>("GetInfo")()->Name, "Plugin");
}

// A crash is put down to a module only when the process faulted inside a call into it, or ended itself there
// (abort): a signal another process sends says nothing about the module.
TEST(ModuleCallScopeTest, OnlyAFaultOfTheProcessInsideACallIsRecorded) {
    struct Case {
        const char* what;
        bool inside;      // in a call into the module
        bool fromOutside; // the signal sent by another process
        bool recorded;
    } cases[] = {
        {"its own fault inside a call", true, false, true},
        {"sent from outside during a call", true, true, false},
        {"its own fault outside any call", false, false, false},
    };
    const std::string module = "/modules/a.mup";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModuleFolder folder;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordModuleCrashes(folder.Path());
            std::optional<ModuleCallScope> call;
            if (c.inside)
                call.emplace(module.c_str());
            if (c.fromOutside) {
                [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
                for (;;)
                    ::pause();
            }
            ::raise(SIGSEGV);
            ::_exit(0);
        }
        ::close(ready[1]);
        if (c.fromOutside) {
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ::kill(child, SIGSEGV);
        }
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal did not end it";
        EXPECT_EQ(folder.Get(CallMarker::kCrashName), c.recorded ? module + "\nSIGSEGV\n" : "");
    }
}

// A fault in a module's own code outside any call into it (a timer or an event of its widgets) is its own too.
TEST(ModuleCallScopeTest, AFaultInAModulesCodeOutsideACallIsRecorded) {
    test::ModuleFolder folder;
    folder.AddFake("plugin.mup", "a.mup");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("FAKE_CRASH_ON_CHANGE", "Plugin", 1);
        RecordModuleCrashes(folder.Path());
        std::string error;
        const auto module = Library::Open(folder.Path() + "a.mup", &error);
        if (const auto change = module ? module->Bind<OnBeforeWallpaperChangedFn>("OnBeforeWallpaperChanged") : nullptr)
            change(nullptr, 0, 0, nullptr, "");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it did not crash";
    EXPECT_EQ(folder.Get(CallMarker::kCrashName), folder.Path() + "a.mup\nSIGILL\n");
}

// A filter fails on the worker that prepares a wallpaper: the user hears of it on the thread that listens.
TEST(NoticeTest, ATextFromAWorkerReachesTheSinkOnItsOwnThread) {
    int argc = 1;
    char name[] = "test_host";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<std::pair<std::string, QThread*>> heard;
    SetModuleNoticeSink([&heard](const std::string& text) { heard.emplace_back(text, QThread::currentThread()); });
    std::thread worker([] {
        NoticeModule("Filter Red failed", "Filter Red failed");
        NoticeModule("Filter Red failed", "Filter Red failed");
    });
    worker.join();
    QCoreApplication::processEvents();
    SetModuleNoticeSink({});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "Filter Red failed");
    EXPECT_EQ(heard[0].second, QThread::currentThread());
}

TEST(LibraryTest, ATextFileIsNotALibrary) {
    test::ModuleFolder folder;
    folder.AddFile("junk.muf", "not a library");
    std::string error;
    EXPECT_EQ(Library::Open(folder.Path() + "junk.muf", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace muralo::host
