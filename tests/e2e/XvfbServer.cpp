#include "tests/e2e/XvfbServer.h"

#include "tests/support/DummyXorg.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace muralo::testing {

namespace {

void KillWhenParentDies() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The program replaces the root pixmap and frees the old one at any moment, and the windows looked at come
// and go: a request about one that is gone fails, and the caller sees the failure in the call's result.
// Xlib's own handler would end the whole test process instead.
int IgnoreXError(::Display*, XErrorEvent*) {
    return 0;
}

// The dummy driver's configuration the other tests use, written to a file of this process's own.
std::string DummyConfig() {
    const std::string path = "/tmp/muralo-test-xorg-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(path, std::ios::binary) << ::muralo::test::kDummyXorgConfig;
    return path;
}

// Starts one X server and returns its display name, or "" when it did not come up.
std::string StartOnce(int width, int height, XServerKind kind, pid_t& pid) {
    const std::string config = kind == XServerKind::DummyXorg ? DummyConfig() : std::string();
    const std::string logFile = config + ".log";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    pid = ::fork();
    if (pid == 0) {
        KillWhenParentDies();
        ::close(fds[0]);
        int out = ::dup(fds[1]); // without close-on-exec, for the server
        std::string fd = std::to_string(out);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -noreset: the root pixmap must outlive the setter's connection.
        if (kind == XServerKind::DummyXorg) {
            // Its banner and log go to its log file, not into the test's output.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            // No VT switch and no input devices: the machine's own console stays as it is.
            ::execl("/usr/bin/Xorg", "Xorg", "-config", config.c_str(), "-logfile", logFile.c_str(), "-displayfd",
                    fd.c_str(), "-nolisten", "tcp", "-noreset", "-sharevts", "-novtswitch", "-keeptty",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        return {};
    std::string display = ":" + number;
    // The server may still fail after naming its display; only a connection proves it runs.
    if (::Display* dpy = XOpenDisplay(display.c_str())) {
        XCloseDisplay(dpy);
        return display;
    }
    return {};
}

} // namespace

void EndWithTest(QProcess& process) {
    process.setChildProcessModifier(KillWhenParentDies);
}

XvfbServer::XvfbServer(int width, int height, XServerKind kind) {
    XSetErrorHandler(IgnoreXError);
    if (kind == XServerKind::DummyXorg && (::getuid() != 0 || ::access("/usr/bin/Xorg", X_OK) != 0 ||
                                           ::access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0))
        return;
    if (kind == XServerKind::Xvfb && ::access("/usr/bin/Xvfb", X_OK) != 0)
        return;
    // Test processes run side by side: servers are started one at a time.
    int lock = ::open("/tmp/muralo-test-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    for (int attempt = 0; attempt < 5 && m_display.empty(); ++attempt) {
        m_display = StartOnce(width, height, kind, m_pid);
        if (m_display.empty() && m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    if (lock >= 0)
        ::close(lock);
}

XvfbServer::~XvfbServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

QImage RootPixmapOf(const std::string& display) {
    ::Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return {};
    QImage result;
    Atom atom = XInternAtom(dpy, "_XROOTPMAP_ID", True);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (atom != None &&
        XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1, False, XA_PIXMAP, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1) {
        Pixmap pm = *reinterpret_cast<Pixmap*>(data);
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        if (XGetGeometry(dpy, pm, &root, &x, &y, &w, &h, &border, &depth)) {
            XImage* img = XGetImage(dpy, pm, 0, 0, w, h, AllPlanes, ZPixmap);
            if (img) {
                result = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
                for (unsigned row = 0; row < h; ++row)
                    for (unsigned col = 0; col < w; ++col)
                        result.setPixel(static_cast<int>(col), static_cast<int>(row),
                                        0xFF000000u |
                                            (XGetPixel(img, static_cast<int>(col), static_cast<int>(row)) & 0xFFFFFFu));
                XDestroyImage(img);
            }
        }
    }
    if (data)
        XFree(data);
    XCloseDisplay(dpy);
    return result;
}

void XvfbServer::SetWorkArea(int x, int y, int w, int h) const {
    ::Display* dpy = XOpenDisplay(m_display.c_str());
    if (!dpy)
        return;
    long area[4] = {x, y, w, h};
    long current = 0;
    Window root = DefaultRootWindow(dpy);
    XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(area), 4);
    XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&current), 1);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

} // namespace muralo::testing
