/*
 * Tracks how long the user has been idle and holds idle off, both through Wayland protocols.
 * WaylandIdleTime opens a connection of its own, waits for the compositor to list its globals,
 * binds the first seat and either ext-idle-notify-v1 (preferred) or org_kde_kwin_idle, and
 * registers one notification at the threshold; its idle and resumed events feed IdleNotifications,
 * which answers IdleMilliseconds. Events are read whenever a QSocketNotifier finds the socket
 * readable, so Qt's event loop drives the connection. A missing protocol or a broken connection is
 * reported once, to the WhenMissing callback even when it is set late. SurfaceInhibitor works on
 * Qt's own connection and creates an idle inhibitor on a window's surface once both the manager
 * and a held window are known.
 */
#include "platform/wayland/WaylandIdle.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "log/Trace.h"
#include "platform/wayland/IdleNotifications.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace muralo::platform {

namespace {

// Every interface used here is at version 1; a compositor offering more speaks version 1 to us.
constexpr std::uint32_t kVersion = 1;

// A global as the registry announced it: whether it was offered, and the name needed to bind it.
struct Global {
    bool offered = false;
    std::uint32_t name = 0;
};

// Registry announcements give interface names as text, so they are compared with the protocol's
// own name.
bool Is(const char* interface, const wl_interface& known) {
    return std::strcmp(interface, known.name) == 0;
}

} // namespace

// ---- idle time on a connection of our own -------------------------------------------------------

struct WaylandIdleTime::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    // The sync callback that marks the end of the global listing; OnListed nulls it after
    // destroying it.
    wl_callback* listing = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    Global ext, kde, seatGlobal;
    std::unique_ptr<QSocketNotifier> readable;
    Clock clock;
    IdleNotifications idle;
    std::string protocol;
    // The first reason idle time is unavailable, kept so a callback set later still receives it.
    std::optional<std::string> missing;
    std::function<void(const std::string&)> onMissing;
    bool broken = false;

    State(wl_display* d, Clock c, std::uint32_t thresholdMs) : display(d), clock(std::move(c)), idle(thresholdMs) {}

    // The notifier goes first so no read runs on a connection being torn down; objects are
    // destroyed before the registry, and the flush sends those requests before the disconnect.
    ~State() {
        readable.reset();
        if (notification)
            ext_idle_notification_v1_destroy(notification);
        if (notifier)
            ext_idle_notifier_v1_destroy(notifier);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        if (kdeIdle)
            org_kde_kwin_idle_destroy(kdeIdle);
        if (seat)
            wl_seat_destroy(seat);
        if (listing)
            wl_callback_destroy(listing);
        if (registry)
            wl_registry_destroy(registry);
        wl_display_flush(display);
        wl_display_disconnect(display);
    }

    void Missing(std::string why) {
        // Only the first reason is traced and reported.
        if (missing)
            return;
        Trace("No idle time from the compositor: " + why);
        missing = std::move(why);
        if (onMissing)
            onMissing(*missing);
    }

    // The socket has data: nothing here waits for the compositor.
    void Read() {
        // prepare_read fails while events are already queued, so those are dispatched first; the
        // socket is known to be readable, so read_events does not wait, and the closing flush
        // sends any requests the listeners made.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                return Broken();
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return Broken();
        wl_display_flush(display);
    }

    void Broken() {
        broken = true;
        // Disabled, because a dead socket stays readable and would fire the notifier again and
        // again.
        readable->setEnabled(false);
        Missing("the compositor closed the connection (" + std::string(std::strerror(wl_display_get_error(display))) +
                ")");
    }

    // The compositor has listed its globals: register the one notification.
    void Listed() {
        // Both a notification protocol and a seat are required; when neither protocol is offered,
        // nothing is bound at all.
        if (!ext.offered && !kde.offered)
            return Missing("this Wayland compositor offers neither ext-idle-notify-v1 nor org_kde_kwin_idle");
        if (!seatGlobal.offered)
            return Missing("the compositor has no seat");
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, seatGlobal.name, &wl_seat_interface, kVersion));
        // ext-idle-notify-v1 wins when the compositor offers both protocols.
        if (ext.offered) {
            notifier = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, ext.name, &ext_idle_notifier_v1_interface, kVersion));
            // The compositor counts the threshold itself; Started marks this as the moment it
            // begins, so At answers 0 rather than nothing.
            notification = ext_idle_notifier_v1_get_idle_notification(notifier, idle.ThresholdMs(), seat);
            ext_idle_notification_v1_add_listener(notification, &kExtListener, this);
            protocol = "ext-idle-notify-v1";
        } else {
            kdeIdle = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, kde.name, &org_kde_kwin_idle_interface, kVersion));
            kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, idle.ThresholdMs());
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &kKdeListener, this);
            protocol = "org_kde_kwin_idle";
        }
        idle.Started();
        // Sends the binds and the registration; their events arrive later through Read.
        wl_display_flush(display);
        Trace("Idle time from the compositor's " + protocol, 1);
    }

    static void OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<State*>(data);
        if (Is(interface, ext_idle_notifier_v1_interface))
            self->ext = {true, name};
        else if (Is(interface, org_kde_kwin_idle_interface))
            self->kde = {true, name};
        else if (Is(interface, wl_seat_interface) && !self->seatGlobal.offered)
            self->seatGlobal = {true, name};
    }
    // Globals that vanish are ignored; objects already bound stay in use.
    static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static void OnListed(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<State*>(data);
        // The callback is destroyed here and `listing` nulled, so the destructor does not destroy
        // it a second time.
        wl_callback_destroy(callback);
        self->listing = nullptr;
        self->Listed();
    }
    static void OnIdled(void* data, ext_idle_notification_v1*) { Idled(data); }
    static void OnResumed(void* data, ext_idle_notification_v1*) { Resumed(data); }
    static void OnKdeIdle(void* data, org_kde_kwin_idle_timeout*) { Idled(data); }
    static void OnKdeResumed(void* data, org_kde_kwin_idle_timeout*) { Resumed(data); }
    static void Idled(void* data) {
        auto* self = static_cast<State*>(data);
        // The clock is read when the event arrives; IdleNotifications subtracts the threshold from
        // it to place the last input.
        self->idle.Idled(self->clock());
    }
    static void Resumed(void* data) { static_cast<State*>(data)->idle.Resumed(); }

    static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};
    static constexpr wl_callback_listener kListedListener{OnListed};
    static constexpr ext_idle_notification_v1_listener kExtListener{OnIdled, OnResumed};
    static constexpr org_kde_kwin_idle_timeout_listener kKdeListener{OnKdeIdle, OnKdeResumed};
};

std::unique_ptr<WaylandIdleTime> WaylandIdleTime::Connect(const std::string& display, std::string* why, Clock clock,
                                                          std::uint32_t thresholdMs) {
    // An empty name passes null, which makes libwayland use the WAYLAND_DISPLAY environment
    // variable.
    wl_display* connection = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (!connection) {
        if (why)
            *why = "no Wayland compositor answers at \"" + display + "\" (" + std::strerror(errno) + ")";
        return nullptr;
    }
    auto state = std::make_unique<State>(connection, std::move(clock), thresholdMs);
    State* s = state.get();
    s->registry = wl_display_get_registry(connection);
    wl_registry_add_listener(s->registry, &State::kRegistryListener, s);
    // Answered once every global has been announced.
    s->listing = wl_display_sync(connection);
    wl_callback_add_listener(s->listing, &State::kListedListener, s);
    wl_display_flush(connection);
    // Reading happens only from the event loop; Connect returns before the globals are listed, and
    // Listed or Missing runs later.
    s->readable = std::make_unique<QSocketNotifier>(wl_display_get_fd(connection), QSocketNotifier::Read);
    // The notifier is the connection's context, so the lambda goes away with it and never reaches
    // a destroyed State.
    QObject::connect(s->readable.get(), &QSocketNotifier::activated, s->readable.get(), [s] { s->Read(); });
    return std::unique_ptr<WaylandIdleTime>(new WaylandIdleTime(std::move(state)));
}

WaylandIdleTime::WaylandIdleTime(std::unique_ptr<State> state) : m_state(std::move(state)) {}

WaylandIdleTime::~WaylandIdleTime() = default;

std::string WaylandIdleTime::Name() const {
    return m_state->protocol.empty() ? "Wayland idle notifications" : m_state->protocol;
}

std::optional<std::uint64_t> WaylandIdleTime::IdleMilliseconds() {
    // A broken connection gives no idle time; otherwise At gives none before registration or while
    // idle is held off.
    if (m_state->broken)
        return std::nullopt;
    return m_state->idle.At(m_state->clock());
}

void WaylandIdleTime::WhenMissing(std::function<void(const std::string& why)> missing) {
    m_state->onMissing = std::move(missing);
    // Replays a reason that was already recorded, so a late callback still learns of it.
    if (m_state->missing && m_state->onMissing)
        m_state->onMissing(*m_state->missing);
}

void WaylandIdleTime::HeldOff(bool held) {
    m_state->idle.HeldOff(held);
}

// ---- the idle inhibitor on Qt's connection ------------------------------------------------------

namespace {

// Its objects sit in the default queue of Qt's connection, which Qt dispatches on the GUI thread.
class SurfaceInhibitor : public ScreenSaverInhibitor {
public:
    // The registry and the sync callback sit in the default queue of Qt's connection, so Qt's own
    // dispatch on the GUI thread calls the listeners.
    explicit SurfaceInhibitor(wl_display* display) : m_display(display) {
        m_registry = wl_display_get_registry(display);
        wl_registry_add_listener(m_registry, &kRegistryListener, this);
        m_listing = wl_display_sync(display);
        wl_callback_add_listener(m_listing, &kListedListener, this);
        wl_display_flush(display);
    }
    ~SurfaceInhibitor() override {
        // Qt's connection goes with the application; after that there is nothing left to destroy.
        if (!QCoreApplication::instance())
            return;
        Release();
        if (m_manager)
            zwp_idle_inhibit_manager_v1_destroy(m_manager);
        if (m_listing)
            wl_callback_destroy(m_listing);
        wl_registry_destroy(m_registry);
        wl_display_flush(m_display);
    }

    bool Inhibit(const std::string&, QWindow* window) override {
        // A second Inhibit while held succeeds without making another inhibitor.
        if (m_held)
            return true;
        // Before the listing ends, the manager may still come, so the hold is accepted and Apply
        // runs again from OnListed.
        if (!window || (m_listed && !m_manager))
            return false;
        m_held = true;
        m_window = window;
        Apply();
        return true;
    }
    void Release() override {
        m_held = false;
        m_window = nullptr;
        // Destroying the inhibitor is what lets the compositor's idle count resume.
        if (m_inhibitor) {
            zwp_idle_inhibitor_v1_destroy(m_inhibitor);
            m_inhibitor = nullptr;
            wl_display_flush(m_display);
        }
    }
    bool Inhibited() const override { return m_held; }
    std::string Name() const override { return "Wayland idle inhibitor"; }

private:
    // Once both the manager and the window's surface are there.
    void Apply() {
        // Runs from Inhibit and after the listing, and does nothing until a hold, a manager and a
        // live window are all present, or once an inhibitor exists.
        if (!m_held || m_inhibitor || !m_manager || !m_window)
            return;
        auto* surface = static_cast<wl_surface*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", m_window));
        // The window may have no surface yet; this hold then gets no inhibitor unless Apply runs
        // again.
        if (!surface) {
            Trace("The slide show window has no Wayland surface: the compositor's idle is not held off");
            return;
        }
        m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, surface);
        wl_display_flush(m_display);
    }

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<SurfaceInhibitor*>(data);
        // Only the first manager offered is bound.
        if (Is(interface, zwp_idle_inhibit_manager_v1_interface) && !self->m_manager)
            self->m_manager = static_cast<zwp_idle_inhibit_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, kVersion));
    }
    static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static void OnListed(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<SurfaceInhibitor*>(data);
        wl_callback_destroy(callback);
        self->m_listing = nullptr;
        self->m_listed = true;
        if (!self->m_manager)
            Trace("This Wayland compositor offers no idle inhibitor", 1);
        // Covers an Inhibit that came before the listing finished.
        self->Apply();
    }
    static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};
    static constexpr wl_callback_listener kListedListener{OnListed};

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    wl_callback* m_listing = nullptr;
    bool m_listed = false;
    zwp_idle_inhibit_manager_v1* m_manager = nullptr;
    zwp_idle_inhibitor_v1* m_inhibitor = nullptr;
    // Becomes null if the window is destroyed, which Apply treats as no window.
    QPointer<QWindow> m_window;
    bool m_held = false;
};

} // namespace

std::unique_ptr<ScreenSaverInhibitor> CreateSurfaceInhibitor() {
    // Only a GUI application on a platform whose name starts with wayland has a Wayland connection
    // to share.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // Qt's own wl_display, reached through the platform native interface; without it no inhibitor
    // is made.
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return nullptr;
    return std::make_unique<SurfaceInhibitor>(display);
}

} // namespace muralo::platform
