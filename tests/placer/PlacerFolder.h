/*
 * Gives each test its own temporary folder, removed with the object, and reads or writes whole
 * files in it as raw bytes by a name relative to that folder.
 */
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

namespace muralo::placer::test {

// A private program folder with the files the Placer reads and writes.
class PlacerFolder {
public:
    // With no name the path ends in a slash, which SoundTest drops to get a data-folder name.
    std::string Path(const std::string& name = "") const { return m_dir.path().toStdString() + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const {
        // Parent folders are made first, so a nested name such as "sounds/ding.wav" can be written
        // into an empty folder.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        // A missing file reads as an empty string, because the failed stream gives no characters.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

private:
    QTemporaryDir m_dir;
};

} // namespace muralo::placer::test
