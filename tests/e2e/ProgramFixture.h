#pragma once

// What every end-to-end test needs: a private program folder, runtime folder and XDG folders, the real
// program started in them, and its log read while it runs.
#include "tests/e2e/XvfbServer.h"
#include "tests/support/RequireTool.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace muralo::testing {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p);

// Colours compared with room for JPEG and colour-depth rounding.
inline bool Near(QRgb p, QRgb q, int tolerance = 16) {
    return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= tolerance;
}

// A picture of four coloured quarters: top left a, top right b, bottom left c, bottom right d.
QImage Quadrants(int w, int h, QRgb a, QRgb b, QRgb c, QRgb d);

// Polls the condition until it holds or the deadline passes; no fixed sleeps.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(30000));

// Runs an outside tool to its end and returns what it printed, or nothing when it failed.
std::optional<std::string> RunTool(const QString& program, const QStringList& args, const std::string& display);

// Ends a program a test left running (asked first, killed when it does not end) and lets it go.
void EndProgram(std::unique_ptr<QProcess>& program);

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The caller's desktop session is left out: no Wayland, no session bus, no desktop name. An empty
    // display runs the program without one.
    QProcessEnvironment ProgramEnvironment(const std::string& display) const;

    std::unique_ptr<QProcess> Start(const QStringList& args, QProcessEnvironment env, const fs::path& cwd = {},
                                    bool capture = false);

    std::string Log() const { return ReadText(home / "log.txt"); }
    // Waits (bounded) until the log holds the line at or after the given offset.
    bool WaitForLog(const std::string& text, std::size_t from = 0) const;

    std::string Pic(const std::string& name, const QImage& img) const;

    fs::path root, home, pics;
};

// A private X server of the given size for each test suite, and the program started on it.
template <int Width, int Height, XServerKind Kind = XServerKind::Xvfb> class XServerFixture : public ProgramFixture {
protected:
    static void SetUpTestSuite() { s_x = new XvfbServer(Width, Height, Kind); }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
    }

    void SetUp() override {
        if (!s_x->Running() && Kind == XServerKind::DummyXorg && ::getuid() != 0)
            GTEST_SKIP() << "Xorg starts without a seat only as root";
        if (!s_x->Running())
            MURALO_SKIP_FOR_MISSING_TOOL()
                << (Kind == XServerKind::Xvfb ? "Xvfb is not installed"
                                              : "Xorg with the dummy driver is not installed "
                                                "(xserver-xorg-core, xserver-xorg-video-dummy)");
        ProgramFixture::SetUp();
    }

    QProcessEnvironment Environment(bool display = true) const {
        return ProgramEnvironment(display ? s_x->Display() : std::string());
    }

    inline static XvfbServer* s_x = nullptr;
};

} // namespace muralo::testing
