#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace muralo::platform {

// What a running instance has received on one connection so far.
struct InstanceMessage {
    enum State { Incomplete, Refused, Complete };
    State state = Incomplete;
    std::string refusal; // why, when Refused
    std::string commandLine;
    std::string workingDir;
};

// Reads the bytes received so far (length prefix included); bounded by kMaxMessageBytes.
InstanceMessage ParseInstanceMessage(const QByteArray& received);

// One running instance per program folder. The first start holds a lock and listens on an
// owner-only local socket in the private runtime folder; a later start hands its command line
// over and waits until the running instance has acted on it.
//
// Wire format, one request per connection, both ways: a 4-byte big-endian length, then that many
// bytes. Request: the sender's working directory, a NUL byte, the whole command line (program
// path first). Reply: "ok", or the text of what went wrong.
class InstanceChannel : public QObject {
public:
    using Handler = std::function<void(const std::string& commandLine, const std::string& workingDir)>;

    static constexpr std::uint32_t kMaxMessageBytes = 1u << 20;
    static constexpr const char* kReplyOk = "ok";

    // Names derive from `installPath`, so profiles with different folders run side by side.
    explicit InstanceChannel(const std::string& installPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // True: we are the running instance and listen now. False with `error` empty: another
    // instance runs (use Send). False with `error` set: the channel cannot work here.
    bool BecomeServer(std::string* error);

    // Server side: called on this object's (the GUI) thread for every received command line, one
    // at a time; the sender gets its answer when the handler has returned. Requests that arrive
    // before a handler is set wait for it. A handler's exception text becomes the error reply.
    void SetHandler(Handler handler);

    // Client side: hands the command line over and blocks until the running instance answered.
    bool Send(const std::string& commandLine, const std::string& workingDir, std::string* error);

    std::string SocketPath() const { return socketPath_; }
    std::string LockPath() const { return lockPath_; }

private:
    struct Request {
        QPointer<QLocalSocket> socket;
        std::string commandLine;
        std::string workingDir;
    };

    void OnNewConnection();
    void OnData(QLocalSocket* socket);
    void Refuse(QLocalSocket* socket, const std::string& why);
    void ProcessQueue();
    bool TryLock(int* fd, std::string* error) const;

    std::string dirError_;
    std::string socketPath_;
    std::string lockPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    Handler handler_;
    std::deque<Request> queue_;
    bool busy_ = false;
};

} // namespace muralo::platform
