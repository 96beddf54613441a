// Pieces of the native loop's tests: the loop started on the test's thread,
// pipes and loopback TCP pairs that close themselves, and turns of the loop
// until a condition holds.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/event_loop.h"
#include "platform/core/event_pump.h"

namespace looptest {

// A non-blocking pipe.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        CloseWrite();
        if (read >= 0) close(read);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void Put(const std::string& bytes) const {
        ASSERT_EQ(::write(write, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string Take() const {
        char buffer[256];
        const ssize_t n = ::read(read, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    void CloseWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
};

// Two ends of a TCP connection on loopback, non-blocking.
struct TcpPair {
    int a = -1;
    int b = -1;
    TcpPair() {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            a = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(a, reinterpret_cast<sockaddr*>(&address), length) == 0)
                b = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        close(listener);
        for (const int fd : {a, b})
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~TcpPair() {
        for (const int fd : {a, b})
            if (fd >= 0) close(fd);
    }
    TcpPair(const TcpPair&) = delete;
    TcpPair& operator=(const TcpPair&) = delete;
};

// Turns of the loop until `done`, for at most `timeoutMs`.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return platform::ProcessEventsUntil(done, timeoutMs);
}

// Turns of the loop for about `ms`: lets calls that should NOT come show up.
inline void RunFor(int ms) {
    platform::ProcessEventsUntil([] { return false; }, ms);
}

// Each test on a thread whose loop has started.
class NativeLoopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::StartLoopOnThisThread()); }
};

}  // namespace looptest
