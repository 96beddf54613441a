// Listening sockets: accepting with OnAccept, dual stack, binding rules, the
// free functions on the handle, and the start-up check.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/net/net_test_support.h"

using nettest::AcceptingListener;
using nettest::RecordingSocket;
using nettest::WaitFor;

namespace {

class ListenTest : public ::testing::Test {
protected:
    // Notifications are delivered by Qt's event loop, so the application must exist before a
    // socket is created.
    void SetUp() override { nettest::EnsureApplication(); }
};

// A listener of another program: plain IPv4 socket on 127.0.0.1.
int ForeignListener(uint16_t& port) {
    // A plain descriptor with no CAsyncSocket behind it, so the socket classes know nothing about
    // it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 5) != 0) {
        ::close(fd);
        // On failure `port` keeps the caller's value; the caller checks for -1 before using it.
        return -1;
    }
    // sin_port was left zero, so bind picked a free port, and getsockname tells which.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

TEST_F(ListenTest, AcceptsConnectionsNotifiedByOnAccept) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.Start());
    const UINT port = listener.port();
    ASSERT_NE(port, 0u);

    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << CAsyncSocket::GetLastError();
    ASSERT_TRUE(WaitFor([&] { return listener.accepted.size() == 1; }));

    // The accepted socket works both ways and reports data with OnReceive.
    RecordingSocket& server = *listener.accepted[0];
    ASSERT_EQ(client.Send("COM1:115200,8,N,1", 17), 17);
    // TCP may deliver the 17 bytes in several pieces, so the wait is on the total size and not on
    // one notification.
    ASSERT_TRUE(WaitFor([&] { return server.received.size() == 17; }));
    EXPECT_EQ(server.received, "COM1:115200,8,N,1");
    // A zero byte would cut the data short if it were handled as a C string, and 0xff would show a
    // mix-up with a signed -1.
    ASSERT_EQ(server.Send("\x00\xff", 2), 2);
    // Starts as ones so that a byte Receive never wrote cannot pass for the expected zero.
    char reply[2] = {1, 1};
    ASSERT_EQ(client.CSocket::Receive(reply, 2), 2);
    EXPECT_EQ(reply[0], '\0');
    EXPECT_EQ(static_cast<unsigned char>(reply[1]), 0xffu);

    // Matching ports prove that the accepted socket is the other end of this very client.
    EXPECT_EQ(nettest::PeerPort(server), nettest::LocalPort(client));
}

TEST_F(ListenTest, DualStackListenerTakesIpv4AndIpv6Clients) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.Start());
    // The last entry is the bracketed form used in URLs, which must reach the same address as the
    // bare one.
    const char* hosts[] = {"127.0.0.1", "::1", "[::1]"};
    std::vector<std::unique_ptr<RecordingSocket>> clients;
    for (const char* host : hosts) {
        clients.push_back(std::make_unique<RecordingSocket>());
        ASSERT_TRUE(clients.back()->Create());
        EXPECT_TRUE(clients.back()->Connect(host, listener.port()))
            << host << " error " << CAsyncSocket::GetLastError();
    }
    ASSERT_TRUE(WaitFor([&] { return listener.accepted.size() == 3; }));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        // Pairing by index works because each Connect finished before the next began, so the
        // connections were queued in the order of `clients`.
        EXPECT_EQ(nettest::PeerPort(*listener.accepted[i]), nettest::LocalPort(*clients[i])) << hosts[i];
    }
}

TEST_F(ListenTest, SamePortCanListenAgainRightAfterClose) {
    AcceptingListener first;
    ASSERT_TRUE(first.Start());
    // Kept now, because the port can no longer be read from `first` once it is closed.
    const UINT port = first.port();
    // A live connection on the port, as when the service stops with clients connected.
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitFor([&] { return first.accepted.size() == 1; }));
    EXPECT_EQ(shutdown(first.m_hSocket, SD_BOTH), 0);
    first.Close();

    AcceptingListener second;
    // The accepted connection still occupies the port here. Without address reuse on the listening
    // sockets, this bind would fail with WSAEADDRINUSE.
    ASSERT_TRUE(second.Start(port)) << CAsyncSocket::GetLastError();
    RecordingSocket another;
    ASSERT_TRUE(another.Create());
    ASSERT_TRUE(another.Connect("127.0.0.1", port));
    ASSERT_TRUE(WaitFor([&] { return second.accepted.size() == 1; }));

    // The connection made before the restart still works.
    ASSERT_EQ(client.Send("x", 1), 1);
    // Closing the listener leaves its accepted sockets alone; `first` still owns them and deletes
    // them in its destructor.
    ASSERT_TRUE(WaitFor([&] { return first.accepted[0]->received == "x"; }));
}

TEST_F(ListenTest, PortInUseFails) {
    uint16_t port = 0;
    const int foreign = ForeignListener(port);
    ASSERT_GE(foreign, 0);
    CAsyncSocket ours;
    EXPECT_FALSE(ours.Create(port));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEADDRINUSE);
    // A failed bind must not leave a half-made socket in the object.
    EXPECT_EQ(ours.m_hSocket, INVALID_SOCKET);
    ::close(foreign);

    AcceptingListener mine;
    ASSERT_TRUE(mine.Start());
    CAsyncSocket second;
    // Create may succeed or fail here, so the result is kept and each outcome is checked in its
    // own branch.
    const bool created = second.Create(mine.port());
    // Bound side by side is allowed only while not listening; listening must fail.
    if (created) {
        EXPECT_EQ(listen(second.m_hSocket, 10), SOCKET_ERROR);
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEADDRINUSE);
    } else {
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEADDRINUSE);
    }
}

TEST_F(ListenTest, PortsAboveTheRangeFailInsteadOfWrapping) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.Start());
    // Cut to 16 bits, 65536 becomes 0 (any port) and 65536 + 40000 becomes 40000, the listener's
    // own port. A wrapped value would therefore bind or connect successfully instead of failing.
    for (UINT port : {65536u, 65536u + listener.port(), 0xFFFFFFFFu}) {
        CAsyncSocket bound;
        EXPECT_FALSE(bound.Create(port)) << port;
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
        RecordingSocket client;
        ASSERT_TRUE(client.Create());
        EXPECT_FALSE(client.Connect("127.0.0.1", port)) << port;
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
    }
    nettest::RunEventsFor(100);
    // A connect with the wrapped second value would have shown up here as an accepted connection.
    EXPECT_TRUE(listener.accepted.empty());
}

TEST_F(ListenTest, FreeListenOnTheHandleDeliversOnAccept) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, 63));
    // Start is bypassed, so the free function itself has to get accept notifications going for the
    // object behind the handle.
    ASSERT_EQ(listen(listener.m_hSocket, 10), 0);
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.port()));
    ASSERT_TRUE(WaitFor([&] { return listener.accepted.size() == 1; }));
    EXPECT_EQ(listener.acceptNotifications, 1);
    // The accepted socket took the listener's mask: its OnSend came.
    ASSERT_TRUE(WaitFor([&] { return listener.accepted[0]->Count("send") == 1; }));
}

TEST_F(ListenTest, FreeShutdownEndsTheConnectionForThePeer) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.Start());
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.port()));
    ASSERT_TRUE(WaitFor([&] { return listener.accepted.size() == 1; }));

    ASSERT_EQ(shutdown(client.m_hSocket, SD_BOTH), 0);
    RecordingSocket& server = *listener.accepted[0];
    ASSERT_TRUE(WaitFor([&] { return server.Count("close") == 1; }));
    // closeError begins at -1, so 0 means OnClose ran and reported an orderly end.
    EXPECT_EQ(server.closeError, 0);
    // No notification follows on the client after its own shutdown.
    nettest::RunEventsFor(200);
    EXPECT_EQ(client.Count("close"), 0);
    EXPECT_EQ(client.Count("receive"), 0);

    // A handle with no socket object behind it fails with an error code,
    // also the descriptor of a socket made without one.
    const int bare = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(bare, 0);
    for (const SOCKET handle : {INVALID_SOCKET, static_cast<SOCKET>(bare)}) {
        EXPECT_EQ(shutdown(handle, SD_BOTH), SOCKET_ERROR);
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENOTSOCK);
        EXPECT_EQ(listen(handle, 10), SOCKET_ERROR);
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENOTSOCK);
    }
    ::close(bare);
    // Only both directions are shut down.
    EXPECT_EQ(shutdown(client.m_hSocket, 7), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
}

TEST_F(ListenTest, AcceptWithoutDescriptorsPausesInsteadOfSpinning) {
    AcceptingListener listener;
    ASSERT_TRUE(listener.Start());
    RecordingSocket client;
    // Created before the limit is reached, since it needs a descriptor of its own.
    ASSERT_TRUE(client.Create());

    // Use up every descriptor the process may have.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // With 20 descriptors open the soft limit becomes 84, which keeps the filling loop short. The
    // hard limit is unchanged, so the old soft limit can be restored without privileges.
    const rlimit tight{static_cast<rlim_t>(nettest::OpenDescriptorCount() + 64), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    // Opens until the first failure, leaving no descriptor for accept.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);

    // The connection waits in the backlog; accepting it fails for lack of descriptors.
    const BOOL connected = client.Connect("127.0.0.1", listener.port());
    nettest::RunEventsFor(1000);
    // Results are only stored at this point. An assertion that returned early would leave the
    // process without descriptors for the tests that follow.
    const int notifications = listener.acceptNotifications;
    const size_t acceptedWhileFull = listener.accepted.size();

    for (int fd : fillers) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    EXPECT_EQ(acceptedWhileFull, 0u);
    EXPECT_GE(notifications, 1);
    // A pending connection keeps the listener readable, so without a pause every pass of the event
    // loop would notify again. Ten in 1000 ms means about 100 ms or more between tries.
    EXPECT_LE(notifications, 10) << "OnAccept repeated without pause";
    // Once descriptors are free again the waiting connection is taken.
    EXPECT_TRUE(WaitFor([&] { return listener.accepted.size() == 1; }));
}

TEST_F(ListenTest, SocketInitFailsOnlyWhenNoDescriptorIsLeft) {
    EXPECT_TRUE(AfxSocketInit());
    // The limit is changed in a child process so that the test process keeps its descriptors.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A limit of zero stops new descriptors from being opened; those already open stay usable.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NOFILE, &none);
        // The status is inverted: 0 means AfxSocketInit failed, as wanted. _exit skips exit
        // handlers and stream flushing, which belong to the parent's copy of the test run.
        _exit(AfxSocketInit() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "AfxSocketInit succeeded without descriptors";
}

}  // namespace
