/*
 * Two X11 services, each on a connection of its own that is opened by name and first checked for
 * the screen saver extension. X11IdleTime allocates one info record in Open and refills it on
 * every IdleMilliseconds call. X11ScreenSaverSuspend opens its connection only when Inhibit
 * succeeds and keeps it while the suspend is held. Release lifts the suspend and closes that
 * connection. Each server request runs under an ErrorTrap, and SyncClean turns an asynchronous X
 * error into a failed result at the call site.
 */
#include "platform/x11/X11Idle.h"

#include "log/Trace.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

// Xlib defines macros (Status) that other headers must not see first.
#include "platform/x11/ErrorTrap.h"

namespace muralo::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection to a server with the extension at version 1.1 or later (suspend), or nullptr and the reason.
DisplayPtr OpenWithExtension(const std::string& name, std::string& why) {
    // An empty name passes nullptr, so Xlib falls back to $DISPLAY.
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) {
        why = "the X display cannot be opened";
        return nullptr;
    }
    int eventBase = 0, errorBase = 0;
    // On either early return the DisplayPtr goes out of scope and its deleter closes the
    // connection.
    if (!XScreenSaverQueryExtension(display.get(), &eventBase, &errorBase)) {
        why = "the X server has no screen saver extension";
        return nullptr;
    }
    return display;
}

} // namespace

// Keeps the Xlib types out of the header. The info record is allocated once and reused by every
// query, and it is freed with XFree only when allocation succeeded.
struct X11IdleTime::State {
    DisplayPtr display;
    XScreenSaverInfo* info = nullptr;
    ~State() {
        if (info)
            XFree(info);
    }
};

std::unique_ptr<X11IdleTime> X11IdleTime::Open(const std::string& displayName, std::string* why) {
    std::string reason;
    auto display = OpenWithExtension(displayName, reason);
    if (!display) {
        if (why)
            *why = reason;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    // The display is still held by the local pointer here, so an allocation failure closes it on
    // return, and State's destructor skips the null info.
    state->info = XScreenSaverAllocInfo();
    if (!state->info) {
        if (why)
            *why = "out of memory";
        return nullptr;
    }
    state->display = std::move(display);
    return std::unique_ptr<X11IdleTime>(new X11IdleTime(std::move(state)));
}

X11IdleTime::X11IdleTime(std::unique_ptr<State> state) : m_state(std::move(state)) {}
X11IdleTime::~X11IdleTime() = default;

std::optional<std::uint64_t> X11IdleTime::IdleMilliseconds() {
    Display* display = m_state->display.get();
    ErrorTrap trap(display);
    // SyncClean waits for the server, so an X error raised by this query shows up here as nullopt
    // rather than on some later call. The idle field is the server's milliseconds since the last
    // input.
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), m_state->info) || !trap.SyncClean())
        return std::nullopt;
    return static_cast<std::uint64_t>(m_state->info->idle);
}

struct X11ScreenSaverSuspend::State {
    DisplayPtr display;
};

X11ScreenSaverSuspend::X11ScreenSaverSuspend(std::string displayName) : m_displayName(std::move(displayName)) {}

X11ScreenSaverSuspend::~X11ScreenSaverSuspend() {
    Release();
}

bool X11ScreenSaverSuspend::Inhibit(const std::string&, QWindow*) {
    // A repeated Inhibit keeps the one standing request. There is no count, so a single Release
    // lifts it.
    if (m_state)
        return true;
    std::string why;
    auto display = OpenWithExtension(m_displayName, why);
    if (!display) {
        Trace("Screen saver suspend not available: " + why, 1);
        return false;
    }
    int major = 0, minor = 0;
    // Accepts 1.1 or any later major version: 1.0 is refused, while 1.1 and 2.0 pass.
    if (!XScreenSaverQueryVersion(display.get(), &major, &minor) || (major == 1 && minor < 1) || major < 1) {
        Trace("Screen saver suspend not available: the extension is older than 1.1", 1);
        return false;
    }
    // The refusal is caught before any state is stored. On failure the local display closes, and
    // that drops any request it made.
    ErrorTrap trap(display.get());
    XScreenSaverSuspend(display.get(), True);
    if (!trap.SyncClean()) {
        Trace("Screen saver suspend refused: " + trap.LastError());
        return false;
    }
    m_state = std::make_unique<State>();
    m_state->display = std::move(display);
    return true;
}

void X11ScreenSaverSuspend::Release() {
    if (!m_state)
        return;
    {
        // The trap is scoped so it ends before reset closes the display. Its result is ignored
        // because closing the connection releases the suspend anyway.
        ErrorTrap trap(m_state->display.get());
        XScreenSaverSuspend(m_state->display.get(), False);
        trap.SyncClean();
    }
    m_state.reset();
}

bool X11ScreenSaverSuspend::Inhibited() const {
    return m_state != nullptr;
}

} // namespace muralo::platform
