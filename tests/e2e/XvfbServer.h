#pragma once

#include <QImage>
#include <QProcess>
#include <string>
#include <sys/types.h>

namespace muralo::testing {

// A process the test starts ends with it: a test process that dies early must not leave its servers and
// programs behind holding ctest's output open (ctest then waits for them until its timeout).
void EndWithTest(QProcess& process);

// Which X server: Xvfb has one screen of one mode; Xorg with the dummy driver has sixteen RandR outputs
// (DUMMY0..DUMMY15) that xrandr switches on and off, between modes and rotations, like real monitors.
// Xorg starts without a seat only as root.
enum class XServerKind { Xvfb, DummyXorg };

// The picture the _XROOTPMAP_ID pixmap of that display holds, null when there is none.
QImage RootPixmapOf(const std::string& display);

// A private X server for one test suite: never the user's display.
class XvfbServer {
public:
    // Width and height are Xvfb's screen; the dummy driver starts with DUMMY0 at 1024x768
    // (tests/support/DummyXorg.h) and xrandr lays the outputs out from there.
    XvfbServer(int width, int height, XServerKind kind = XServerKind::Xvfb);
    ~XvfbServer();
    bool Running() const { return m_pid > 0 && !m_display.empty(); }
    const std::string& Display() const { return m_display; }

    QImage RootPixmap() const { return RootPixmapOf(m_display); }
    // Sets _NET_WORKAREA (one desktop) and _NET_CURRENT_DESKTOP on the root window.
    void SetWorkArea(int x, int y, int w, int h) const;

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace muralo::testing
