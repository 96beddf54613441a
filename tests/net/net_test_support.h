// Shared pieces of the socket tests: the Qt application the notifications
// need, waiting on conditions while events run, and sockets that record what
// they were told.
#pragma once

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/event_pump.h"
#include "platform/net/sockets.h"

namespace nettest {

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "net_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs events until `done` holds, for at most `timeoutMs`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    return platform::ProcessEventsUntil(done, timeoutMs);
}

// Runs events for about `ms`: lets notifications that should NOT come show up.
inline void RunEventsFor(int ms) {
    platform::ProcessEventsUntil([] { return false; }, ms);
}

int OpenDescriptorCount();

// The port a socket is bound to, and the port of its peer (0 when unknown).
UINT LocalPort(CAsyncSocket& socket);
UINT PeerPort(CAsyncSocket& socket);

// Socket options on the socket's descriptor, for tests that shape a connection.
bool SetOption(CAsyncSocket& socket, int level, int name, const void* value, socklen_t length);
// An integer option's value, or -1 when it cannot be read.
int IntOption(CAsyncSocket& socket, int level, int name);

// Everything a socket was told, in order.
class RecordingSocket : public CSocket {
public:
    std::vector<std::string> events;
    int closeError = -1;
    std::string received;  // what OnReceive read, when readOnReceive
    bool readOnReceive = true;
    int readSize = 4096;

    void OnAccept(int e) override { events.push_back("accept:" + std::to_string(e)); }
    void OnSend(int) override { events.push_back("send"); }
    void OnReceive(int) override {
        events.push_back("receive");
        if (!readOnReceive) return;
        std::vector<char> buffer(static_cast<size_t>(readSize));
        const int n = CAsyncSocket::Receive(buffer.data(), readSize);
        if (n > 0) received.append(buffer.data(), static_cast<size_t>(n));
    }
    void OnClose(int e) override {
        closeError = e;
        events.push_back("close:" + std::to_string(e));
    }
    int Count(const std::string& event) const;
};

// A listening socket that takes every connection into a new RecordingSocket.
class AcceptingListener : public CSocket {
public:
    ~AcceptingListener() override;
    std::vector<RecordingSocket*> accepted;
    int acceptNotifications = 0;
    void OnAccept(int) override;
    // Creates and listens on `port` (0: any); false on failure.
    bool Start(UINT port = 0);
    UINT port() { return LocalPort(*this); }
};

// A listener on loopback, started for each test, and a way to connect a
// client socket to it and get the accepted end.
class LoopbackListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(listener.Start());
    }
    // Connects `client` (already created) and returns the accepted end.
    RecordingSocket& Connect(CSocket& client) {
        const size_t before = listener.accepted.size();
        EXPECT_TRUE(client.Connect("127.0.0.1", listener.port()));
        EXPECT_TRUE(WaitFor([&] { return listener.accepted.size() == before + 1; }));
        return *listener.accepted.back();
    }
    AcceptingListener listener;
};

}  // namespace nettest
