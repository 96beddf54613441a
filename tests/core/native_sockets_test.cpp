// Sockets on the platform's own loop, in a program without Qt: a listener
// accepts, a blocking Connect and Send run the loop while they wait, data
// arrives in order through receive notifications, and a close is seen.
#include <memory>
#include <string>
#include <vector>

#include "tests/core/native_loop_fixture.h"
// After the system's socket headers (see sockets.h).
#include "platform/net/sockets.h"

namespace {

using looptest::NativeLoopTest;
using looptest::RunUntil;

class Peer : public CAsyncSocket {
public:
    std::string received;
    bool closed = false;
    void OnReceive(int) override {
        char buffer[4096];
        const int n = Receive(buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
    }
    void OnClose(int) override { closed = true; }
};

class Listener : public CAsyncSocket {
public:
    std::vector<std::unique_ptr<Peer>> accepted;
    void OnAccept(int) override {
        auto peer = std::make_unique<Peer>();
        if (Accept(*peer)) accepted.push_back(std::move(peer));
    }
};

// The port of a socket on either family (a listener made with no address is IPv6 and IPv4).
UINT PortOf(CAsyncSocket& socket) {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    getsockname(static_cast<int>(socket.m_hSocket), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin6_port);  // at the same place as sin_port
}

TEST_F(NativeLoopTest, SocketsConnectCarryDataAndCloseWithoutQt) {
    Listener listener;
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Listen());

    CSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", PortOf(listener)));
    ASSERT_TRUE(RunUntil([&] { return listener.accepted.size() == 1; }));
    Peer& server = *listener.accepted.front();

    // More than the socket buffers hold: the blocking Send waits for room
    // while the loop delivers the server's receive notifications.
    std::string sent;
    for (int i = 0; sent.size() < 8u * 1024 * 1024; ++i) sent += std::to_string(i) + ',';
    ASSERT_EQ(client.Send(sent.data(), static_cast<int>(sent.size())), static_cast<int>(sent.size()));
    ASSERT_TRUE(RunUntil([&] { return server.received.size() == sent.size(); }));
    EXPECT_TRUE(server.received == sent);

    client.Close();
    EXPECT_TRUE(RunUntil([&] { return server.closed; }));
}

}  // namespace
