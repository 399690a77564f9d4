/*
 * Implements the helpers and fixture methods shared by the end-to-end tests. Each test gets a
 * fresh folder tree under the temp directory, and an environment that points the program's home,
 * runtime, XDG and session-bus settings into that tree. SetUp must run before ProgramEnvironment,
 * Start, Log or Pic, because they all build paths from root, home or pics. WaitForLog polls the
 * log file the program writes under home, not its output channels. TearDown deletes the tree only
 * when the test passed.
 */
#include "tests/e2e/ProgramFixture.h"

#include "imaging/ImageIO.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace muralo::testing {

// Reads the whole file in binary mode, so Windows-style line endings in the ini and log stay as
// written.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks the condition before the clock, so even a zero deadline tries once. Polling every 50 ms
// gives about 600 tries in the default 30 s.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Halves split by integer division: with w = 5, columns 0 and 1 are left (x < 2) and columns 2 to
// 4 are right, so an odd size gives the extra column or row to b or d.
QImage Quadrants(int w, int h, QRgb a, QRgb b, QRgb c, QRgb d) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? a : b) : (x < w / 2 ? c : d));
    return img;
}

// A null pointer is left alone. Otherwise SIGTERM comes first with 10 s to end, then a kill, and
// the pointer is emptied either way.
void EndProgram(std::unique_ptr<QProcess>& program) {
    if (!program)
        return;
    program->terminate();
    if (!program->waitForFinished(10000))
        program->kill();
    program.reset();
}

// Success with no output yields an empty string, not nullopt. Only a 30 s timeout, a crash or a
// nonzero exit give nullopt. Standard error is kept apart and dropped.
std::optional<std::string> RunTool(const QString& program, const QStringList& args, const std::string& display) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    EndWithTest(p);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput().toStdString();
}

void ProgramFixture::SetUp() {
    // The test's name, cut short: the instance socket under the runtime folder must fit a socket address.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // For example, pid 1234 gives "muralo-e2e-1234-" followed by the test name's first 24
    // characters. The remove_all clears what a run with the same pid and name left behind.
    root = fs::temp_directory_path() / ("muralo-e2e-" + std::to_string(::getpid()) + "-" + name.substr(0, 24));
    fs::remove_all(root);
    for (const char* d : {"home", "run", "config", "data", "pics/some dir"})
        fs::create_directories(root / d);
    // The runtime folder is owner-only, as XDG_RUNTIME_DIR requires.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    home = root / "home";
    pics = root / "pics/some dir";
}

void ProgramFixture::TearDown() {
    if (root.empty())
        return;
    if (HasFailure()) // keep the program folder for a look at its log
        std::printf("kept %s\n%s\n", root.c_str(), Log().c_str());
    else
        fs::remove_all(root);
}

QProcessEnvironment ProgramFixture::ProgramEnvironment(const std::string& display) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // MURALO_QUIT_AFTER_START is removed too, so only a test that inserts it afterwards gets a
    // program that ends after start-up.
    for (const char* v : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION",
                          "KDE_FULL_SESSION", "SWAYSOCK", "QT_QPA_PLATFORM", "MURALO_QUIT_AFTER_START"})
        env.remove(QString::fromLatin1(v));
    auto set = [&](const char* k, const fs::path& v) {
        env.insert(QString::fromLatin1(k), QString::fromStdString(v.string()));
    };
    set("MURALO_HOME", home);
    set("XDG_RUNTIME_DIR", root / "run");
    set("XDG_CONFIG_HOME", root / "config");
    set("XDG_DATA_HOME", root / "data");
    set("HOME", root);
    // A bus nobody listens on: the caller's panel must not take the icon, and no bus is launched on demand.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + QString::fromStdString((root / "no-bus").string()));
    // A display selects the x11 backend; without one, DISPLAY is dropped and the "file" desktop is
    // used.
    if (!display.empty()) {
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        env.insert(QStringLiteral("MURALO_DESKTOP"), QStringLiteral("x11"));
    } else {
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("MURALO_DESKTOP"), QStringLiteral("file"));
    }
    return env;
}

std::unique_ptr<QProcess> ProgramFixture::Start(const QStringList& args, QProcessEnvironment env, const fs::path& cwd,
                                                bool capture) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString((cwd.empty() ? root : cwd).string()));
    // Capture keeps the output readable by the test; otherwise it goes straight to the test's
    // console.
    p->setProcessChannelMode(capture ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    EndWithTest(*p);
    p->start(QStringLiteral(MURALO_EXE), args);
    // A failed start only marks the test failed; the process is still returned.
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

bool ProgramFixture::WaitForLog(const std::string& text, std::size_t from) const {
    return WaitUntil([&] {
        const std::string log = Log();
        // The log must have grown past the mark: with from = 120 and a 120-byte log, this stays
        // false until new text arrives.
        return log.size() > from && log.find(text, from) != std::string::npos;
    });
}

std::string ProgramFixture::Pic(const std::string& name, const QImage& img) const {
    std::string path = (pics / name).string();
    SaveImage(path, img);
    return path;
}

} // namespace muralo::testing
