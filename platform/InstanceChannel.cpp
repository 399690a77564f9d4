#include "platform/InstanceChannel.h"

#include "base/Fd.h"
#include "log/Trace.h"
#include "platform/RuntimeDir.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace muralo::platform {

namespace {

constexpr int kHeaderBytes = 4;
const char* const kQueuedProperty = "muraloQueued"; // the whole message is in

QByteArray Header(std::uint32_t length) {
    QByteArray header(kHeaderBytes, '\0');
    for (int i = 0; i < kHeaderBytes; ++i)
        header[i] = static_cast<char>((length >> (8 * (kHeaderBytes - 1 - i))) & 0xff);
    return header;
}

std::uint32_t ReadHeader(const char* bytes) {
    std::uint32_t length = 0;
    for (int i = 0; i < kHeaderBytes; ++i)
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    return length;
}

bool PeerUid(int fd, uid_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    *uid = credentials.uid;
    return true;
}

using Clock = std::chrono::steady_clock;

enum class Io { Done, Closed, TimedOut };

// Waits until `fd` is ready for `events` or `deadline` passes; false only on the deadline.
// Errors and hang-ups count as ready: the next send or recv reports them.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd request{fd, events, 0};
        const int ready = ::poll(&request, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready != 0 && !(ready < 0 && errno == EINTR))
            return true;
    }
}

Io WriteAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, deadline))
            return Io::TimedOut;
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (written <= 0)
            return Io::Closed;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return Io::Done;
}

Io ReadAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, deadline))
            return Io::TimedOut;
        const ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return Io::Closed;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return Io::Done;
}

std::string Duration(std::chrono::milliseconds limit) {
    if (limit.count() < 1000)
        return std::to_string(limit.count()) + " ms";
    return std::to_string(limit.count() / 1000) + " s";
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `path` still names the file open as `fd`.
bool PathNamesFile(const std::string& path, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

// True when no instance holds the lock on `path`; never creates the file.
bool NobodyHoldsLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

QByteArray Reply(const std::string& text) {
    return Header(static_cast<std::uint32_t>(text.size())) + QByteArray::fromStdString(text);
}

// The answer for a failure; it must never read as success.
std::string ErrorReply(std::string text) {
    if (text.empty() || text == InstanceChannel::kReplyOk)
        text = "error: " + text;
    if (text.size() > InstanceChannel::kMaxMessageBytes)
        text.resize(InstanceChannel::kMaxMessageBytes);
    return text;
}

// Whether the sender still waits for its answer: connected, nothing sent after its message, its sending
// side not shut. Asked of the connection itself, since the event loop may not have looked for a while.
bool SenderWaits(QLocalSocket* socket) {
    if (!socket || socket->state() != QLocalSocket::ConnectedState || socket->bytesAvailable() > 0)
        return false;
    pollfd request{static_cast<int>(socket->socketDescriptor()), POLLIN | POLLRDHUP, 0};
    if (::poll(&request, 1, 0) < 0)
        return false;
    return (request.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Every waiting sender holds a descriptor here until it is answered; the usual soft limit of 1024
// would cut a burst of starts short long before the queue is full.
void RoomForWaitingSenders(const ChannelLimits& limits) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(limits.maxQueued + limits.maxReceiving) + 1024;
    if (files.rlim_cur >= wanted)
        return;
    files.rlim_cur = std::min(wanted, files.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        Trace(std::string("Cannot raise the open-file limit for waiting command lines: ") + std::strerror(errno));
}

void Answer(QLocalSocket* socket, const std::string& text) {
    socket->write(Reply(text));
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace

int AcquireInstanceLock(const std::string& path, std::string* error, const std::function<void()>& afterOpen) {
    error->clear();
    constexpr int kAttempts = 20;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
            return -1;
        }
        if (afterOpen)
            afterOpen();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            ::close(fd);
            if (reason != EWOULDBLOCK)
                *error = "cannot lock " + path + ": " + std::strerror(reason);
            return -1;
        }
        // The instance that held it may have ended and removed the file after we opened it: a lock
        // on that orphan guards nothing, the file the path names now is the one that counts.
        if (PathNamesFile(path, fd))
            return fd;
        ::close(fd);
    }
    *error = "the lock file " + path + " keeps being replaced";
    return -1;
}

InstanceChannel::InstanceChannel(const std::string& installPath, QObject* parent, ChannelLimits limits)
    : QObject(parent), limits_(limits) {
    const auto dir = PrivateRuntimeDir(&dirError_);
    const auto hash =
        QCryptographicHash::hash(QByteArray::fromStdString(installPath), QCryptographicHash::Sha256).toHex().left(16);
    if (!dir.empty()) {
        socketPath_ = dir + "/instance-" + hash.toStdString() + ".sock";
        lockPath_ = dir + "/instance-" + hash.toStdString() + ".lock";
    }
}

InstanceChannel::~InstanceChannel() {
    while (!queue_.empty()) {
        if (queue_.front().socket)
            Answer(queue_.front().socket, "the running instance has ended");
        queue_.pop_front();
    }
    // The socket file goes first, while the lock still guarantees nobody else owns that name;
    // then the lock file, so that one per program folder does not pile up.
    delete server_;
    server_ = nullptr;
    if (lockFd_ >= 0) {
        if (PathNamesFile(lockPath_, lockFd_))
            ::unlink(lockPath_.c_str());
        ::close(lockFd_);
    }
}

bool InstanceChannel::BecomeServer(std::string* error) {
    error->clear();
    if (lockFd_ >= 0)
        return true;
    if (socketPath_.empty()) {
        *error = dirError_;
        return false;
    }
    const int fd = AcquireInstanceLock(lockPath_, error);
    if (fd < 0)
        return false;
    if (!Listen(error)) {
        ::unlink(lockPath_.c_str());
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    RoomForWaitingSenders(limits_);
    listenCheck_ = new QTimer(this);
    connect(listenCheck_, &QTimer::timeout, this, &InstanceChannel::CheckListener);
    listenCheck_->start(limits_.listenCheck);
    return true;
}

bool InstanceChannel::AnotherInstanceRuns() const {
    return !lockPath_.empty() && !NobodyHoldsLock(lockPath_);
}

bool InstanceChannel::Listen(std::string* error) {
    // Holding the lock, any socket file left is a crashed instance's or a stray one.
    const QString path = QString::fromStdString(socketPath_);
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        *error = "cannot listen on " + socketPath_ + ": " + server->errorString().toStdString();
        delete server;
        return false;
    }
    struct stat info {};
    socketInode_ = ::lstat(socketPath_.c_str(), &info) == 0 ? info.st_ino : 0;
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::OnNewConnection);
    return true;
}

void InstanceChannel::CheckListener() {
    struct stat info {};
    const bool fileIsOurs = ::lstat(socketPath_.c_str(), &info) == 0 && info.st_ino == socketInode_;
    if (server_ && server_->isListening() && fileIsOurs)
        return;
    if (!PathNamesFile(lockPath_, lockFd_)) {
        // Someone removed our lock file and another instance took the name: do not fight over it.
        Trace("Instance lock file " + lockPath_ + " was removed; this instance no longer listens");
        listenCheck_->stop();
        return;
    }
    if (server_ && !server_->isListening())
        Trace("Instance socket stopped listening (" + server_->errorString().toStdString() + "); listening again");
    else if (server_)
        Trace("Instance socket " + socketPath_ + " was removed; listening again");
    if (server_) {
        // Accepted connections belong to this object and stay.
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    std::string error;
    if (!Listen(&error))
        Trace("Instance socket: " + error + "; trying again later");
}

void InstanceChannel::SetHandler(Handler handler) {
    SetAsyncHandler(
        [handler = std::move(handler)](const std::string& commandLine, const std::string& workingDir,
                                       const Answerer& answer) { answer(handler(commandLine, workingDir)); });
}

void InstanceChannel::SetAsyncHandler(AsyncHandler handler) {
    handler_ = std::move(handler);
    ProcessQueue();
}

void InstanceChannel::StopAccepting(const std::string& reason) {
    stopReason_ = ErrorReply(reason);
    if (!stopped_)
        Trace("Instance channel refuses further command lines: " + stopReason_);
    stopped_ = true;
    while (!queue_.empty()) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        if (request.socket)
            Answer(request.socket, stopReason_);
    }
}

void InstanceChannel::OnNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Ours, not the listener's: a listener that is replaced keeps no connection with it.
        socket->setParent(this);
        ++waiting_;
        connect(socket, &QObject::destroyed, this, [this] { --waiting_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        uid_t uid = 0;
        if (!PeerUid(static_cast<int>(socket->socketDescriptor()), &uid) || uid != ::getuid()) {
            Refuse(socket, "peer of another user (uid " + std::to_string(uid) + ")");
            continue;
        }
        if (stopped_) {
            Answer(socket, stopReason_);
            continue;
        }
        MakeRoomToReceive();
        receiving_.emplace_back(socket);
        // Qt stops reading there: a message that large is refused anyway.
        socket->setReadBufferSize(kHeaderBytes + kMaxMessageBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnData(socket); });
        QTimer::singleShot(limits_.receiveTimeout, socket, [this, socket] { OnReceiveTimeout(socket); });
        if (socket->bytesAvailable() > 0)
            OnData(socket);
    }
}

void InstanceChannel::MakeRoomToReceive() {
    // Entries whose message came in, or that were dropped, leave the line first.
    std::erase_if(receiving_, [](const QPointer<QLocalSocket>& socket) {
        return !socket || socket->property(kQueuedProperty).toBool() || socket->state() != QLocalSocket::ConnectedState;
    });
    // A sender writes its message right after connecting, so the one silent longest is stuck or
    // hostile; it goes, rather than a newcomer being turned away.
    while (!receiving_.empty() && static_cast<int>(receiving_.size()) >= std::max(1, limits_.maxReceiving)) {
        QPointer<QLocalSocket> oldest = receiving_.front();
        receiving_.pop_front();
        if (oldest)
            Refuse(oldest, "still no message while " + std::to_string(limits_.maxReceiving) +
                               " connections were receiving; it made room for a newer one");
    }
}

void InstanceChannel::OnReceiveTimeout(QLocalSocket* socket) {
    if (socket->property(kQueuedProperty).toBool())
        return;
    Refuse(socket, "no complete message within " + Duration(limits_.receiveTimeout));
}

void InstanceChannel::Refuse(QLocalSocket* socket, const std::string& why) {
    Trace("Instance message refused: " + why);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

InstanceMessage ParseInstanceMessage(const QByteArray& received) {
    InstanceMessage message;
    if (received.size() < kHeaderBytes)
        return message;
    const std::uint32_t length = ReadHeader(received.constData());
    if (length == 0 || length > InstanceChannel::kMaxMessageBytes) {
        message.state = InstanceMessage::Refused;
        message.refusal = "declared size " + std::to_string(length) + " bytes";
        return message;
    }
    const qsizetype total = kHeaderBytes + static_cast<qsizetype>(length);
    if (received.size() < total)
        return message;
    message.state = InstanceMessage::Refused;
    if (received.size() > total) {
        message.refusal = "more bytes than declared";
        return message;
    }
    const QByteArray payload = received.mid(kHeaderBytes);
    const qsizetype separator = payload.indexOf('\0');
    if (separator < 0) {
        message.refusal = "no working directory separator";
        return message;
    }
    message.state = InstanceMessage::Complete;
    message.workingDir = payload.left(separator).toStdString();
    QByteArray commandLine = payload.mid(separator + 1);
    // A command line ends at its first zero byte, as a C string would.
    const qsizetype end = commandLine.indexOf('\0');
    if (end >= 0)
        commandLine.truncate(end);
    message.commandLine = commandLine.toStdString();
    return message;
}

void InstanceChannel::OnData(QLocalSocket* socket) {
    // Only the header is looked at until the whole message is there, so nothing is copied twice.
    const qint64 available = socket->bytesAvailable();
    if (available < kHeaderBytes)
        return;
    const QByteArray header = socket->peek(kHeaderBytes);
    auto message = ParseInstanceMessage(header);
    if (message.state == InstanceMessage::Incomplete &&
        available >= kHeaderBytes + static_cast<qint64>(ReadHeader(header.constData())))
        message = ParseInstanceMessage(socket->readAll());
    if (message.state == InstanceMessage::Incomplete)
        return;
    if (message.state == InstanceMessage::Refused)
        return Refuse(socket, message.refusal);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->setProperty(kQueuedProperty, true);
    if (stopped_)
        return Answer(socket, stopReason_);
    if (static_cast<int>(queue_.size()) >= limits_.maxQueued) {
        Trace("Instance message refused: " + std::to_string(queue_.size()) + " command lines wait already");
        return Answer(socket, "too many command lines are waiting for the running instance; try again later");
    }
    queue_.push_back({socket, std::move(message.commandLine), std::move(message.workingDir)});
    // Not from inside the socket's signal: the handler may spin an event loop in which this very
    // socket (or the listener) is deleted.
    QMetaObject::invokeMethod(this, &InstanceChannel::ProcessQueue, Qt::QueuedConnection);
}

void InstanceChannel::ProcessQueue() {
    // One command line at a time: the next is taken when the one being acted on has been answered.
    if (busy_ || !handler_)
        return;
    while (!queue_.empty() && handler_ && !stopped_) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        if (!SenderWaits(request.socket)) {
            // Its sender has said it failed: acting on it now would do what the user was told did not happen.
            Trace("Instance message dropped: its sender stopped waiting before it was acted on");
            if (request.socket)
                Refuse(request.socket, "its sender stopped waiting");
            continue;
        }
        // From here on it is acted on. A sender that stops waiting meanwhile still gets the answer: through
        // a descriptor of our own, since the socket closes its side when it sees the sender's side shut.
        auto answerFd =
            std::make_shared<Fd>(::fcntl(static_cast<int>(request.socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0));
        busy_ = true;
        auto answered = std::make_shared<bool>(false);
        QPointer<InstanceChannel> self(this);
        Answerer answer = [self, socket = request.socket, answerFd, answered](const std::string& text) {
            if (std::exchange(*answered, true))
                return;
            std::string reply = text;
            if (reply.empty()) {
                reply = kReplyOk;
            } else {
                reply = ErrorReply(reply);
                Trace("Instance message failed: " + reply);
            }
            if (socket && socket->state() == QLocalSocket::ConnectedState) {
                Answer(socket, reply);
            } else {
                const QByteArray bytes = Reply(reply);
                if (!answerFd->Valid() ||
                    ::send(answerFd->Get(), bytes.constData(), static_cast<std::size_t>(bytes.size()),
                           MSG_NOSIGNAL | MSG_DONTWAIT) != bytes.size())
                    Trace("Instance message answered after its sender had gone", 1);
            }
            if (self) {
                self->busy_ = false;
                QMetaObject::invokeMethod(self.data(), &InstanceChannel::ProcessQueue, Qt::QueuedConnection);
            }
        };
        try {
            handler_(request.commandLine, request.workingDir, answer);
        } catch (const std::exception& e) {
            answer(e.what());
        } catch (...) {
            answer("unknown error");
        }
        return;
    }
}

bool InstanceChannel::Send(const std::string& commandLine, const std::string& workingDir, std::string* error,
                           std::chrono::milliseconds answerLimit, std::chrono::milliseconds verdictLimit) {
    error->clear();
    if (socketPath_.empty()) {
        *error = dirError_;
        return false;
    }
    const std::size_t length = workingDir.size() + 1 + commandLine.size();
    if (length > kMaxMessageBytes || workingDir.find('\0') != std::string::npos) {
        *error = "the command line is too long to hand over";
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) {
        *error = "the socket path " + socketPath_ + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const auto deadline = Clock::now() + answerLimit;

    // The running instance may hold the lock a moment before it listens; wait for it while it lives.
    constexpr int kConnectAttempts = 500;
    constexpr auto kConnectPause = std::chrono::milliseconds(10);
    const std::string busy = "the running instance was busy and did not take the command line within " +
                             Duration(answerLimit) + "; nothing was done, try again later";
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        // Not blocking: with the instance's queue of connections full, connect would wait without bound.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            *error = std::string("cannot create a socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int reason = errno;
        ::close(fd);
        if (reason == EAGAIN && Clock::now() < deadline) {
            std::this_thread::sleep_for(kConnectPause);
            continue;
        }
        if (reason == EAGAIN) {
            *error = busy;
            return false;
        }
        if (NobodyHoldsLock(lockPath_) || attempt + 1 >= kConnectAttempts || Clock::now() >= deadline ||
            (reason != ECONNREFUSED && reason != ENOENT)) {
            *error = "no running instance answers on " + socketPath_ + ": " + std::strerror(reason);
            return false;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    const Fd socket(fd);
    uid_t uid = 0;
    if (!PeerUid(socket.Get(), &uid) || uid != ::getuid()) {
        *error = "the instance socket " + socketPath_ + " belongs to another user";
        return false;
    }

    QByteArray message = Header(static_cast<std::uint32_t>(length));
    message += QByteArray::fromStdString(workingDir);
    message += '\0';
    message += QByteArray::fromStdString(commandLine);
    const Io written = WriteAll(socket.Get(), message.constData(), static_cast<std::size_t>(message.size()), deadline);
    bool gaveUp = false;
    // Past the answer limit the sender stops waiting: it shuts its sending side, which tells the instance
    // to drop the message unless it is acting on it already, and then waits for the instance to say which.
    auto giveUp = [&] {
        gaveUp = true;
        ::shutdown(socket.Get(), SHUT_WR);
        if (GaveUp)
            GaveUp();
        return Clock::now() + verdictLimit;
    };
    // An instance that refuses answers without reading; its answer says more than a failed write.
    auto verdictDeadline = deadline;
    if (written == Io::TimedOut || !WaitFor(socket.Get(), POLLIN, deadline))
        verdictDeadline = giveUp();
    char header[kHeaderBytes];
    Io got = ReadAll(socket.Get(), header, sizeof header, verdictDeadline);
    const std::uint32_t replyLength = got == Io::Done ? ReadHeader(header) : 0;
    if (replyLength > kMaxMessageBytes) {
        *error = "the running instance answered with a malformed reply";
        return false;
    }
    std::string reply(replyLength, '\0');
    if (got == Io::Done)
        got = ReadAll(socket.Get(), reply.data(), reply.size(), verdictDeadline);
    if (got == Io::TimedOut) {
        *error = "the running instance did not answer within " + Duration(answerLimit) +
                 " (is it stopped or hanging?); it may still act on the command line";
        return false;
    }
    if (got == Io::Closed) {
        if (gaveUp)
            *error = busy;
        else
            *error = written == Io::Closed ? "the running instance did not take the command line"
                                           : "the running instance ended the hand-over without answering";
        return false;
    }
    if (reply == kReplyOk)
        return true;
    *error = reply.empty() ? "the running instance answered with an empty reply" : reply;
    return false;
}

} // namespace muralo::platform
