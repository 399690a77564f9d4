#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

namespace muralo::platform {

// sway's IPC on $SWAYSOCK, framed as i3's: "i3-ipc", the payload's length and the message type (both
// 32-bit, native order), then the payload.
namespace swayipc {
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kWorkspaceEvent = 0x80000000u;

QByteArray Message(std::uint32_t type, const QByteArray& payload);
// Takes one whole message off the front of `buffer`; false while it has not all arrived.
bool TakeMessage(QByteArray& buffer, std::uint32_t* type, QByteArray* payload);
// "" when every command of a RUN_COMMAND reply succeeded, else sway's error.
std::string CommandError(const QByteArray& reply);
// A path as one argument of a sway command: sway expands it as the shell would (variables, `$(...)`),
// so it goes inside single quotes. "" for a path that cannot be quoted so (with a quote, a backslash or
// a control character).
std::string QuotedPath(const std::string& path);
} // namespace swayipc

// Runs a command and waits for sway's answer, at most `timeoutMs`; "" when it succeeded, else why not.
// For workers; the GUI thread uses RunSwayCommandAsync.
std::string RunSwayCommand(const std::string& socket, const std::string& command, int timeoutMs = 3000);
// The same without waiting, driven by the socket's signals: `done` gets "" or why not, exactly once, later,
// on `owner`'s thread; never once `owner` is gone.
void RunSwayCommandAsync(const std::string& socket, const std::string& command, QObject* owner,
                         std::function<void(const std::string&)> done, int timeoutMs = 3000);

// sway draws its configuration's background again after `swaymsg reload`; this runs the command that
// set ours once more whenever sway reports a reload (a "workspace" event with change "reload"). It lives
// on the thread that made it and waits on nothing: the socket's signals drive it.
class SwayReloadWatcher : public QObject {
public:
    SwayReloadWatcher(std::string socket, std::string command);
    void SetCommand(std::string command) { m_command = std::move(command); }

private:
    void Read();

    std::string m_command;
    QLocalSocket m_socket;
    QByteArray m_buffer;
};

} // namespace muralo::platform
