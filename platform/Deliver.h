#pragma once

#include "platform/DesktopWallpaper.h"

#include <functional>

class QObject;

namespace muralo::platform {

// Hands `result` to `done` on `context`'s thread at its next turn of the event loop; nothing happens
// when `context` is gone by then. Every hand-over ends through here, so `done` never runs inside the
// call that started it.
void Deliver(QObject* context, ApplyDone done, ApplyResult result);

// Runs `work` on a worker thread and delivers its result the same way. `work` must hold by value all it
// uses: the backend may be gone when it runs.
void ApplyOnWorker(std::function<ApplyResult()> work, QObject* context, ApplyDone done);

} // namespace muralo::platform
