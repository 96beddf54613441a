// Connecting: addresses and names, refusal, the asynchronous outcome
// (OnConnect), and a second attempt on the same socket object.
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
    void SetUp() override {
        nettest::EnsureApplication();
        ASSERT_TRUE(listener.Start());
        // A port that is bound but not listening: connections to it are refused.
        ASSERT_TRUE(refusing.Create(0, SOCK_STREAM, 63, "127.0.0.1"));
        refusedPort = nettest::LocalPort(refusing);
        ASSERT_NE(refusedPort, 0u);
    }
    AcceptingListener listener;
    CAsyncSocket refusing;
    UINT refusedPort = 0;
};

TEST_F(ConnectTest, BlockingConnectReachesListenerByAddressOrName) {
    for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        EXPECT_TRUE(client.Connect(host, listener.port())) << host << " error " << CAsyncSocket::GetLastError();
        // A blocking connect takes its outcome itself: no OnConnect.
        nettest::RunEventsFor(50);
        EXPECT_EQ(client.Count("connect"), 0) << host;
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
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_DATA) << error;

    for (const char* bad : {"", "999.1.1.1", "1.2.3.4.5"}) {
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        EXPECT_FALSE(client.Connect(bad, listener.port())) << bad;
    }
    CSocket none;  // never created
    EXPECT_FALSE(none.Connect("127.0.0.1", listener.port()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENOTSOCK);
}

TEST_F(ConnectTest, AsynchronousConnectReportsOutcomeWithOnConnect) {
    // CAsyncSocket's own Connect, as a non-blocking socket uses it.
    struct Async : RecordingSocket {
        BOOL Start(const char* host, UINT port) { return CAsyncSocket::Connect(host, port); }
    };
    Async good;
    ASSERT_TRUE(good.Create());
    EXPECT_FALSE(good.Start("127.0.0.1", listener.port()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(WaitFor([&] { return good.Count("send") == 1; }));
    ASSERT_GE(good.events.size(), 2u);
    EXPECT_EQ(good.events[0], "connect:0");
    EXPECT_EQ(good.events[1], "send");

    Async refused;
    ASSERT_TRUE(refused.Create());
    const BOOL started = refused.Start("127.0.0.1", refusedPort);
    EXPECT_FALSE(started);
    if (CAsyncSocket::GetLastError() == WSAEWOULDBLOCK) {
        ASSERT_TRUE(WaitFor([&] { return refused.Count("connect") == 1; }));
        EXPECT_EQ(refused.connectError, WSAECONNREFUSED);
    } else {
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNREFUSED);
    }
    nettest::RunEventsFor(100);
    EXPECT_EQ(refused.Count("send"), 0);
    EXPECT_EQ(refused.Count("close"), 0);
    EXPECT_LE(refused.Count("connect"), 1);
}

TEST_F(ConnectTest, SecondAttemptAfterRefusalKeepsHandleAndOptions) {
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    const SOCKET handle = client.m_hSocket;
    ASSERT_TRUE(client.EnableKeepAlive(30, 5, 4));
    EXPECT_FALSE(client.Connect("127.0.0.1", refusedPort));
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.port())) << CAsyncSocket::GetLastError();
    EXPECT_EQ(client.m_hSocket, handle);
    EXPECT_EQ(CAsyncSocket::FromHandle(handle), &client);

    int value = 0;
    int length = sizeof value;
    ASSERT_TRUE(client.GetSockOpt(SO_KEEPALIVE, &value, &length, SOL_SOCKET));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(client.GetSockOpt(TCP_KEEPIDLE, &value, &length, IPPROTO_TCP));
    EXPECT_EQ(value, 30);
    ASSERT_TRUE(client.GetSockOpt(TCP_KEEPCNT, &value, &length, IPPROTO_TCP));
    EXPECT_EQ(value, 4);

    EXPECT_FALSE(client.EnableKeepAlive(0, 5, 4));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
    // Connecting a connected socket fails.
    EXPECT_FALSE(client.Connect("127.0.0.1", listener.port()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEISCONN);
}

}  // namespace
