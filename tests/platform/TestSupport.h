#pragma once

#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"
#include "platform/Tools.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>

namespace muralo::platform::test {

// Sets (or, with nullopt, removes) an environment variable of this test process and puts the old
// value back at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A temporary folder; Path() ends with '/'.
class TempDir {
public:
    TempDir();
    std::string Path() const;
    std::string File(const std::string& name) const { return Path() + name; }
    // Creates a sub-folder and returns its path with a trailing '/'.
    std::string MakeDir(const std::string& name) const;

private:
    QTemporaryDir dir_;
};

// A picture with one colour per corner pixel and grey elsewhere.
QImage CornerPicture(int width, int height);
inline constexpr QRgb kTopLeft = 0xffff0000;
inline constexpr QRgb kTopRight = 0xff00ff00;
inline constexpr QRgb kBottomLeft = 0xff0000ff;
inline constexpr QRgb kBottomRight = 0xffffffff;
inline constexpr QRgb kMiddle = 0xff808080;

// A monitor of that connector at that place, its work area the whole monitor.
inline Monitor MonitorAt(const char* connector, QRect geometry) {
    Monitor monitor;
    monitor.connector = connector;
    monitor.geometry = geometry;
    monitor.workArea = geometry;
    return monitor;
}

// One hand-over through ApplyAsync, followed on the event loop.
struct AsyncApply {
    ApplyResult result;
    int doneCalls = 0;           // how often `done` ran: exactly once is right
    bool doneInsideCall = false; // `done` ran before ApplyAsync returned
    int turnsBeforeDone = 0;     // turns of the event loop (a zero-delay timer) while the hand-over ran
};
// Starts the hand-over and follows the event loop until `done` ran (at most 20 s), then a few turns more
// so a second call would be seen. `whileRunning`, when given, runs once the event loop has turned a few
// times with `done` not run yet (it opens the gate a slow fake tool waits on).
AsyncApply ApplyThroughEventLoop(DesktopWallpaper& wallpaper, ApplyRequest request,
                                 const std::function<void()>& whileRunning = {});

// What a child run of this test binary sees through Qt's screens, started with `platform` ("offscreen:…",
// "xcb") and these variables beside ours: the "monitor …" lines QtScreenTest prints in that run. `output`
// gets all the child wrote, to tell why when the lines are not as expected.
std::string MonitorsSeenByQt(const QString& platform, QProcessEnvironment environment, std::string* output);

// Writes an executable shell script and returns its path.
std::string WriteScript(const std::string& path, const std::string& body);

std::string ReadText(const std::string& path);

// xfconf-query's command-line contract over a folder of files ($XFCONF_STORE): one file per property,
// one value per line, and the answers and errors the real tool gives. With $XFCONF_LOG set, every
// call's arguments are appended there, one line each.
extern const char* const kFakeXfconfQuery;

// A private X server for one test: Xvfb with one 640x480x24 screen. -noreset keeps retained pixmaps
// and atoms when a client's connection closes.
class Xvfb {
public:
    ~Xvfb();
    static bool Installed();
    // False when it did not start or did not report its display.
    bool Start();
    const std::string& Name() const { return name_; } // ":N"

private:
    QProcess server_;
    std::string name_;
};

// A private Xorg for one test with the dummy driver (its one output DUMMY0 at 1024x768, modes down to
// 800x600): unlike Xvfb it switches modes. Only root starts Xorg without a seat; the machine's console
// and input devices stay as they are.
class DummyXorg {
public:
    ~DummyXorg();
    // Why this machine cannot run it: "" when it can.
    static std::string Missing();
    // False when it did not start or did not report its display; `log` then says why.
    bool Start(const std::string& folder, std::string* log);
    const std::string& Name() const { return name_; } // ":N"

private:
    QProcess server_;
    std::string name_;
};

// A private D-Bus session bus for one test; services on it are bus-activated as on a desktop.
// The daemon, and so every service it starts, sees `home` as the user's home and XDG folders.
class PrivateBus {
public:
    ~PrivateBus();
    // False when dbus-daemon is not installed or did not start.
    bool Start(const std::string& home);
    QString Address() const { return address_; }
    // The sandboxed environment, with the bus address, for clients of this bus.
    QProcessEnvironment Environment() const { return environment_; }

private:
    QProcess daemon_;
    QString address_;
    QProcessEnvironment environment_;
};

// Starts `bus` for xfconfd with `home` as the user's folder and points `tools` at it; "" when done,
// else which tool is missing.
std::string StartXfconf(PrivateBus& bus, const std::string& home, ToolOptions* tools);

} // namespace muralo::platform::test
