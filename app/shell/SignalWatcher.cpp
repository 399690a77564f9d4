/*
 * SIGTERM, SIGINT and SIGHUP are turned into a callback on the GUI thread. The handler writes the
 * signal's number as one byte into a socket pair, and a QSocketNotifier reads it there. The first
 * signal also wakes a detached watchdog thread. If the process is still alive after the shutdown
 * limit, that thread restores the signal's default action, raises it again and exits.
 */
#include "app/shell/SignalWatcher.h"

#include "base/Fd.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace muralo {
namespace {

// The handler writes to g_pipe[1] and the GUI thread reads g_pipe[0]; both are -1 while the pair
// is not open.
int g_pipe[2] = {-1, -1};

// The watchdog: plain data only, as it outlives every object (it never ends before the process does).
sem_t g_watchdogArmed;
std::atomic<int> g_watchdogSignal{0};
std::atomic<int> g_shutdownLimitMs{3000};

void OnSignal(int signal) {
    unsigned char byte = static_cast<unsigned char>(signal);
    // Only async-signal-safe work here: the GUI thread does the rest.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    int none = 0;
    // Only the first signal arms the watchdog and records its number for the re-raise; later
    // signals only reach the pipe.
    if (g_watchdogSignal.compare_exchange_strong(none, signal))
        ::sem_post(&g_watchdogArmed);
}

void Watchdog() {
    while (::sem_wait(&g_watchdogArmed) != 0)
        if (errno != EINTR)
            return;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const int limit = g_shutdownLimitMs.load();
    // With a limit of 3000 ms the deadline is now plus 3 s; with 2500 ms it is plus 2 s and
    // 500000000 ns, and any nanoseconds of 1e9 or more are carried into a second.
    deadline.tv_sec += limit / 1000;
    deadline.tv_nsec += long(limit % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    // Still here: the shutdown is held up, most likely inside a module's call on the GUI thread.
    static const char text[] = "muralo: the shutdown did not end in time (a module's call that does not return?); "
                               "ending now\n";
    [[maybe_unused]] const int error = WriteAll(STDERR_FILENO, text, sizeof text - 1);
    const int signal = g_watchdogSignal.load();
    // With the default action back, the re-raised signal ends the process as that signal would;
    // _exit(128 + signal) is reached only if kill returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
}

// One watchdog thread for the process, waiting for the first signal; it blocks every signal itself.
void StartWatchdog(int shutdownLimitMs) {
    g_shutdownLimitMs = shutdownLimitMs;
    // The static initializer runs once per process, so several watchers share one thread. Blocking
    // all signals while it is created makes the thread inherit a full mask, so handlers never run
    // on it; the caller's mask is then restored.
    static const bool started = [] {
        ::sem_init(&g_watchdogArmed, 0, 0);
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        std::thread(Watchdog).detach();
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return true;
    }();
    (void)started;
}

} // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal, int shutdownLimitMs, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    StartWatchdog(shutdownLimitMs);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(g_pipe[0], &byte, 1) == 1 && m_onSignal)
            m_onSignal(byte);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace muralo
