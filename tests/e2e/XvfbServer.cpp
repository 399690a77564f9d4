#include "tests/e2e/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace muralo::testing {

XvfbServer::XvfbServer(int width, int height) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        return;
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -noreset: the root pixmap must outlive the setter's connection.
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[32] = {};
    ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    if (n > 0) {
        std::string number(buffer, static_cast<size_t>(n));
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        m_display = ":" + number;
    }
}

XvfbServer::~XvfbServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

QImage XvfbServer::RootPixmap() const {
    ::Display* dpy = XOpenDisplay(m_display.c_str());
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
                                        0xFF000000u | (XGetPixel(img, static_cast<int>(col), static_cast<int>(row)) & 0xFFFFFFu));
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
