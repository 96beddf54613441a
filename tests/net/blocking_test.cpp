// CSocket's blocking calls: events keep flowing while they wait, sends are
// whole, no re-entrant notification of the waiting socket, and the socket may
// be closed, deleted or cancelled while a call waits.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <QTimer>
#include <csignal>
#include <functional>

#include "tests/net/net_test_support.h"

using nettest::AcceptingListener;
using nettest::RecordingSocket;
using nettest::WaitFor;

namespace {

class BlockingTest : public nettest::LoopbackListenerTest {};

TEST_F(BlockingTest, ReceiveWaitsWhileTimersKeepFiring) {
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 5) server.Send("late", 4);
    });
    timer.start(10);
    char buffer[16] = {};
    const int n = client.CSocket::Receive(buffer, sizeof buffer);
    timer.stop();
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buffer, 4), "late");
    EXPECT_GE(ticks, 5);
}

TEST_F(BlockingTest, ReceiveReportsPeerCloseAndReset) {
    RecordingSocket orderly;
    ASSERT_TRUE(orderly.Create());
    RecordingSocket& first = Connect(orderly);
    QTimer::singleShot(20, [&] { first.Close(); });
    char buffer[8];
    EXPECT_EQ(orderly.CSocket::Receive(buffer, sizeof buffer), 0);

    RecordingSocket reset;
    ASSERT_TRUE(reset.Create());
    RecordingSocket& second = Connect(reset);
    const linger abort{1, 0};
    ASSERT_TRUE(nettest::SetOption(second, SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
    QTimer::singleShot(20, [&] { second.Close(); });
    EXPECT_EQ(reset.CSocket::Receive(buffer, sizeof buffer), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNRESET);
}

TEST_F(BlockingTest, LargeSendToSlowReaderArrivesWhole) {
    RecordingSocket writer;
    ASSERT_TRUE(writer.Create());
    RecordingSocket& reader = Connect(writer);
    reader.readSize = 4096;   // a little per notification, on this same thread
    const int small = 65536;  // far below the payload; tinier buffers crawl on some TCP stacks
    nettest::SetOption(writer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    nettest::SetOption(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    std::string payload(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const int sent = writer.Send(payload.data(), static_cast<int>(payload.size()));
    ASSERT_EQ(sent, static_cast<int>(payload.size())) << CAsyncSocket::GetLastError();
    // The reader shares this thread: most of the data can only have been read
    // by its notifications while Send was waiting for room.
    EXPECT_GT(reader.received.size(), payload.size() / 2);
    ASSERT_TRUE(WaitFor([&] { return reader.received.size() >= payload.size(); }, 60000));
    EXPECT_TRUE(reader.received == payload);
}

TEST_F(BlockingTest, SendToAVanishedPeerFailsWithoutSignal) {
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    const linger abort{1, 0};
    nettest::SetOption(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    server.Close();
    ASSERT_TRUE(WaitFor([&] { return client.Count("close") == 1; }));
    // SIGPIPE at its default would end the test process here.
    int result = 0;
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) result = client.Send("data", 4);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNRESET);
}

// A socket whose OnReceive reads in two blocking steps, as the message read
// does when a chunk is full.
class TwoStepReader : public CSocket {
public:
    int depth = 0, maxDepth = 0, notifications = 0, closes = 0;
    int secondStep = -2;
    std::string text;
    std::function<void()> betweenSteps;
    void OnReceive(int) override {
        ++notifications;
        maxDepth = std::max(maxDepth, ++depth);
        char buffer[64];
        int n = Receive(buffer, 3);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        if (betweenSteps) betweenSteps();
        n = Receive(buffer, sizeof buffer);  // waits for more
        secondStep = n;
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        --depth;
    }
    void OnClose(int) override { ++closes; }
};

TEST_F(BlockingTest, NoReentrantNotificationWhileWaitingInsideOwnNotification) {
    TwoStepReader reader;
    ASSERT_TRUE(reader.Create());
    RecordingSocket& server = Connect(reader);
    // While the reader waits for its second step, the other socket keeps
    // receiving notifications and the timer sends the rest.
    RecordingSocket other;
    ASSERT_TRUE(other.Create());
    RecordingSocket& otherServer = Connect(other);
    reader.betweenSteps = [&] {
        otherServer.Send("ping", 4);
        QTimer::singleShot(100, [&] { server.Send("def", 3); });
    };
    ASSERT_EQ(server.Send("abc", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return reader.text == "abcdef"; }));
    EXPECT_EQ(other.received, "ping");
    EXPECT_EQ(reader.maxDepth, 1);
    EXPECT_EQ(reader.notifications, 1);
}

TEST_F(BlockingTest, PeerCloseWhileWaitingInsideOnReceiveThenOnCloseOnce) {
    TwoStepReader reader;
    ASSERT_TRUE(reader.Create());
    RecordingSocket& server = Connect(reader);
    reader.betweenSteps = [&] { QTimer::singleShot(50, [&] { server.Close(); }); };
    ASSERT_EQ(server.Send("abc", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return reader.closes == 1; }));
    EXPECT_EQ(reader.secondStep, 0);  // the waiting read saw the close
    nettest::RunEventsFor(200);
    EXPECT_EQ(reader.closes, 1);
    EXPECT_EQ(reader.notifications, 1);
    EXPECT_EQ(reader.text, "abc");
}

TEST_F(BlockingTest, WaitingCallEndsWhenSocketIsClosedDeletedOrCancelled) {
    char buffer[8];
    {
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        Connect(client);
        QTimer::singleShot(20, [&] { client.CancelBlockingCall(); });
        EXPECT_EQ(client.CSocket::Receive(buffer, sizeof buffer), SOCKET_ERROR);
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINTR);
        EXPECT_FALSE(client.IsBlocking());
    }
    {
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        Connect(client);
        QTimer::singleShot(20, [&] { client.Close(); });
        EXPECT_EQ(client.CSocket::Receive(buffer, sizeof buffer), SOCKET_ERROR);
        EXPECT_EQ(client.m_hSocket, INVALID_SOCKET);
    }
    {
        auto* client = new RecordingSocket;
        ASSERT_TRUE(client->Create());
        Connect(*client);
        QTimer::singleShot(20, [&] { delete client; });
        // The object is gone when the call returns; it must not be touched.
        EXPECT_EQ(client->CSocket::Receive(buffer, sizeof buffer), SOCKET_ERROR);
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENOTSOCK);
    }
}

}  // namespace
