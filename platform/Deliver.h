#pragma once

#include "platform/DesktopWallpaper.h"
#include "tasks/Background.h"

#include <QFuture>
#include <QObject>
#include <functional>
#include <utility>

namespace muralo::platform {

// Hands `result` to `done` on `context`'s thread at its next turn of the event loop; nothing happens
// when `context` is gone by then. Every hand-over ends through here, so `done` never runs inside the
// call that started it.
void Deliver(QObject* context, ApplyDone done, ApplyResult result);

// Hands what a background task gives to `then` on `context`'s thread at a later turn of its event loop (never
// inside the call that attached it), and not at all once `context` is gone: tasks::Then, in the order the
// backends' calls read best.
template <class T, class Then> void Later(QFuture<T> future, QObject* context, Then then) {
    tasks::Then(context, std::move(future), std::move(then));
}

// Runs `work` on a worker thread and delivers its result the same way. `work` must hold by value all it
// uses: the backend may be gone when it runs.
void ApplyOnWorker(std::function<ApplyResult()> work, QObject* context, ApplyDone done);

} // namespace muralo::platform
