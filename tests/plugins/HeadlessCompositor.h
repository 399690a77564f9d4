#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace muralo::test {

// A Wayland compositor of its own for one test: a virtual output, no input devices, software rendering.
// sway offers org_kde_kwin_idle and the idle inhibitor; weston neither of them nor ext-idle-notify-v1. sway
// refuses to run as root, so under root (CI) it runs as the unprivileged user "nobody" in a folder that user
// may use.
class HeadlessCompositor {
public:
    enum class Kind { Sway, Weston };
    explicit HeadlessCompositor(Kind kind) : kind_(kind) {}
    ~HeadlessCompositor();
    static bool Installed(Kind kind);
    // "" once it answers, else why not.
    std::string Start();
    // The Wayland socket as a path (WAYLAND_DISPLAY may hold one).
    const std::string& Display() const { return display_; }
    // swaymsg's output, or nothing when it failed (sway only).
    std::optional<std::string> Message(const QStringList& args) const;

private:
    bool Answers() const;

    Kind kind_;
    QTemporaryDir dir_;
    QProcess server_;
    std::string display_, ipc_;
};

} // namespace muralo::test
