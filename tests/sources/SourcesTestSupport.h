/*
 * Shared helpers for the source tests: one lazily made QCoreApplication, byte-exact file writing
 * and reading, and TempDirTest, which gives each test a fresh temporary root removed with the
 * fixture.
 */
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace muralo::test {

namespace fs = std::filesystem;

// The store posts the end of a scan to its thread's event loop, which needs an application object.
inline QCoreApplication& App() {
    // Kept static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "test_sources";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    // Parent folders are made first, so callers may name files in folders that do not exist yet.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(m_dir.isValid());
        // Derived fixtures must call this SetUp first, since root is set only here.
        root = fs::path(m_dir.path().toStdString());
    }
    fs::path root;

private:
    QTemporaryDir m_dir;
};

} // namespace muralo::test
