/*
 * The first request arms a zero-delay timer, and later requests are ignored until that timer runs
 * malloc_trim.
 */
#include "app/shell/FreeMemory.h"

#include <QTimer>
#include <malloc.h>

namespace muralo {

void ReleaseFreeMemorySoon(QObject* context) {
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, context, [] {
        pending = false;
        malloc_trim(0);
    });
}

} // namespace muralo
