#pragma once

#include "log/Trace.h"

#include <exception>
#include <string>
#include <utility>

namespace muralo {

// Logs an error that no handler took; the program goes on without a dialog.
inline void ApplicationEvents1Exception(const char* message) {
    Trace(std::string("Error exception, message:") + message);
}

// A slot body whose errors end in ApplicationEvents1Exception instead of unwinding through Qt.
template <class F> auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            ApplicationEvents1Exception(e.what());
        } catch (...) {
            ApplicationEvents1Exception("unknown error");
        }
    };
}

} // namespace muralo
