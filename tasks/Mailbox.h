#pragma once

// The way back from a task to the object that started it, safe when that object is gone first.
//
// Qt 6.4's future.then(context, fn) keeps the context as a QPointer that the worker reads when the task ends,
// and asserts it is still there: an owner destroyed while its task runs (a window closed during a decode) is a
// failed assertion in a debug build and a read of a dying object in a release one. A Mailbox is shared by the
// owner and its tasks; the owner closes it first thing in its destructor. Posting and closing take the same
// lock, so nothing is posted to an object after its destructor began, and what was posted before goes with
// the object's pending events. The owner waits at most for one post, never for the work.

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <mutex>
#include <utility>

namespace muralo::tasks {

class Mailbox {
public:
    static std::shared_ptr<Mailbox> For(QObject* receiver) { return std::make_shared<Mailbox>(receiver); }
    explicit Mailbox(QObject* receiver) : m_receiver(receiver) {}

    // On the receiver's thread, before it goes: later posts are dropped.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
    }

    // Any thread: fn runs on the receiver's thread, from its event loop. False when closed (fn is dropped).
    template <class Fn> bool Post(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        if (!m_receiver)
            return false;
        return QMetaObject::invokeMethod(m_receiver, std::forward<Fn>(fn), Qt::QueuedConnection);
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

} // namespace muralo::tasks
