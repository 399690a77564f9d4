/*
 * Both functions end in a queued hand-over to `context`'s thread. Deliver posts the result itself,
 * and ApplyOnWorker runs `work` through tasks::Run and hands it on through Later.
 */
#include "platform/Deliver.h"

#include "tasks/Background.h"

namespace muralo::platform {

void Deliver(QObject* context, ApplyDone done, ApplyResult result) {
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

void ApplyOnWorker(std::function<ApplyResult()> work, QObject* context, ApplyDone done) {
    Later(tasks::Run(std::move(work)), context, [done = std::move(done)](const ApplyResult& result) { done(result); });
}

} // namespace muralo::platform
