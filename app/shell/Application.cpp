/*
 * Logs any exception an event handler throws and keeps the event loop running.
 */
#include "app/shell/Application.h"

#include "log/Trace.h"

#include <exception>
#include <string>

namespace muralo {

void ApplicationEvents1Exception(const char* message) { Trace(std::string("Error exception, message:") + message); }

bool MuraloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(e.what());
    } catch (...) {
        ApplicationEvents1Exception("unknown error");
    }
    // Reached only after a catch: the event is reported as not handled.
    return false;
}

} // namespace muralo
