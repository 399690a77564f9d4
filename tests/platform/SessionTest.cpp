/*
 * Table-driven tests pin down how DetectBackend maps a SessionInfo to a backend name, and when
 * UnsupportedDesktop names the desktop in its message. X11 and Wayland build typical sessions, and
 * With copies one and edits it, so each case states only how it differs from a base. The PrintTo
 * overloads and the name generators make gtest report each case by its name. A last test checks
 * that SessionInfo::FromEnvironment reads variables set through test::ScopedEnv.
 */
#include "platform/Session.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>

namespace muralo::platform {
namespace {

// One detection scenario: the gtest name of the case, the session fed in, and the backend name
// DetectBackend must return.
struct DetectCase {
    const char* name;
    SessionInfo session;
    const char* expected;
};

// gtest finds this overload by argument-dependent lookup when it prints a failing parameter;
// printing only the name keeps every SessionInfo field out of the report.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

SessionInfo X11(const char* desktop) {
    SessionInfo s;
    s.display = ":0";
    s.sessionType = "x11";
    s.currentDesktop = desktop;
    return s;
}

// DISPLAY is set as well, so the cases show that a Wayland session with X available still does not
// fall to "x11" (WaylandUnknownNeverRootPixmap expects "file").
SessionInfo Wayland(const char* desktop) {
    SessionInfo s;
    s.display = ":0"; // XWayland is usually there too
    s.waylandDisplay = "wayland-0";
    s.sessionType = "wayland";
    s.currentDesktop = desktop;
    return s;
}

// The session is taken by value, so the base that X11 or Wayland returns stays untouched; change
// edits the copy through a reference, and the edited copy is returned.
template <typename F> SessionInfo With(SessionInfo s, F change) {
    change(s);
    return s;
}

class DetectBackendTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectBackendTest, PicksTheDesktopsOwnMechanism) {
    EXPECT_EQ(DetectBackend(GetParam().session), GetParam().expected);
}

// The cases set an order. A forced name wins when it names a known backend, matched regardless of
// case, and an unknown one is ignored. currentDesktop beats desktopSession. The KDE variables and
// the sway and Hyprland markers count only when no desktop is named, and a sway socket counts only
// on Wayland (X11StaleSwaySocket). An unknown Wayland desktop gets "file", and the capitalised
// "Wayland" session type still counts as Wayland.
const DetectCase kCases[] = {
    {"NoDisplayAtAll", SessionInfo{}, "file"},
    {"TtySession", With(SessionInfo{}, [](SessionInfo& s) { s.sessionType = "tty"; }), "file"},
    {"BareX11", X11(""), "x11"},
    {"X11UnknownDesktop", X11("Openbox"), "x11"},
    {"X11Gnome", X11("GNOME"), "gnome"},
    {"X11UbuntuGnome", X11("ubuntu:GNOME"), "gnome"},
    {"X11GnomeClassic", X11("GNOME-Classic:GNOME"), "gnome"},
    {"X11Unity", X11("Unity"), "gnome"},
    {"X11Budgie", X11("Budgie:GNOME"), "gnome"},
    {"X11Cinnamon", X11("X-Cinnamon"), "cinnamon"},
    {"X11Mate", X11("MATE"), "mate"},
    {"X11KdeLowerCase", X11("kde"), "kde"},
    {"X11Xfce", X11("XFCE"), "xfce"},
    {"X11KdeByVersionOnly", With(X11(""), [](SessionInfo& s) { s.kdeSessionVersion = "5"; }), "kde"},
    {"X11KdeByFullSession", With(X11(""), [](SessionInfo& s) { s.kdeFullSession = "true"; }), "kde"},
    {"X11DesktopSessionLastResort", With(X11(""), [](SessionInfo& s) { s.desktopSession = "xfce"; }), "xfce"},
    {"X11DesktopVariableWins", With(X11("MATE"), [](SessionInfo& s) { s.desktopSession = "plasma"; }), "mate"},
    {"X11StaleSwaySocket", With(X11(""), [](SessionInfo& s) { s.swaySock = "/run/sway.sock"; }), "x11"},
    {"WaylandGnome", Wayland("GNOME"), "gnome"},
    {"WaylandPopGnome", Wayland("pop:GNOME"), "gnome"},
    {"WaylandKde", Wayland("KDE"), "kde"},
    {"WaylandSway", Wayland("sway"), "wlroots"},
    {"WaylandHyprland", Wayland("Hyprland"), "wlroots"},
    {"WaylandUnknownWithSwaySocket", With(Wayland("river"), [](SessionInfo& s) { s.swaySock = "/run/s.sock"; }),
     "wlroots"},
    {"WaylandUnknownWithHyprland", With(Wayland(""), [](SessionInfo& s) { s.hyprlandSignature = "abc"; }), "wlroots"},
    {"WaylandUnknownNeverRootPixmap", Wayland("COSMIC"), "file"},
    {"WaylandBySessionTypeOnly", With(X11("GNOME"), [](SessionInfo& s) { s.sessionType = "wayland"; }), "gnome"},
    {"WaylandUnknownBySessionType", With(X11(""), [](SessionInfo& s) { s.sessionType = "Wayland"; }), "file"},
    {"ForcedBackend", With(Wayland("GNOME"), [](SessionInfo& s) { s.forced = "x11"; }), "x11"},
    {"ForcedIgnoresCase", With(X11(""), [](SessionInfo& s) { s.forced = "KDE"; }), "kde"},
    {"ForcedFileWithDisplay", With(X11("GNOME"), [](SessionInfo& s) { s.forced = "file"; }), "file"},
    {"ForcedUnknownFallsBack", With(X11("XFCE"), [](SessionInfo& s) { s.forced = "windows"; }), "xfce"},
};

// Each case's name becomes the test suffix, so the names in kCases must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Environments, DetectBackendTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct UnsupportedCase {
    const char* name;
    SessionInfo session;
    const char* expected; // the desktop named in the message, "" when the wallpaper can be set
};

void PrintTo(const UnsupportedCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsupportedDesktopTest : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(UnsupportedDesktopTest, NamesTheDesktopOnlyWhenFileIsAFallback) {
    EXPECT_EQ(UnsupportedDesktop(GetParam().session), GetParam().expected);
}

// The cases show that the name comes from currentDesktop, then desktopSession, then a generic
// phrase. X11, no display, a known or socket-detected Wayland desktop, and a forced "file" all
// give "".
const UnsupportedCase kUnsupportedCases[] = {
    {"UnknownWayland", Wayland("COSMIC"), "COSMIC"},
    {"UnknownWaylandBySessionName", With(Wayland(""), [](SessionInfo& s) { s.desktopSession = "river"; }), "river"},
    {"UnnamedWayland", Wayland(""), "unnamed Wayland desktop"},
    {"ForcedFileOnUnknownWayland", With(Wayland("COSMIC"), [](SessionInfo& s) { s.forced = "file"; }), ""},
    {"KnownWayland", Wayland("GNOME"), ""},
    {"WlrootsBySocket", With(Wayland("river"), [](SessionInfo& s) { s.swaySock = "/run/s.sock"; }), ""},
    {"X11", X11("Openbox"), ""},
    {"NoGraphicalSession", SessionInfo{}, ""},
};

INSTANTIATE_TEST_SUITE_P(Environments, UnsupportedDesktopTest, ::testing::ValuesIn(kUnsupportedCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Passing std::nullopt removes WAYLAND_DISPLAY, and the empty waylandDisplay shows that an unset
// variable reads as an empty string.
TEST(SessionInfoTest, ReadsTheEnvironment) {
    test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    test::ScopedEnv forced("MURALO_DESKTOP", "xfce");
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const auto session = SessionInfo::FromEnvironment();
    EXPECT_EQ(session.currentDesktop, "ubuntu:GNOME");
    EXPECT_EQ(session.forced, "xfce");
    EXPECT_TRUE(session.waylandDisplay.empty());
}

} // namespace
} // namespace muralo::platform
