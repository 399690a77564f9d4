#pragma once

#include "platform/DesktopWallpaper.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <functional>
#include <type_traits>
#include <utility>

namespace muralo::platform {

// Hands `result` to `done` on `context`'s thread at its next turn of the event loop; nothing happens
// when `context` is gone by then. Every hand-over ends through here, so `done` never runs inside the
// call that started it.
void Deliver(QObject* context, ApplyDone done, ApplyResult result);

// Hands what a background task gives to `then` on `context`'s thread at a later turn of its event loop:
// never inside the call that attached it (QFuture::then with a context runs the continuation at once, in
// the calling thread, when the task has already ended), and not at all once `context` is gone.
template <class T, class Then> void Later(QFuture<T> future, QObject* context, Then then) {
    QPointer<QObject> target(context);
    if constexpr (std::is_void_v<T>) {
        future.then([target, then = std::move(then)]() mutable {
            if (target)
                QMetaObject::invokeMethod(target.data(), std::move(then), Qt::QueuedConnection);
        });
    } else {
        future.then([target, then = std::move(then)](T value) mutable {
            if (target)
                QMetaObject::invokeMethod(
                    target.data(), [then = std::move(then), value = std::move(value)]() mutable { then(value); },
                    Qt::QueuedConnection);
        });
    }
}

// Runs `work` on a worker thread and delivers its result the same way. `work` must hold by value all it
// uses: the backend may be gone when it runs.
void ApplyOnWorker(std::function<ApplyResult()> work, QObject* context, ApplyDone done);

} // namespace muralo::platform
