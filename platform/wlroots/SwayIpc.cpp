/*
 * Frames and unframes sway IPC messages and runs sway commands over its socket, either blocking
 * (RunSwayCommand) or driven by the socket's signals (RunSwayCommandAsync). Message builds the
 * header from the magic, the payload length and the type. Each reader appends what the socket gave
 * to a buffer and calls TakeMessage until a whole message has been peeled off. CommandError turns
 * a RUN_COMMAND reply into "" or a reason. SwayReloadWatcher keeps one connection open: it
 * subscribes once connected and, on each reload event, sends its stored command again; that reply
 * is checked by the same read loop.
 */
#include "platform/wlroots/SwayIpc.h"

#include "log/Trace.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstring>
#include <memory>

namespace muralo::platform {

namespace swayipc {

namespace {
// Only the six visible characters count; the literal's terminating NUL is left out.
constexpr char kMagic[] = "i3-ipc";
constexpr int kMagicSize = sizeof kMagic - 1;
// The header is 6 magic bytes, a 4-byte length and a 4-byte type: 14 bytes.
constexpr int kHeaderSize = kMagicSize + 8;
} // namespace

// The integers' raw bytes are copied, so the byte order is the host's. An empty payload of type 0
// gives a message of exactly 14 bytes.
QByteArray Message(std::uint32_t type, const QByteArray& payload) {
    QByteArray message(kMagic, kMagicSize);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&type), sizeof type);
    return message + payload;
}

bool TakeMessage(QByteArray& buffer, std::uint32_t* type, QByteArray* payload) {
    if (buffer.size() < kHeaderSize)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.constData() + kMagicSize, sizeof length);
    // `type` is written as soon as a header is present, even when the call then returns false;
    // callers use it only after true.
    std::memcpy(type, buffer.constData() + kMagicSize + 4, sizeof *type);
    // Widened to 64 bits so a length near 2^32 cannot wrap the sum. A 5-byte payload needs 14 + 5
    // = 19 buffered bytes.
    if (static_cast<std::uint64_t>(buffer.size()) < kHeaderSize + static_cast<std::uint64_t>(length))
        return false;
    *payload = buffer.mid(kHeaderSize, static_cast<qsizetype>(length));
    // Only this message is removed; bytes of a following message stay in `buffer` for the next
    // call. On false, `buffer` is left as it was.
    buffer.remove(0, kHeaderSize + static_cast<qsizetype>(length));
    return true;
}

std::string CommandError(const QByteArray& reply) {
    // The first object without success true decides. For example,
    // [{"success":true},{"success":false,"error":"x"}] gives "x". An empty array or unparsable
    // text counts as a failure, not a success.
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isArray() || document.array().isEmpty())
        return "sway gave no answer that could be read";
    for (const auto result : document.array()) {
        const QJsonObject object = result.toObject();
        if (!object.value(QLatin1String("success")).toBool()) {
            const QString error = object.value(QLatin1String("error")).toString();
            return error.isEmpty() ? "sway refused the command" : error.toStdString();
        }
    }
    return {};
}

// Paths holding these characters are refused rather than escaped. "/a/b.png" becomes "'/a/b.png'"
// with double quotes around it.
std::string QuotedPath(const std::string& path) {
    for (const char c : path)
        if (c == '\'' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {};
    // The double quotes keep it one argument for sway's parser; the single ones keep the shell's expansion off.
    return "\"'" + path + "'\"";
}

} // namespace swayipc

std::string RunSwayCommand(const std::string& socket, const std::string& command, int timeoutMs) {
    QLocalSocket connection;
    // One deadline covers connecting and every wait that follows, so the whole call stays within
    // `timeoutMs`.
    const QDeadlineTimer deadline(timeoutMs);
    connection.connectToServer(QString::fromStdString(socket));
    if (!connection.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return "cannot reach sway at " + socket + ": " + connection.errorString().toStdString();
    connection.write(swayipc::Message(swayipc::kRunCommand, QByteArray::fromStdString(command)));
    QByteArray buffer;
    std::uint32_t type = 0;
    QByteArray reply;
    // A reply can arrive in pieces, so reads keep going until TakeMessage has a whole message. The
    // seconds in the message use integer division: 2500 ms reads "2 s".
    while (!swayipc::TakeMessage(buffer, &type, &reply)) {
        if (deadline.hasExpired() || !connection.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return "sway did not answer within " + std::to_string(timeoutMs / 1000) + " s";
        buffer += connection.readAll();
    }
    return swayipc::CommandError(reply);
}

void RunSwayCommandAsync(const std::string& socket, const std::string& command, QObject* owner,
                         std::function<void(const std::string&)> done, int timeoutMs) {
    // The socket is a child of `owner` and the timer a child of the socket. The buffer is shared
    // because it must outlive each readyRead call.
    auto* connection = new QLocalSocket(owner);
    auto* timer = new QTimer(connection);
    timer->setSingleShot(true);
    auto buffer = std::make_shared<QByteArray>();
    // Once, at the owner's next turn: a refused connection is signalled inside connectToServer itself.
    const auto finish = [connection, owner, done = std::move(done)](const std::string& error) {
        // Cutting the socket's signal connections before abort keeps errorOccurred or readyRead
        // from calling `finish` a second time.
        connection->disconnect();
        connection->abort();
        connection->deleteLater();
        QMetaObject::invokeMethod(
            owner, [done, error] { done(error); }, Qt::QueuedConnection);
    };
    QObject::connect(timer, &QTimer::timeout, connection, [finish, timeoutMs] {
        finish("sway did not answer within " + std::to_string(timeoutMs / 1000) + " s");
    });
    // The command is written only once the connection is up.
    QObject::connect(connection, &QLocalSocket::connected, connection, [connection, command] {
        connection->write(swayipc::Message(swayipc::kRunCommand, QByteArray::fromStdString(command)));
    });
    QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, buffer, finish] {
        *buffer += connection->readAll();
        std::uint32_t type = 0;
        QByteArray reply;
        if (swayipc::TakeMessage(*buffer, &type, &reply))
            finish(swayipc::CommandError(reply));
    });
    QObject::connect(connection, &QLocalSocket::errorOccurred, connection, [connection, socket, finish] {
        finish("cannot reach sway at " + socket + ": " + connection->errorString().toStdString());
    });
    // The timer starts before connecting, so the timeout also covers a connection that never
    // completes.
    timer->start(timeoutMs);
    // Connecting comes last, after every signal is wired, because a refusal can be signalled
    // inside this call.
    connection->connectToServer(QString::fromStdString(socket));
}

SwayReloadWatcher::SwayReloadWatcher(std::string socket, std::string command) : m_command(std::move(command)) {
    connect(&m_socket, &QLocalSocket::connected, this,
            [this] { m_socket.write(swayipc::Message(swayipc::kSubscribe, QByteArrayLiteral("[\"workspace\"]"))); });
    connect(&m_socket, &QLocalSocket::readyRead, this, &SwayReloadWatcher::Read);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
        Trace("sway events: " + m_socket.errorString().toStdString() + "; a reload of sway will not be followed");
    });
    m_socket.connectToServer(QString::fromStdString(socket));
}

// Loops so that several messages arriving in one read are all handled, whatever kind they are.
void SwayReloadWatcher::Read() {
    m_buffer += m_socket.readAll();
    std::uint32_t type = 0;
    QByteArray payload;
    while (swayipc::TakeMessage(m_buffer, &type, &payload)) {
        if (type == swayipc::kSubscribe) {
            // sway answers a subscribe with one object, not an array, so CommandError does not
            // apply here.
            if (!QJsonDocument::fromJson(payload).object().value(QLatin1String("success")).toBool())
                Trace("sway events: the subscription was refused");
        } else if (type == swayipc::kRunCommand) {
            if (const std::string error = swayipc::CommandError(payload); !error.empty())
                Trace("sway wallpaper after the reload: " + error);
        } else if (type == swayipc::kWorkspaceEvent &&
                   QJsonDocument::fromJson(payload).object().value(QLatin1String("change")).toString() ==
                       QLatin1String("reload")) {
            // The answer comes on this connection too, read above.
            Trace("sway reloaded its configuration: the wallpaper is set again");
            // Uses the latest command given through SetCommand.
            m_socket.write(swayipc::Message(swayipc::kRunCommand, QByteArray::fromStdString(m_command)));
        }
    }
}

} // namespace muralo::platform
