#pragma once

// For the modules' own code, not the host's: what their background work needs.
#include <QObject>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <utility>

namespace muralo::plugins {

// Work of a module still running on a worker, or a desktop's answer still on its way, runs the module's code:
// the module then stays mapped after it is unloaded, so nobody has to wait for that work to end. Inline, so
// each module asks about itself.
inline void KeepModuleLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) && info.dli_fname)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Hands a worker's result to an object on its own thread, unless the object's owner cancelled first. Qt 6.4's
// QFuture::then(context, ...) asserts when the context is gone before the work ends; a receiver that goes
// away early is normal here (a page or module closed during a scan). Cheap to copy.
class Delivery {
public:
    explicit Delivery(QObject* receiver) : m_state(std::make_shared<State>()) { m_state->receiver = receiver; }

    // From the worker: fn runs on the receiver's thread, unless Cancel came first. Qt drops it should the
    // receiver be destroyed before it runs.
    template <class F> void Post(F&& fn) const {
        const std::lock_guard hold(m_state->lock);
        if (!m_state->cancelled)
            QMetaObject::invokeMethod(m_state->receiver, std::forward<F>(fn), Qt::QueuedConnection);
    }
    // On the receiver's thread: nothing is posted once this returns.
    void Cancel() const {
        const std::lock_guard hold(m_state->lock);
        m_state->cancelled = true;
    }

private:
    struct State {
        std::mutex lock;
        bool cancelled = false;
        QObject* receiver = nullptr;
    };
    std::shared_ptr<State> m_state;
};

} // namespace muralo::plugins
