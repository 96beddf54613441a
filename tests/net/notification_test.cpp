// Notifications: when OnReceive and OnClose come and how often, the mask, and
// sockets closed or deleted inside their own notifications.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/net/net_test_support.h"

using nettest::AcceptingListener;
using nettest::RecordingSocket;
using nettest::WaitFor;

namespace {

class NotificationTest : public nettest::LoopbackListenerTest {};

TEST_F(NotificationTest, PeerCloseComesOnceAfterTheUnreadData) {
    RecordingSocket client;
    client.readSize = 1;  // one byte per notification: OnReceive must come again
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    ASSERT_EQ(server.Send("abc", 3), 3);
    server.Close();

    ASSERT_TRUE(WaitFor([&] { return client.Count("close") == 1; }));
    nettest::RunEventsFor(200);
    EXPECT_EQ(client.received, "abc");
    std::vector<std::string> seen;  // OnSend may come or not before the peer's data: leave it out
    for (const auto& e : client.events)
        if (e != "send") seen.push_back(e);
    const std::vector<std::string> expected{"receive", "receive", "receive", "close:0"};
    EXPECT_EQ(seen, expected);
}

TEST_F(NotificationTest, ResetComesAsCloseWithTheError) {
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    const linger abort{1, 0};
    ASSERT_TRUE(nettest::SetOption(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
    server.Close();
    ASSERT_TRUE(WaitFor([&] { return client.Count("close") == 1; }));
    EXPECT_EQ(client.closeError, WSAECONNRESET);
    nettest::RunEventsFor(100);
    EXPECT_EQ(client.Count("close"), 1);
}

TEST_F(NotificationTest, OnReceiveWaitsUntilTheHandlerReads) {
    RecordingSocket client;
    client.readOnReceive = false;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    ASSERT_EQ(server.Send("hello", 5), 5);
    ASSERT_TRUE(WaitFor([&] { return client.Count("receive") == 1; }));
    nettest::RunEventsFor(200);
    EXPECT_EQ(client.Count("receive"), 1) << "repeated without a Receive";

    char part[2];
    ASSERT_EQ(client.CAsyncSocket::Receive(part, 2), 2);
    ASSERT_TRUE(WaitFor([&] { return client.Count("receive") == 2; })) << "data left unread must be notified again";
}

// A handler that runs the event loop before it reads (a box, a blocking call
// of another socket) gets no second OnReceive from inside itself, and the
// connection keeps being notified once it has read.
TEST_F(NotificationTest, HandlerRunningTheLoopBeforeReadingIsNotEnteredAgain) {
    struct LoopingReader : RecordingSocket {
        int depth = 0;
        int maxDepth = 0;
        void OnReceive(int e) override {
            maxDepth = std::max(maxDepth, ++depth);
            nettest::RunEventsFor(100);  // the unread data stays readable all along
            RecordingSocket::OnReceive(e);
            --depth;
        }
    } client;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    ASSERT_EQ(server.Send("one", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return client.received == "one"; }));
    ASSERT_EQ(server.Send("two", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return client.received == "onetwo"; }));
    EXPECT_EQ(client.maxDepth, 1);
    EXPECT_EQ(client.Count("receive"), 2);
}

TEST_F(NotificationTest, OnlyEventsInTheMaskAreDelivered) {
    RecordingSocket client;
    ASSERT_TRUE(client.Create(0, SOCK_STREAM, FD_READ));
    RecordingSocket& server = Connect(client);
    ASSERT_EQ(server.Send("data", 4), 4);
    server.Close();
    ASSERT_TRUE(WaitFor([&] { return client.received == "data"; }));
    nettest::RunEventsFor(200);
    EXPECT_EQ(client.Count("send"), 0);
    EXPECT_EQ(client.Count("close"), 0);

    // Changing the mask later takes effect.
    RecordingSocket quiet;
    ASSERT_TRUE(quiet.Create(0, SOCK_STREAM, 0));
    RecordingSocket& peer = Connect(quiet);
    ASSERT_EQ(peer.Send("x", 1), 1);
    nettest::RunEventsFor(100);
    EXPECT_TRUE(quiet.events.empty());
    ASSERT_TRUE(quiet.AsyncSelect(FD_READ | FD_CLOSE));
    ASSERT_TRUE(WaitFor([&] { return quiet.received == "x"; }));
}

// A socket that runs a given action in its notifications.
class ScriptedSocket : public CSocket {
public:
    std::function<void(ScriptedSocket*)> onReceive, onClose;
    void OnReceive(int) override {
        if (onReceive) onReceive(this);
    }
    void OnClose(int) override {
        if (onClose) onClose(this);
    }
};

TEST_F(NotificationTest, SocketMayBeDeletedInsideItsOwnNotification) {
    const int before = nettest::OpenDescriptorCount();
    int deletedInReceive = 0, deletedInClose = 0;
    {
        auto* reader = new ScriptedSocket;
        reader->onReceive = [&](ScriptedSocket* self) {
            char buffer[16];
            self->Receive(buffer, sizeof buffer);
            ++deletedInReceive;
            delete self;
        };
        ASSERT_TRUE(reader->Create());
        RecordingSocket& server = Connect(*reader);
        ASSERT_EQ(server.Send("bye", 3), 3);
        server.Close();  // the close is still unread when the reader goes
        ASSERT_TRUE(WaitFor([&] { return deletedInReceive == 1; }));
    }
    {
        // The owner removes and deletes the socket from its close notification.
        std::unique_ptr<ScriptedSocket> owned(new ScriptedSocket);
        owned->onClose = [&](ScriptedSocket*) {
            ++deletedInClose;
            owned.reset();
        };
        ASSERT_TRUE(owned->Create());
        RecordingSocket& server = Connect(*owned);
        server.Close();
        ASSERT_TRUE(WaitFor([&] { return deletedInClose == 1; }));
    }
    nettest::RunEventsFor(100);
    EXPECT_EQ(deletedInReceive, 1);
    EXPECT_EQ(deletedInClose, 1);
    for (auto* s : listener.accepted) s->Close();
    EXPECT_EQ(nettest::OpenDescriptorCount(), before);
}

TEST_F(NotificationTest, ListenerMayBeDeletedInsideOnAccept) {
    struct OneShotListener : CSocket {
        std::unique_ptr<CSocket>* taken = nullptr;
        void OnAccept(int) override {
            auto socket = std::make_unique<CSocket>();
            if (Accept(*socket)) *taken = std::move(socket);
            delete this;
        }
    };
    std::unique_ptr<CSocket> accepted;
    auto* one = new OneShotListener;
    one->taken = &accepted;
    ASSERT_TRUE(one->Create());
    ASSERT_TRUE(one->Listen());
    const UINT port = nettest::LocalPort(*one);
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitFor([&] { return accepted != nullptr; }));
    // The accepted connection outlives its listener.
    ASSERT_EQ(client.Send("k", 1), 1);
    char c = 0;
    EXPECT_EQ(accepted->Receive(&c, 1), 1);
    EXPECT_EQ(c, 'k');
}

}  // namespace
