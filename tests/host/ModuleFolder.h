#pragma once

#include "app/host/ModuleLoader.h"
#include "tests/support/NoScreen.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace muralo::test {

// A private folder that tests fill with copies of the fake modules under the names they need.
class ModuleFolder {
public:
    std::string Path() const { return m_dir.path().toStdString() + "/"; }
    // Copies fakes/fake_<fake> (with its extension) to name.
    void AddFake(const std::string& fake, const std::string& name) const {
        std::filesystem::copy_file(std::string(FAKE_DIR) + "fake_" + fake, Path() + name);
    }
    void AddFile(const std::string& name, const std::string& text) const { std::ofstream(Path() + name) << text; }
    void AddFolder(const std::string& name) const { std::filesystem::create_directory(Path() + name); }
    std::string Get(const std::string& name) const {
        std::ifstream in(Path() + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Calls() const { return Get("calls.txt"); }

private:
    QTemporaryDir m_dir;
};

// The texts the user is told about modules, for the span of a test.
struct Notices {
    std::vector<std::string> Texts;
    Notices() {
        host::SetModuleNoticeSink([this](const std::string& text) { Texts.push_back(text); });
    }
    ~Notices() { host::SetModuleNoticeSink({}); }
};

} // namespace muralo::test
