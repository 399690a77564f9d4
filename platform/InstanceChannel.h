#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
class QTimer;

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

// How long the running instance waits for, and how much it keeps of, connections that have not
// delivered their message yet. A local sender writes its whole message at once, so a few seconds
// only ever cut off a stuck or hostile one, and a connection still silent when a newer one needs its
// place is the one that goes: silent connections never keep a sender out.
struct ChannelLimits {
    std::chrono::milliseconds receiveTimeout{5000}; // a connection's whole message must be in by then
    int maxReceiving = 16; // connections whose message is not whole yet; the oldest makes room for a new one
    int maxQueued = 1000;  // whole messages waiting their turn; one more is refused with a reason
    std::chrono::milliseconds listenCheck{2000}; // how often the socket file and the listener are checked
};

// Takes the exclusive lock on the file `path` (created 0600 if missing) and returns its
// descriptor; -1 when another process holds it (`error` empty) or on failure (`error` set).
// The lock counts only while `path` still names the locked file: the instance that ends
// removes it, and a starter that opened the old file just before then must try again.
// `afterOpen` runs between opening and locking (tests use it to lose that race on purpose).
int AcquireInstanceLock(const std::string& path, std::string* error, const std::function<void()>& afterOpen = {});

// One running instance per program folder. The first start holds a lock and listens on an
// owner-only local socket in the private runtime folder; a later start hands its command line
// over and waits until the running instance has acted on it.
//
// Wire format, one request per connection, both ways: a 4-byte big-endian length, then that many
// bytes. Request: the sender's working directory, a NUL byte, the whole command line (program
// path first). Reply: "ok", or the text of what went wrong.
//
// A sender that stops waiting shuts down its sending side and keeps listening. The instance acts on a
// message only while its sender still waits (checked right before acting, on the connection itself), so a
// message whose sender gave up or went away is dropped unanswered, and the sender, which learns that from
// the end of the connection, can say for certain that nothing was done. A sender that gives up while
// its message is being acted on gets the answer when it is there.
class InstanceChannel : public QObject {
public:
    // Acts on one handed-over command line; returns "" when done, else one line saying what went
    // wrong, which the sender gets as its answer.
    using Handler = std::function<std::string(const std::string& commandLine, const std::string& workingDir)>;
    // The same, answered later: the handler returns at once and calls `answer` ("" when done, else what went
    // wrong) once, from this object's thread; the next command line is taken after that.
    using Answerer = std::function<void(const std::string& reply)>;
    using AsyncHandler =
        std::function<void(const std::string& commandLine, const std::string& workingDir, const Answerer& answer)>;

    static constexpr std::uint32_t kMaxMessageBytes = 1u << 20;
    static constexpr const char* kReplyOk = "ok";
    // How long a second start waits for the running instance's answer. Acting on a command line
    // may mean preparing a 24-megapixel wallpaper or scanning a folder (seconds), so the limit is
    // generous; it exists for an instance that is stopped or hangs, not for a slow one.
    static constexpr std::chrono::milliseconds kDefaultAnswerLimit{30000};
    // How long a sender that gave up waits to learn whether its message was dropped or is being acted
    // on. Only an instance that is stopped or hangs leaves it unsure.
    static constexpr std::chrono::milliseconds kDefaultVerdictLimit{30000};

    // Names derive from `installPath`, so profiles with different folders run side by side.
    explicit InstanceChannel(const std::string& installPath, QObject* parent = nullptr, ChannelLimits limits = {});
    // Refuses what is still waiting, then removes our socket and lock files.
    ~InstanceChannel() override;

    // True: we are the running instance and listen now. False with `error` empty: another
    // instance runs (use Send). False with `error` set: the channel cannot work here.
    bool BecomeServer(std::string* error);

    // Whether an instance holds this folder's lock now: a start that will only hand its command
    // line over can tell before it sets up anything else.
    bool AnotherInstanceRuns() const;

    // Server side: called on this object's (the GUI) thread for every received command line, one
    // at a time; the sender gets its answer when the handler has returned. Requests that arrive
    // before a handler is set wait for it. A handler's exception text becomes the error reply.
    void SetHandler(Handler handler);
    void SetAsyncHandler(AsyncHandler handler);

    // Server side, when the program begins to end: every queued request and every later one is
    // answered with `reason` and never reaches the handler. The handler running now (if any)
    // finishes normally.
    void StopAccepting(const std::string& reason);

    // Client side: hands the command line over and blocks until the running instance answered,
    // at most `answerLimit`. False with `error` set when it could not be handed over, the
    // instance did not answer in time, or it answered with an error (then `error` is its text).
    bool Send(const std::string& commandLine, const std::string& workingDir, std::string* error,
              std::chrono::milliseconds answerLimit = kDefaultAnswerLimit,
              std::chrono::milliseconds verdictLimit = kDefaultVerdictLimit);
    // Client side: called when Send stops waiting for the answer and asks for its message to be dropped.
    std::function<void()> GaveUp;

    // Connections accepted and not yet answered or dropped, the one being acted on included.
    int WaitingConnections() const { return waiting_; }

    std::string SocketPath() const { return socketPath_; }
    std::string LockPath() const { return lockPath_; }

private:
    struct Request {
        QPointer<QLocalSocket> socket;
        std::string commandLine;
        std::string workingDir;
    };

    bool Listen(std::string* error);
    void CheckListener();
    void OnNewConnection();
    void OnData(QLocalSocket* socket);
    void OnReceiveTimeout(QLocalSocket* socket);
    void MakeRoomToReceive();
    void Refuse(QLocalSocket* socket, const std::string& why);
    void ProcessQueue();

    ChannelLimits limits_;
    std::string dirError_;
    std::string socketPath_;
    std::string lockPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    QTimer* listenCheck_ = nullptr;
    ino_t socketInode_ = 0; // the socket file we listen on, to notice when it was removed or replaced
    AsyncHandler handler_;
    std::deque<Request> queue_;
    std::deque<QPointer<QLocalSocket>> receiving_; // accepted, message not whole yet, oldest first
    int waiting_ = 0;                              // connections accepted and not yet answered or dropped
    bool busy_ = false;
    bool stopped_ = false;
    std::string stopReason_;
};

} // namespace muralo::platform
