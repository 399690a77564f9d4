#pragma once

class QObject;

namespace muralo {

// Once the event loop is back, what start-up or a change freed goes back to the system instead of staying in the
// idle tray program's heap. Asks made in one turn of the loop trim once; nothing is done once `context` is gone.
void ReleaseFreeMemorySoon(QObject* context);

} // namespace muralo
