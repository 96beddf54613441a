// Connecting: addresses and names, refusal, and a second attempt on the same
// socket object.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/net/net_test_support.h"

using nettest::AcceptingListener;
using nettest::RecordingSocket;
using nettest::WaitFor;

namespace {

class ConnectTest : public ::testing::Test {
protected:
    // The listener is started first, and both sockets are fixture members, so the two ports stay
    // taken until the test ends.
    void SetUp() override {
        nettest::EnsureApplication();
        ASSERT_TRUE(listener.Start());
        // A port that is bound but not listening: connections to it are refused.
        ASSERT_TRUE(refusing.Create(0, SOCK_STREAM, 63, "127.0.0.1"));
        // Create was asked for port 0, so the number the system picked has to be read back.
        refusedPort = nettest::LocalPort(refusing);
        ASSERT_NE(refusedPort, 0u);
    }
    AcceptingListener listener;
    CAsyncSocket refusing;
    UINT refusedPort = 0;
};

TEST_F(ConnectTest, BlockingConnectReachesListenerByAddressOrName) {
    // The literal addresses skip name lookup and "localhost" goes through it; "::1" also needs the
    // listener to take IPv6.
    for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        EXPECT_TRUE(client.Connect(host, listener.port())) << host << " error " << CAsyncSocket::GetLastError();
    }
    EXPECT_TRUE(WaitFor([&] { return listener.accepted.size() == 3; }));
}

TEST_F(ConnectTest, BlockingConnectFailuresCarryTheReason) {
    RecordingSocket refused;
    ASSERT_TRUE(refused.Create());
    EXPECT_FALSE(refused.Connect("127.0.0.1", refusedPort));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNREFUSED);

    RecordingSocket unknown;
    ASSERT_TRUE(unknown.Create());
    EXPECT_FALSE(unknown.Connect("no-such-host.invalid", listener.port()));
    const int error = CAsyncSocket::GetLastError();
    // Which code comes back depends on the resolver: a machine without a reachable name server may
    // report a temporary failure instead of an unknown name.
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_DATA) << error;

    // An empty host, an octet above 255 and a fifth part must all fail; the error code is left
    // open.
    for (const char* bad : {"", "999.1.1.1", "1.2.3.4.5"}) {
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        EXPECT_FALSE(client.Connect(bad, listener.port())) << bad;
    }
    CSocket none;  // never created
    EXPECT_FALSE(none.Connect("127.0.0.1", listener.port()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENOTSOCK);
}

TEST_F(ConnectTest, SecondAttemptAfterRefusalKeepsHandleAndOptions) {
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    const SOCKET handle = client.m_hSocket;
    // The first argument is read back below as TCP_KEEPIDLE (30) and the third as TCP_KEEPCNT (4).
    ASSERT_TRUE(client.EnableKeepAlive(30, 5, 4));
    EXPECT_FALSE(client.Connect("127.0.0.1", refusedPort));
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.port())) << CAsyncSocket::GetLastError();
    EXPECT_EQ(client.m_hSocket, handle);

    // An equal handle number alone would not show that the descriptor survived: a new one could
    // carry the same number, but it would have lost these options.
    EXPECT_EQ(nettest::IntOption(client, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(nettest::IntOption(client, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(nettest::IntOption(client, IPPROTO_TCP, TCP_KEEPCNT), 4);

    EXPECT_FALSE(client.EnableKeepAlive(0, 5, 4));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
    // Connecting a connected socket fails.
    EXPECT_FALSE(client.Connect("127.0.0.1", listener.port()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEISCONN);
    // The handle still belongs to the object: the free functions reach it.
    EXPECT_EQ(shutdown(handle, SD_BOTH), 0);
    // Exactly one accepted socket shows that neither failed attempt reached the listener. The size
    // is tested first because it guards the index.
    EXPECT_TRUE(WaitFor([&] { return listener.accepted.size() == 1 && listener.accepted[0]->Count("close") == 1; }));
}

}  // namespace
