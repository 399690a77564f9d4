#include "ModuleFolder.h"
#include "app/host/ModuleLoader.h"

#include <gtest/gtest.h>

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

TEST(LibraryTest, ATextFileIsNotALibrary) {
    test::ModuleFolder folder;
    folder.AddFile("junk.muf", "not a library");
    std::string error;
    EXPECT_EQ(Library::Open(folder.Path() + "junk.muf", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace muralo::host
