#include "platform/Deliver.h"

#include "tasks/Background.h"

#include <QObject>
#include <QPointer>

namespace muralo::platform {

void Deliver(QObject* context, ApplyDone done, ApplyResult result) {
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

void ApplyOnWorker(std::function<ApplyResult()> work, QObject* context, ApplyDone done) {
    // The continuation is posted to the context's thread; with the context gone it never runs.
    tasks::Run(std::move(work)).then(context, [done = std::move(done)](const ApplyResult& result) { done(result); });
}

} // namespace muralo::platform
