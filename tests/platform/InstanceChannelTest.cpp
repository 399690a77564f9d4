/*
 * Tests a per-user single-instance channel over a Unix socket. One process becomes the server by
 * taking an instance lock and listening at a path derived from the program folder, under the
 * fixture's XDG_RUNTIME_DIR. A later start Sends a frame and blocks until it gets a framed reply:
 * "ok" on success, otherwise an error text. The frame is a 4-byte big-endian length, then the
 * working dir, a zero byte and the command line. The server runs on the test thread's event loop,
 * driven by SpinUntil, while senders block on other threads. RawClient writes the wire format
 * directly to produce malformed, partial, silent or crowding connections.
 */
#include "platform/InstanceChannel.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace muralo::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Runs the event loop until `done` holds (bounded, so a fault fails instead of hanging).
template <typename Predicate> bool SpinUntil(Predicate done) {
    // Makes at most 5000 rounds. Each round processes events for no more than 5 ms, then sleeps 1
    // ms if the predicate still fails, so a stuck test ends after roughly half a minute.
    for (int i = 0; i < 5000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Checked once more, so the result reflects the state after the final round too.
    return done();
}

// A handler that records the command lines and reports success.
InstanceChannel::Handler Recorder(std::vector<std::string>* lines) {
    // Ignores the working dir. An empty returned string means success; the HandlerOutcome "Done"
    // case shows that "" gives sent == true.
    return [lines](const std::string& line, const std::string&) {
        lines->push_back(line);
        return std::string();
    };
}

struct SendOutcome {
    bool sent = false;
    std::string error;
};

// A second start on another thread while this one keeps its event loop running.
SendOutcome SendFromAnotherStart(const std::string& installPath, const std::string& commandLine,
                                 std::chrono::milliseconds answerLimit = InstanceChannel::kDefaultAnswerLimit) {
    SendOutcome outcome;
    std::atomic<bool> done{false};
    // Send blocks until it gets its answer, so it runs on its own thread. This thread must keep
    // spinning the event loop, because the server needs it to accept, read and reply.
    std::thread sender([&] {
        InstanceChannel client(installPath);
        // `outcome` is written only on the sender thread and read only after join.
        outcome.sent = client.Send(commandLine, "/", &outcome.error, answerLimit);
        done = true;
    });
    // EXPECT rather than ASSERT, so that join always runs. Returning early would destroy a
    // joinable std::thread, which terminates the program.
    EXPECT_TRUE(SpinUntil([&] { return done.load(); }));
    sender.join();
    return outcome;
}

// A raw client that speaks the wire format itself, to send what Send never would.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        // If socket fails, fd_ stays -1, connect fails too, and connected_ is false.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is cut to fit sun_path, leaving its last byte as the zero from
        // value-initialisation.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }

    bool Connected() const { return connected_; }
    // Writes a big-endian 4-byte length; for example, 258 becomes 00 00 01 02. MSG_NOSIGNAL turns
    // a write to a closed peer into an EPIPE error instead of SIGPIPE, and the result is ignored.
    void SendLength(std::uint32_t length) {
        const unsigned char header[4] = {static_cast<unsigned char>(length >> 24),
                                         static_cast<unsigned char>(length >> 16),
                                         static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        ::send(fd_, header, sizeof header, MSG_NOSIGNAL);
    }
    void SendBytes(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The same framing as FramedReply and Framed below: the length of the payload, then the
    // payload.
    void SendMessage(const std::string& payload) {
        SendLength(static_cast<std::uint32_t>(payload.size()));
        SendBytes(payload);
    }
    // Counts bytes waiting unread (FIONREAD). It also gives 0 if ioctl fails, because count starts
    // at 0.
    int Available() const {
        int count = 0;
        ::ioctl(fd_, FIONREAD, &count);
        return count;
    }
    // True when the other side closed the connection (reading gives end of file or reset).
    bool ClosedByPeer() const {
        char byte = 0;
        // A non-blocking peek consumes nothing, so ReadAll still sees any data. EAGAIN/EWOULDBLOCK
        // means the connection is open but quiet. Pending data makes this false even if the peer
        // has since closed.
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Non-blocking: it stops at the first recv that returns no more data, end of file or an error,
    // so callers first wait with Available for what they expect.
    std::string ReadAll() const {
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class InstanceChannelTest : public ::testing::Test {
protected:
    // dir_ is constructed before runtime_ because it is declared first, so its Path is valid here.
    // Each test gets its own 0700 run folder, keeping sockets and locks apart between tests.
    InstanceChannelTest() : runtime_("XDG_RUNTIME_DIR", dir_.Path() + "run") {
        ::mkdir((dir_.Path() + "run").c_str(), 0700);
    }

    struct Received {
        std::string commandLine;
        std::string workingDir;
    };

    // Must stay declared before runtime_, whose initializer reads dir_.Path().
    TempDir dir_;
    ScopedEnv runtime_;
};

TEST_F(InstanceChannelTest, CommandLineIsHandedOverAndTheSenderWaitsForTheHandler) {
    InstanceChannel server("/home/u/.local/share/muralo/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    // The socket file grants no read or write to group or others.
    EXPECT_EQ(QFileInfo(QString::fromStdString(server.SocketPath())).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    std::vector<Received> received;
    std::atomic<bool> senderReturned{false};
    // Starts true, so a handler that never gets this far also fails the final check.
    bool returnedDuringHandler = true;
    server.SetHandler([&](const std::string& commandLine, const std::string& workingDir) {
        received.push_back({commandLine, workingDir});
        // Keep acting for a while with the event loop running, as a folder scan would.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        returnedDuringHandler = senderReturned.load();
        return std::string();
    });

    bool sent = false;
    std::string sendError;
    std::thread sender([&] {
        InstanceChannel client("/home/u/.local/share/muralo/");
        std::string ignored;
        // The running server holds the lock, so this start is refused with an empty error, meaning
        // another instance runs rather than a fault.
        EXPECT_FALSE(client.BecomeServer(&ignored));
        EXPECT_EQ(ignored, "") << "another instance runs: no error";
        sent = client.Send("/usr/bin/muralo \"/pics/a b.jpg\" style=tile", "/home/u/pics", &sendError);
        senderReturned = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return senderReturned.load(); }));
    sender.join();

    EXPECT_TRUE(sent) << sendError;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].commandLine, "/usr/bin/muralo \"/pics/a b.jpg\" style=tile");
    EXPECT_EQ(received[0].workingDir, "/home/u/pics");
    EXPECT_FALSE(returnedDuringHandler) << "the sender went on before the handler had finished";
}

TEST_F(InstanceChannelTest, ReplyIsWrittenOnlyAfterTheHandlerReturned) {
    InstanceChannel server("/p/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    RawClient client(server.SocketPath());
    ASSERT_TRUE(client.Connected());
    int bytesSeenInHandler = -1;
    bool handled = false;
    server.SetHandler([&](const std::string&, const std::string&) {
        // Lets the server run anything it had queued while inside the handler. Available still
        // being 0 then shows that no reply bytes went out before the handler returned.
        QCoreApplication::processEvents();
        bytesSeenInHandler = client.Available();
        handled = true;
        return std::string();
    });
    client.SendMessage(std::string("/cwd") + '\0' + "muralo x.jpg");
    ASSERT_TRUE(SpinUntil([&] { return handled; }));
    EXPECT_EQ(bytesSeenInHandler, 0);
    ASSERT_TRUE(SpinUntil([&] { return client.Available() >= 6; }));
    // The framed "ok": length 2 followed by the two letters, six bytes in all.
    EXPECT_EQ(client.ReadAll(), std::string("\0\0\0\2ok", 6));
}

// The running instance acts on a command line without waiting for it (a change runs in the background): the
// answer goes back when it is given, and the next command line is taken only then.
TEST_F(InstanceChannelTest, AnAnswerGivenLaterReachesItsSenderAndTheNextWaitsForIt) {
    InstanceChannel server("/p/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    std::vector<std::string> handled;
    std::vector<InstanceChannel::Answerer> answers;
    server.SetAsyncHandler(
        [&](const std::string& commandLine, const std::string&, const InstanceChannel::Answerer& answer) {
            handled.push_back(commandLine);
            // The Answerer is copied, so the test can answer long after the handler has returned.
            answers.push_back(answer);
        });
    RawClient first(server.SocketPath()), second(server.SocketPath());
    ASSERT_TRUE(first.Connected() && second.Connected());
    first.SendMessage(std::string("/cwd") + '\0' + "muralo a.jpg");
    ASSERT_TRUE(SpinUntil([&] { return handled.size() == 1; }));
    second.SendMessage(std::string("/cwd") + '\0' + "muralo b.jpg");
    // The second is taken but waits while the first is being acted on: a few turns of the event loop, in which
    // its message is read and queued, hand it to no one.
    ASSERT_TRUE(SpinUntil([&] { return server.WaitingConnections() == 2; }));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(first.Available(), 0);

    // A non-empty answer goes back to the sender as its error text. The duplicate on the next line
    // must not reach either client.
    answers[0]("b.jpg: no such picture");
    answers[0]("answered twice"); // only the first answer counts
    ASSERT_TRUE(SpinUntil([&] { return first.Available() > 4; }));
    EXPECT_NE(first.ReadAll().find("no such picture"), std::string::npos);
    // The second message is handed over only once the first has been answered.
    ASSERT_TRUE(SpinUntil([&] { return handled.size() == 2; }));
    EXPECT_EQ(handled[1], "muralo b.jpg");
    // An empty answer is sent as "ok".
    answers[1]("");
    ASSERT_TRUE(SpinUntil([&] { return second.Available() >= 6; }));
    EXPECT_EQ(second.ReadAll(), std::string("\0\0\0\2ok", 6));
}

TEST_F(InstanceChannelTest, RequestsBeforeTheHandlerIsSetWaitForIt) {
    InstanceChannel server("/p/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    RawClient client(server.SocketPath());
    ASSERT_TRUE(client.Connected());
    // Arrives while no handler is set.
    client.SendMessage(std::string("/") + '\0' + "muralo");
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(client.Available(), 0) << "nobody acted on it yet";
    // The waiting request keeps its connection open; it is neither answered nor dropped.
    EXPECT_FALSE(client.ClosedByPeer());

    std::vector<std::string> lines;
    server.SetHandler(Recorder(&lines));
    // Checked without any event-loop turn in between, so SetHandler itself ran the queued request
    // synchronously.
    EXPECT_EQ(lines, std::vector<std::string>{"muralo"});
    ASSERT_TRUE(SpinUntil([&] { return client.Available() >= 6; }));
    EXPECT_EQ(client.ReadAll(), std::string("\0\0\0\2ok", 6));
}

// One row of the table: a case name, the handler body, and what the sender should report.
struct HandlerOutcome {
    const char* name;
    std::function<std::string()> handler;
    bool sent;
    const char* error; // what the sender is told; nullptr: anything but ""
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const HandlerOutcome& c, std::ostream* os) {
    *os << c.name;
}

class HandlerOutcomeTest : public InstanceChannelTest, public ::testing::WithParamInterface<HandlerOutcome> {};

TEST_P(HandlerOutcomeTest, ReachesTheSender) {
    InstanceChannel server("/p/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    // GetParam is a static member of WithParamInterface, so the lambda can call it without
    // capturing; it runs on this thread.
    server.SetHandler([](const std::string&, const std::string&) { return GetParam().handler(); });
    // Exceptions thrown by the handler are caught by the channel, as the Threw cases show. Their
    // what() text becomes the sender's error.
    const auto outcome = SendFromAnotherStart("/p/", "muralo");
    EXPECT_EQ(outcome.sent, GetParam().sent) << outcome.error;
    if (GetParam().error)
        EXPECT_EQ(outcome.error, GetParam().error);
    else
        EXPECT_NE(outcome.error, "");
}

// "" gives success; any other text, returned or thrown, becomes the sender's error. The two "ok"
// cases expect failure with some non-empty error, so a reply text of "ok" is never taken as
// success when it came from an error.
INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerOutcomeTest,
    ::testing::Values(
        HandlerOutcome{"Done", [] { return std::string(); }, true, ""},
        HandlerOutcome{"Failed", [] { return std::string("cannot read /pics/a.jpg"); }, false,
                       "cannot read /pics/a.jpg"},
        // An error that reads "ok" must not pass for success.
        HandlerOutcome{"FailedWithOk", [] { return std::string("ok"); }, false, nullptr},
        HandlerOutcome{"Threw", []() -> std::string { throw std::runtime_error("no disk"); }, false, "no disk"},
        HandlerOutcome{"ThrewOk", []() -> std::string { throw std::runtime_error("ok"); }, false, nullptr}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The declared length and the bytes really sent are chosen separately, so the two can disagree.
struct BadMessage {
    const char* name;
    std::uint32_t declaredLength;
    std::string bytes;
};

void PrintTo(const BadMessage& c, std::ostream* os) {
    *os << c.name;
}

class BadMessageTest : public InstanceChannelTest, public ::testing::WithParamInterface<BadMessage> {};

TEST_P(BadMessageTest, IsRefusedAndTheConnectionClosed) {
    InstanceChannel server("/p/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    int calls = 0;
    server.SetHandler([&](const std::string&, const std::string&) {
        ++calls;
        return std::string();
    });
    RawClient client(server.SocketPath());
    ASSERT_TRUE(client.Connected());
    client.SendLength(GetParam().declaredLength);
    client.SendBytes(GetParam().bytes);
    // Refusing means closing the connection; nothing is written back first (checked below).
    ASSERT_TRUE(SpinUntil([&] { return client.ClosedByPeer(); }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(client.ReadAll(), "") << "no reply to a refused message";

    // The server goes on serving well-formed messages.
    RawClient good(server.SocketPath());
    // A new connection is still served after the refusal.
    good.SendMessage(std::string("/") + '\0' + "muralo");
    ASSERT_TRUE(SpinUntil([&] { return calls == 1; }));
}

// Cases: one byte over kMaxMessageBytes; the largest 32-bit length with no bytes; a zero length; a
// payload with no zero separator; and a declared length of 3 that covers "/", zero and "m" but is
// followed by five more bytes, which the server must not read as a further message.
INSTANTIATE_TEST_SUITE_P(Messages, BadMessageTest,
                         ::testing::Values(BadMessage{"Oversized", InstanceChannel::kMaxMessageBytes + 1, "x"},
                                           BadMessage{"Huge", 0xffffffffu, ""}, BadMessage{"Empty", 0, ""},
                                           BadMessage{"NoSeparator", 12, "muralo x.jpg"},
                                           BadMessage{"MoreThanDeclared", 3, std::string("/") + '\0' + "m" + "extra"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(InstanceChannelTest, StaleSocketOfAKilledInstanceIsTakenOver) {
    InstanceChannel probe("/p/");
    const auto socketPath = probe.SocketPath();
    const auto lockPath = probe.LockPath();
    // A first instance that holds the lock, listens, and dies by SIGKILL.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child binds without unlinking first, and never cleans up, since SIGKILL skips any
        // exit code.
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(lock, LOCK_EX);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    {
        InstanceChannel second("/p/");
        std::string error;
        // While the child is alive its flock blocks this start, which again reports an empty
        // error.
        EXPECT_FALSE(second.BecomeServer(&error)) << "the first instance still runs";
        EXPECT_EQ(error, "");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The kernel drops the flock when the killed process's descriptors close, but the socket file
    // stays on disk.
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(socketPath))) << "the crash leaves its socket behind";

    InstanceChannel next("/p/");
    std::string error;
    // The new server has to cope with the leftover socket file at its path.
    ASSERT_TRUE(next.BecomeServer(&error)) << error;
    std::vector<std::string> lines;
    next.SetHandler(Recorder(&lines));
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread sender([&] {
        InstanceChannel client("/p/");
        std::string sendError;
        sent = client.Send("muralo again", "/", &sendError);
        done = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(lines, std::vector<std::string>{"muralo again"});
}

TEST_F(InstanceChannelTest, NoRunningInstanceMeansSendFails) {
    InstanceChannel client("/p/");
    std::string error;
    // Nothing listens at the path, so Send fails at once and reports why.
    EXPECT_FALSE(client.Send("muralo", "/", &error));
    EXPECT_NE(error, "");
}

TEST_F(InstanceChannelTest, ServerThatVanishesWithoutAnswerIsAFailure) {
    InstanceChannel probe("/p/");
    const auto socketPath = probe.SocketPath();
    // Someone holds the lock and accepts, then closes without a reply.
    const int lock = ::open(probe.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock locks belong to an open file description, so this lock counts as a running instance
    // here.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ::unlink(socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread server([&] {
        // Reads just the 4-byte header with MSG_WAITALL, then closes without any reply.
        const int connection = ::accept(listener, nullptr, nullptr);
        char header[4];
        (void)!::recv(connection, header, sizeof header, MSG_WAITALL);
        ::close(connection);
    });
    InstanceChannel client("/p/");
    std::string error;
    EXPECT_FALSE(client.Send("muralo", "/", &error));
    // A closed connection with no reply is reported as a failure whose text says so.
    EXPECT_NE(error.find("without answering"), std::string::npos) << error;
    server.join();
    ::close(listener);
    ::close(lock);
}

TEST_F(InstanceChannelTest, DifferentProgramFoldersRunSideBySide) {
    InstanceChannel first("/profiles/one/");
    InstanceChannel second("/profiles/two/");
    InstanceChannel firstAgain("/profiles/one/");
    std::string error;
    EXPECT_TRUE(first.BecomeServer(&error)) << error;
    EXPECT_TRUE(second.BecomeServer(&error)) << error;
    EXPECT_NE(first.SocketPath(), second.SocketPath());
    // A second channel for the first folder finds it taken and reports no error.
    EXPECT_FALSE(firstAgain.BecomeServer(&error));
    EXPECT_EQ(error, "");

    std::vector<std::string> toFirst;
    std::vector<std::string> toSecond;
    first.SetHandler(Recorder(&toFirst));
    second.SetHandler(Recorder(&toSecond));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        std::string sendError;
        // A temporary channel for folder two; its message must reach only the second server.
        InstanceChannel("/profiles/two/").Send("for two", "/", &sendError);
        done = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    sender.join();
    EXPECT_TRUE(toFirst.empty());
    EXPECT_EQ(toSecond, std::vector<std::string>{"for two"});
}

TEST_F(InstanceChannelTest, ServerEndsCleanlyAndTheNextOneListens) {
    std::string error;
    std::string socketPath;
    std::string lockPath;
    {
        InstanceChannel first("/p/");
        ASSERT_TRUE(first.BecomeServer(&error)) << error;
        socketPath = first.SocketPath();
        lockPath = first.LockPath();
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(lockPath)));
    }
    // Destroying the server removes both its socket file and its lock file.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(socketPath)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lockPath))) << "lock files must not pile up";
    InstanceChannel next("/p/");
    EXPECT_TRUE(next.BecomeServer(&error)) << error;
}

// The framed reply a sender reads.
std::string FramedReply(const std::string& text) {
    // Big-endian length, then the text; for example, "ok" becomes 00 00 00 02 'o' 'k'.
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((length >> shift) & 0xff);
    return bytes + text;
}

// Short limits so that the tests see timeouts and checks happen within a fraction of a second.
ChannelLimits QuickLimits() {
    // A 100 ms receive timeout, 3 for maxReceiving, and a 20 ms listenCheck.
    ChannelLimits limits;
    limits.receiveTimeout = std::chrono::milliseconds(100);
    limits.maxReceiving = 3;
    limits.listenCheck = std::chrono::milliseconds(20);
    return limits;
}

// Holds the instance lock and listens without ever accepting: to a second start this is an
// instance that was stopped (SIGSTOP) or hangs.
class SilentInstance {
public:
    SilentInstance(const std::string& socketPath, const std::string& lockPath) {
        std::string error;
        // A negative descriptor means the lock was not taken; that is why listening_ checks lock_
        // >= 0 first.
        lock_ = AcquireInstanceLock(lockPath, &error);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ::unlink(socketPath.c_str());
        // Listening only if the lock, bind and listen all succeeded. The backlog of 8 lets
        // connects complete in the kernel even though nothing ever calls accept.
        listening_ = lock_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 8) == 0;
    }
    ~SilentInstance() {
        ::close(listener_);
        ::close(lock_);
    }
    bool Listening() const { return listening_; }

private:
    int lock_ = -1;
    int listener_ = -1;
    bool listening_ = false;
};

TEST_F(InstanceChannelTest, SenderGivesUpWhenTheInstanceNeverAnswers) {
    InstanceChannel client("/p/");
    SilentInstance silent(client.SocketPath(), client.LockPath());
    ASSERT_TRUE(silent.Listening());
    // A short message fits in the socket buffer and waits for the answer; a large one cannot
    // even be written completely.
    for (const std::string& commandLine :
         {std::string("muralo"), std::string(InstanceChannel::kMaxMessageBytes - 8, 'x')}) {
        std::string error;
        EXPECT_FALSE(
            client.Send(commandLine, "/", &error, std::chrono::milliseconds(200), std::chrono::milliseconds(200)));
        // Both cases must fail with the same message, whether Send is blocked reading the answer
        // or still writing.
        EXPECT_NE(error.find("did not answer within 200 ms"), std::string::npos) << error;
    }
}

TEST_F(InstanceChannelTest, AfterStopAcceptingWaitingHandOversAreRefusedAndNeverRun) {
    InstanceChannel server("/p/");
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    RawClient first(server.SocketPath());
    RawClient second(server.SocketPath());
    RawClient third(server.SocketPath());
    std::vector<std::string> lines;
    server.SetHandler([&](const std::string& line, const std::string&) {
        lines.push_back(line);
        // Two more hand-overs arrive while the first is acted on; then the program begins to end.
        second.SendMessage(std::string("/") + '\0' + "second");
        third.SendMessage(std::string("/") + '\0' + "third");
        // Three: the first, still being acted on, plus the two that arrived meanwhile.
        EXPECT_TRUE(SpinUntil([&] { return server.WaitingConnections() == 3; }));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // Called while the first hand-over is still being acted on; the given text becomes the
        // refusal every waiting or later sender reads.
        server.StopAccepting("Muralo is shutting down");
        return std::string();
    });
    first.SendMessage(std::string("/") + '\0' + "first");
    const auto ok = FramedReply("ok");
    const auto refusal = FramedReply("Muralo is shutting down");
    ASSERT_TRUE(SpinUntil([&] {
        return first.Available() >= static_cast<int>(ok.size()) &&
               second.Available() >= static_cast<int>(refusal.size()) &&
               third.Available() >= static_cast<int>(refusal.size());
    }));
    EXPECT_EQ(first.ReadAll(), ok) << "the hand-over being acted on finishes normally";
    EXPECT_EQ(second.ReadAll(), refusal);
    EXPECT_EQ(third.ReadAll(), refusal);

    const auto later = SendFromAnotherStart("/p/", "muralo later");
    EXPECT_FALSE(later.sent);
    // A start made after StopAccepting gets that same text and is never handed to the handler.
    EXPECT_EQ(later.error, "Muralo is shutting down");
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
}

TEST_F(InstanceChannelTest, SilentAndIncompleteConnectionsAreDroppedAfterTheReceiveTimeout) {
    InstanceChannel server("/p/", nullptr, QuickLimits());
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    std::vector<std::string> lines;
    server.SetHandler(Recorder(&lines));
    RawClient silent(server.SocketPath());
    RawClient partial(server.SocketPath());
    // Declares 1000 bytes but sends only five, so the message can never become whole.
    partial.SendLength(1000);
    partial.SendBytes(std::string("/") + '\0' + "mur");
    // With QuickLimits both connections are closed after the 100 ms receive timeout.
    ASSERT_TRUE(SpinUntil([&] { return silent.ClosedByPeer() && partial.ClosedByPeer(); }));
    EXPECT_TRUE(SpinUntil([&] { return server.WaitingConnections() == 0; })) << "nothing of them is kept";
    EXPECT_TRUE(lines.empty());
    // The server still accepts and serves a well-formed sender afterwards.
    EXPECT_TRUE(SendFromAnotherStart("/p/", "muralo").sent);
}

TEST_F(InstanceChannelTest, QueuedHandOverOutlivesTheReceiveTimeout) {
    const auto limits = QuickLimits();
    InstanceChannel server("/p/", nullptr, limits);
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    RawClient first(server.SocketPath());
    RawClient second(server.SocketPath());
    int calls = 0;
    server.SetHandler([&](const std::string&, const std::string&) {
        if (++calls == 1) {
            // Acting on the first takes longer than a connection may take to deliver.
            second.SendMessage(std::string("/") + '\0' + "second");
            QEventLoop loop;
            // Runs the event loop for 300 ms, three receive timeouts. The second's whole message
            // arrives and waits in the queue meanwhile.
            QTimer::singleShot(limits.receiveTimeout * 3, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return std::string();
    });
    first.SendMessage(std::string("/") + '\0' + "first");
    const auto ok = FramedReply("ok");
    ASSERT_TRUE(SpinUntil([&] {
        return first.Available() >= static_cast<int>(ok.size()) && second.Available() >= static_cast<int>(ok.size());
    }));
    EXPECT_EQ(first.ReadAll(), ok);
    EXPECT_EQ(second.ReadAll(), ok) << "a queued hand-over is not cut off by the receive timeout";
}

// Silent connections of the same user, however many, never keep a second start out: the one silent
// longest makes room for each newcomer.
TEST_F(InstanceChannelTest, SilentConnectionsDoNotKeepASenderOut) {
    auto limits = QuickLimits();
    // With a one-minute timeout only the maxReceiving bound, not the timer, can close a silent
    // connection.
    limits.receiveTimeout = std::chrono::minutes(1);
    InstanceChannel server("/p/", nullptr, limits);
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    std::vector<std::string> lines;
    server.SetHandler(Recorder(&lines));
    std::vector<std::unique_ptr<RawClient>> silent;
    // Six silent connections against a maxReceiving of 3.
    for (int i = 0; i < 2 * limits.maxReceiving; ++i)
        silent.push_back(std::make_unique<RawClient>(server.SocketPath()));
    // The oldest connection is the first one closed to make room.
    ASSERT_TRUE(SpinUntil([&] { return silent.front()->ClosedByPeer(); }));
    EXPECT_LE(server.WaitingConnections(), limits.maxReceiving);

    EXPECT_TRUE(SendFromAnotherStart("/p/", "welcome").sent);
    EXPECT_EQ(lines, std::vector<std::string>{"welcome"});
}

// Whole messages wait their turn up to the queue's bound; the one past it is told why.
TEST_F(InstanceChannelTest, AMessagePastTheQueuesBoundIsRefusedWithAReason) {
    auto limits = QuickLimits();
    // At most two whole messages may wait behind the one being acted on.
    limits.maxQueued = 2;
    InstanceChannel server("/p/", nullptr, limits);
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    std::vector<InstanceChannel::Answerer> answers;
    server.SetAsyncHandler([&](const std::string&, const std::string&, const InstanceChannel::Answerer& answer) {
        answers.push_back(answer);
    });
    RawClient first(server.SocketPath());
    first.SendMessage(std::string("/") + '\0' + "first");
    ASSERT_TRUE(SpinUntil([&] { return answers.size() == 1; }));
    // While the first is acted on, two of the next three wait and the third is one too many.
    std::vector<std::unique_ptr<RawClient>> next;
    for (int i = 0; i < 3; ++i) {
        next.push_back(std::make_unique<RawClient>(server.SocketPath()));
        next.back()->SendMessage(std::string("/") + '\0' + "next " + std::to_string(i));
    }
    auto refused = next.end();
    ASSERT_TRUE(SpinUntil([&] {
        // Which of the three is refused is not fixed, so the test looks for the client that
        // already has more than a 4-byte header to read.
        refused = std::find_if(next.begin(), next.end(), [](const auto& client) { return client->Available() > 4; });
        return refused != next.end();
    }));
    EXPECT_NE((*refused)->ReadAll().find("too many command lines are waiting"), std::string::npos);
    // Destroys that client, closing its connection.
    next.erase(refused);
    answers[0]("");
    for (std::size_t i = 0; i < next.size(); ++i) {
        // The waiting messages are handed over one at a time, each only after the previous one was
        // answered.
        ASSERT_TRUE(SpinUntil([&] { return answers.size() == i + 2; }));
        answers[i + 1]("");
    }
    for (const auto& client : next) {
        ASSERT_TRUE(SpinUntil([&] { return client->Available() >= 6; }));
        EXPECT_EQ(client->ReadAll(), std::string("\0\0\0\2ok", 6));
    }
}

struct CrowdCase {
    const char* name;
    bool slowFirst; // acting on the first command line outlasts every sender's patience
    bool busyFirst; // the first is answered later, as a wallpaper change is, while the burst arrives
};

void PrintTo(const CrowdCase& c, std::ostream* os) {
    *os << c.name;
}

class CrowdTest : public InstanceChannelTest, public ::testing::WithParamInterface<CrowdCase> {};

// Many second starts at once, more than the instance reads at once: whatever each one reports is what happened.
TEST_P(CrowdTest, ASenderThatReportsFailureWasNeverActedOnAndOneThatReportsSuccessWas) {
    auto limits = QuickLimits();
    limits.receiveTimeout = std::chrono::seconds(20); // every message here is whole at once
    InstanceChannel server("/p/", nullptr, limits);
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    constexpr int kSenders = 60;
    std::atomic<int> settled{0}; // senders that gave up waiting or have their outcome
    std::multiset<std::string> handled;
    bool slowOne = GetParam().slowFirst;
    bool busyOne = GetParam().busyFirst;
    server.SetAsyncHandler([&](const std::string& line, const std::string&, const InstanceChannel::Answerer& answer) {
        handled.insert(line);
        // std::exchange returns the old flag and clears it, so only the first handled line has its
        // answer put off by 200 ms.
        if (std::exchange(busyOne, false)) {
            QTimer::singleShot(200, &server, [answer] { answer(""); });
            return;
        }
        // Blocks this thread, with no event loop, until all 60 senders have settled or about 20 s
        // have passed.
        if (slowOne) {
            slowOne = false;
            // Without the event loop, as a long wallpaper preparation: every sender gives up meanwhile,
            // the one whose line this is included.
            for (int i = 0; i < 20000 && settled.load() < kSenders; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(settled.load(), kSenders);
        }
        answer("");
    });
    struct Outcome {
        bool sent = false;
        std::string error;
    };
    std::vector<Outcome> outcomes(kSenders);
    std::atomic<int> returned{0};
    std::vector<std::thread> senders;
    // The fourth Send argument is the answer limit, as in SendFromAnotherStart: 300 ms when the
    // first line is slow, 20 s otherwise.
    const auto patience = GetParam().slowFirst ? std::chrono::milliseconds(300) : std::chrono::milliseconds(20000);
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            InstanceChannel client("/p/");
            bool gaveUp = false;
            // The flag keeps each sender from being counted twice: once by GaveUp and once after
            // Send returns.
            client.GaveUp = [&] {
                gaveUp = true;
                ++settled;
            };
            outcomes[i].sent = client.Send("line " + std::to_string(i), "/", &outcomes[i].error, patience,
                                           std::chrono::milliseconds(20000));
            if (!gaveUp)
                ++settled;
            ++returned;
        });
    }
    // The result is kept and checked only after all threads are joined, so no joinable thread is
    // ever destroyed.
    const bool allReturned = SpinUntil([&] { return returned.load() == kSenders; });
    for (std::thread& t : senders)
        t.join();
    ASSERT_TRUE(allReturned);
    // Whatever the instance still holds is dealt with before the outcome is judged.
    ASSERT_TRUE(SpinUntil([&] { return server.WaitingConnections() == 0; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    int sent = 0;
    for (int i = 0; i < kSenders; ++i) {
        // Each line must be handled exactly as often as its sender says: once if it reported
        // success, never if it reported failure.
        const std::size_t times = handled.count("line " + std::to_string(i));
        EXPECT_EQ(times, outcomes[i].sent ? 1u : 0u) << "sender " << i << ": " << outcomes[i].error;
        if (!outcomes[i].sent) {
            EXPECT_FALSE(outcomes[i].error.empty());
        }
        sent += outcomes[i].sent;
    }
    // No line was handled without a sender that reports success for it.
    EXPECT_EQ(handled.size(), static_cast<std::size_t>(sent));
    EXPECT_GE(sent, 1);
    if (GetParam().slowFirst) {
        EXPECT_EQ(sent, 1) << "only the one acted on before the others gave up";
    } else {
        EXPECT_EQ(sent, kSenders)
            << "a quick instance takes a whole burst, far beyond the connections it reads at once";
    }
}

// Three cases: an instance that answers at once, one whose first answer comes 200 ms later, and
// one blocked on the first line.
INSTANTIATE_TEST_SUITE_P(Senders, CrowdTest,
                         ::testing::Values(CrowdCase{"quick", false, false}, CrowdCase{"busy_first", false, true},
                                           CrowdCase{"slow_first", true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(InstanceChannelTest, ATricklingSenderIsCutOffAtTheBoundWithoutHoldingUpOthers) {
    InstanceChannel server("/p/", nullptr, QuickLimits());
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    std::vector<std::string> lines;
    server.SetHandler(Recorder(&lines));
    RawClient trickler(server.SocketPath());
    // Declares 1000 bytes and then sends them slowly.
    trickler.SendLength(1000);
    // Waits until the server has taken the connection, or already closed it.
    ASSERT_TRUE(SpinUntil([&] { return server.WaitingConnections() >= 1 || trickler.ClosedByPeer(); }));
    // Another sender gets through while the trickler is still unfinished.
    EXPECT_TRUE(SendFromAnotherStart("/p/", "meanwhile").sent);
    // A byte at every turn of the loop: the bound is on the whole message, not on the pause between bytes.
    ASSERT_TRUE(SpinUntil([&] {
        trickler.SendBytes("x");
        return trickler.ClosedByPeer();
    }));
    // Once the bound is reached, nothing of the trickler stays held by the server.
    EXPECT_TRUE(SpinUntil([&] { return server.WaitingConnections() == 0; }));
    EXPECT_EQ(lines, std::vector<std::string>{"meanwhile"});
}

// This process's listening local sockets. (Qt binds under a temporary name and then moves the
// socket file into place, so the bound name does not tell which one is the instance's.)
std::set<int> LocalListeners() {
    std::set<int> found;
    // Checks descriptors 0 to 4095. getsockname succeeds only on sockets, and SO_ACCEPTCONN is
    // nonzero only on listening ones.
    constexpr int kDescriptorsLookedAt = 4096;
    for (int fd = 0; fd < kDescriptorsLookedAt; ++fd) {
        sockaddr_un address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sun_family == AF_UNIX &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening)
            found.insert(fd);
    }
    return found;
}

struct ListenerFault {
    const char* name;
    // Breaks the instance's listening; `listener` is its listening descriptor.
    std::function<void(const std::string& socketPath, int listener)> cause;
};

void PrintTo(const ListenerFault& c, std::ostream* os) {
    *os << c.name;
}

class ListenerFaultTest : public InstanceChannelTest, public ::testing::WithParamInterface<ListenerFault> {};

TEST_P(ListenerFaultTest, InstanceListensAgain) {
    InstanceChannel server("/p/", nullptr, QuickLimits());
    // The set before BecomeServer; the difference afterwards must be exactly the one listener it
    // made.
    const auto before = LocalListeners();
    std::string error;
    ASSERT_TRUE(server.BecomeServer(&error)) << error;
    std::vector<int> listeners;
    for (const int fd : LocalListeners()) {
        if (!before.count(fd))
            listeners.push_back(fd);
    }
    ASSERT_EQ(listeners.size(), 1u);
    std::vector<std::string> lines;
    server.SetHandler(Recorder(&lines));
    // Breaks listening after the handler is set. The send below keeps the event loop running, so
    // the instance can notice the break and listen again.
    GetParam().cause(server.SocketPath(), listeners[0]);
    const auto outcome = SendFromAnotherStart("/p/", "still there?");
    EXPECT_TRUE(outcome.sent) << outcome.error;
    EXPECT_EQ(lines, std::vector<std::string>{"still there?"});
}

// Cases: the socket file is unlinked, so the path no longer reaches the listener; or the listener
// itself is shut down.
INSTANTIATE_TEST_SUITE_P(
    Faults, ListenerFaultTest,
    ::testing::Values(
        ListenerFault{"SocketFileDeleted", [](const std::string& path, int) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
        // What a failed accept (no descriptors left) does to the listener: it is closed for good.
        ListenerFault{"ListenerBroken",
                      [](const std::string&, int listener) { ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(InstanceChannelTest, AStarterHoldingTheRemovedLockFileTriesAgain) {
    struct Case {
        const char* name;
        bool nextInstanceStarts; // between the starter's open and its lock
        bool starterGetsTheLock;
    };
    for (const Case c : {Case{"next instance took over", true, false}, Case{"nobody else", false, true}}) {
        auto running = std::make_unique<InstanceChannel>("/p/");
        std::string error;
        ASSERT_TRUE(running->BecomeServer(&error)) << error;
        const auto lockPath = running->LockPath();
        std::unique_ptr<InstanceChannel> next;
        bool raced = false;
        // The third argument runs between the starter's open and its lock. The `raced` flag makes
        // it act only once, even if the lock is attempted again.
        const int fd = AcquireInstanceLock(lockPath, &error, [&] {
            if (raced)
                return;
            raced = true;
            // The running instance ends after the starter opened its lock file.
            running.reset();
            if (c.nextInstanceStarts) {
                next = std::make_unique<InstanceChannel>("/p/");
                std::string nextError;
                EXPECT_TRUE(next->BecomeServer(&nextError)) << nextError;
            }
        });
        EXPECT_TRUE(raced) << c.name;
        // If a next instance took over, the starter gets a negative fd; otherwise it gets the
        // lock. Either way the error stays empty.
        EXPECT_EQ(fd >= 0, c.starterGetsTheLock) << c.name << ": a lock on the removed file makes a second server";
        EXPECT_EQ(error, "") << c.name;
        if (fd >= 0) {
            struct stat held {};
            struct stat named {};
            ASSERT_EQ(::fstat(fd, &held), 0);
            ASSERT_EQ(::stat(lockPath.c_str(), &named), 0) << c.name;
            // Same inode: the descriptor held is the file now at the path, not the one that was
            // removed.
            EXPECT_EQ(held.st_ino, named.st_ino) << c.name;
            ::unlink(lockPath.c_str());
            ::close(fd);
        }
    }
}

TEST(InstanceChannelDirTest, RefusesAForeignRuntimeFolder) {
    // Only root can chown the folder to another uid.
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    // Path() ends in a slash, so XDG_RUNTIME_DIR is set without it.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().substr(0, dir.Path().size() - 1));
    const auto folder = dir.Path() + "muralo";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Hands the channel's folder to some other uid before the channel uses it.
    ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
    InstanceChannel channel("/p/");
    std::string error;
    EXPECT_FALSE(channel.BecomeServer(&error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    // Send checks the folder's owner as well and fails with the same reason.
    EXPECT_FALSE(channel.Send("muralo", "/", &error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

} // namespace
} // namespace muralo::platform

namespace muralo::platform {
namespace {

// cut < 0 gives the whole frame; otherwise only its first `cut` bytes. For example, 3 gives part
// of the header, and 10 gives the header plus six payload bytes.
QByteArray Framed(const std::string& payload, int cut = -1) {
    QByteArray bytes;
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((length >> shift) & 0xff);
    bytes += QByteArray::fromStdString(payload);
    return cut < 0 ? bytes : bytes.left(cut);
}

TEST(ParseInstanceMessageTest, WaitsForTheWholeMessageThenSplitsIt) {
    const std::string payload = std::string("/home/u") + '\0' + "muralo a.jpg";
    // Zero bytes, a partial header and a partial payload all count as Incomplete.
    EXPECT_EQ(ParseInstanceMessage(Framed(payload, 0)).state, InstanceMessage::Incomplete);
    EXPECT_EQ(ParseInstanceMessage(Framed(payload, 3)).state, InstanceMessage::Incomplete);
    EXPECT_EQ(ParseInstanceMessage(Framed(payload, 10)).state, InstanceMessage::Incomplete);
    const auto message = ParseInstanceMessage(Framed(payload));
    ASSERT_EQ(message.state, InstanceMessage::Complete);
    EXPECT_EQ(message.workingDir, "/home/u");
    EXPECT_EQ(message.commandLine, "muralo a.jpg");
}

TEST(ParseInstanceMessageTest, CommandLineEndsAtAZeroByteAndMayBeEmpty) {
    // The command line stops at the second zero byte, and anything after it is dropped.
    auto message = ParseInstanceMessage(Framed(std::string("/") + '\0' + "muralo" + '\0' + "hidden"));
    ASSERT_EQ(message.state, InstanceMessage::Complete);
    EXPECT_EQ(message.commandLine, "muralo");
    // Just a working dir and its separator is a complete message with an empty command line.
    message = ParseInstanceMessage(Framed(std::string("/") + '\0'));
    ASSERT_EQ(message.state, InstanceMessage::Complete);
    EXPECT_EQ(message.commandLine, "");
}

TEST(ParseInstanceMessageTest, OversizedDeclarationIsRefusedBeforeItsBytesArrive) {
    QByteArray header("\x00\x10\x00\x01", 4); // 1 MiB + 1
    // Only the header has arrived, yet the oversized length is refused at once, and the refusal
    // text names the declared size.
    const auto message = ParseInstanceMessage(header);
    EXPECT_EQ(message.state, InstanceMessage::Refused);
    EXPECT_NE(message.refusal.find("1048577"), std::string::npos) << message.refusal;
}

} // namespace
} // namespace muralo::platform
