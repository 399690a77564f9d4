#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace muralo::test {

// A sway of its own for one test: a virtual output, no input devices, software rendering. sway refuses to
// run as root, so under root (CI) it runs as the unprivileged user "nobody" in a folder that user may use.
class HeadlessSway {
public:
    ~HeadlessSway();
    static bool Installed();
    // "" once both of its sockets are there, else why not.
    std::string Start(const std::string& config = "output HEADLESS-1 mode 800x600\n");
    // The Wayland socket as a path (WAYLAND_DISPLAY may hold one) and the IPC socket (SWAYSOCK).
    const std::string& Display() const { return display_; }
    const std::string& Ipc() const { return ipc_; }
    // swaymsg's output, or nothing when it failed.
    std::optional<std::string> Message(const QStringList& args) const;

private:
    QTemporaryDir dir_;
    QProcess server_;
    std::string display_, ipc_;
};

} // namespace muralo::test
