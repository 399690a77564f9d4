#include "platform/InstanceChannel.h"

#include "log/Trace.h"
#include "platform/RuntimeDir.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace muralo::platform {

namespace {

constexpr int kHeaderBytes = 4;
const char* const kBufferProperty = "muraloBuffer";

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

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

InstanceChannel::InstanceChannel(const std::string& installPath, QObject* parent) : QObject(parent) {
    const auto dir = PrivateRuntimeDir(&dirError_);
    const auto hash =
        QCryptographicHash::hash(QByteArray::fromStdString(installPath), QCryptographicHash::Sha256).toHex().left(16);
    if (!dir.empty()) {
        socketPath_ = dir + "/instance-" + hash.toStdString() + ".sock";
        lockPath_ = dir + "/instance-" + hash.toStdString() + ".lock";
    }
}

InstanceChannel::~InstanceChannel() {
    // The socket file goes first, while the lock still guarantees nobody else owns that name.
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool InstanceChannel::TryLock(int* fd, std::string* error) const {
    *fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (*fd < 0) {
        *error = "cannot open " + lockPath_ + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        *error = "cannot lock " + lockPath_ + ": " + std::strerror(errno);
    ::close(*fd);
    *fd = -1;
    return false;
}

bool InstanceChannel::BecomeServer(std::string* error) {
    error->clear();
    if (server_)
        return true;
    if (socketPath_.empty()) {
        *error = dirError_;
        return false;
    }
    int fd = -1;
    if (!TryLock(&fd, error))
        return false;

    // Holding the lock, any socket file left is a crashed instance's.
    const QString path = QString::fromStdString(socketPath_);
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        *error = "cannot listen on " + socketPath_ + ": " + server->errorString().toStdString();
        delete server;
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::OnNewConnection);
    return true;
}

void InstanceChannel::SetHandler(Handler handler) {
    handler_ = std::move(handler);
    ProcessQueue();
}

void InstanceChannel::OnNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        uid_t uid = 0;
        if (!PeerUid(static_cast<int>(socket->socketDescriptor()), &uid) || uid != ::getuid()) {
            Refuse(socket, "peer of another user (uid " + std::to_string(uid) + ")");
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnData(socket); });
        if (socket->bytesAvailable() > 0)
            OnData(socket);
    }
}

void InstanceChannel::Refuse(QLocalSocket* socket, const std::string& why) {
    Trace("Instance message refused: " + why);
    socket->disconnect(this);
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
    const QByteArray received = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    auto message = ParseInstanceMessage(received);
    if (message.state == InstanceMessage::Incomplete) {
        socket->setProperty(kBufferProperty, received);
        return;
    }
    if (message.state == InstanceMessage::Refused)
        return Refuse(socket, message.refusal);
    socket->setProperty(kBufferProperty, QVariant());
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    queue_.push_back({socket, std::move(message.commandLine), std::move(message.workingDir)});
    ProcessQueue();
}

void InstanceChannel::ProcessQueue() {
    // A handler may spin a nested event loop; requests arriving meanwhile wait their turn.
    if (busy_ || !handler_)
        return;
    busy_ = true;
    while (!queue_.empty() && handler_) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        std::string reply = kReplyOk;
        try {
            handler_(request.commandLine, request.workingDir);
        } catch (const std::exception& e) {
            reply = e.what();
            // An error must never read as success.
            if (reply.empty() || reply == kReplyOk)
                reply = "error: " + reply;
            Trace("Instance message failed: " + reply);
        } catch (...) {
            reply = "unknown error";
            Trace("Instance message failed: " + reply);
        }
        if (reply.size() > kMaxMessageBytes)
            reply.resize(kMaxMessageBytes);
        if (!request.socket) {
            Trace("Instance message answered after its sender had gone", 1);
            continue;
        }
        request.socket->write(Header(static_cast<std::uint32_t>(reply.size())) + QByteArray::fromStdString(reply));
        request.socket->flush();
        request.socket->disconnectFromServer();
    }
    busy_ = false;
}

bool InstanceChannel::Send(const std::string& commandLine, const std::string& workingDir, std::string* error) {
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

    // The running instance may hold the lock a moment before it listens; wait for it while it lives.
    constexpr int kConnectAttempts = 500;
    constexpr auto kConnectPause = std::chrono::milliseconds(10);
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::string("cannot create a socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int reason = errno;
        ::close(fd);
        int lockFd = -1;
        std::string lockError;
        const bool nobodyRuns = TryLock(&lockFd, &lockError);
        if (lockFd >= 0)
            ::close(lockFd);
        if (nobodyRuns || attempt + 1 >= kConnectAttempts || (reason != ECONNREFUSED && reason != ENOENT)) {
            *error = "no running instance answers on " + socketPath_ + ": " + std::strerror(reason);
            return false;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    const Fd socket(fd);
    uid_t uid = 0;
    if (!PeerUid(socket.get(), &uid) || uid != ::getuid()) {
        *error = "the instance socket " + socketPath_ + " belongs to another user";
        return false;
    }

    QByteArray message = Header(static_cast<std::uint32_t>(length));
    message += QByteArray::fromStdString(workingDir);
    message += '\0';
    message += QByteArray::fromStdString(commandLine);
    if (!WriteAll(socket.get(), message.constData(), static_cast<std::size_t>(message.size()))) {
        *error = "the running instance did not take the command line";
        return false;
    }
    // No time limit: the running instance may scan folders before it answers.
    char header[kHeaderBytes];
    if (!ReadAll(socket.get(), header, sizeof header)) {
        *error = "the running instance ended the hand-over without answering";
        return false;
    }
    const std::uint32_t replyLength = ReadHeader(header);
    if (replyLength > kMaxMessageBytes) {
        *error = "the running instance answered with a malformed reply";
        return false;
    }
    std::string reply(replyLength, '\0');
    if (!ReadAll(socket.get(), reply.data(), reply.size())) {
        *error = "the running instance ended the hand-over without answering";
        return false;
    }
    if (reply == kReplyOk)
        return true;
    *error = reply;
    return false;
}

} // namespace muralo::platform
