// A TCP server on loopback for the client's tests, on a thread of its own
// (plain POSIX sockets, independent of the code under test). It records the
// bytes each connection brings (or only their count and digest) and can send,
// close or reset any connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace clienttest {

class LoopbackServer {
public:
    // Listens on an ephemeral port of 127.0.0.1, or of ::1 when `ipv6`.
    // `receiveBuffer` (bytes, 0: the system's) makes the connections' receive
    // buffers small, so that a client's sends back up soon while the server
    // does not read.
    explicit LoopbackServer(bool ipv6 = false, int receiveBuffer = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned Port() const { return m_port; }

    // Connections accepted so far; bytes received on connection `index`;
    // whether that connection has seen its peer close.
    int Connections();
    std::string Received(int index);
    // Bytes received on connection `index` from byte `offset` on.
    std::string ReceivedFrom(int index, std::size_t offset);
    bool PeerClosed(int index);

    // Bytes received on connection `index` so far, and their FNV-1a digest
    // (Digest() of the same bytes), counted whether or not they are kept.
    std::uint64_t ReceivedCount(int index);
    std::uint64_t ReceivedDigest(int index);
    // The digest that ReceivedDigest gives for `bytes`, continued from `digest`.
    static std::uint64_t Digest(std::string_view bytes, std::uint64_t digest = kDigestStart);
    static constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ULL;

    // Stops or resumes reading every connection (accepting goes on).
    void SetReading(bool reading);
    // Keeps received bytes for Received (the default), or only counts them:
    // for transfers larger than the test should hold.
    void SetKeeping(bool keeping);

    // Sends on connection `index` (all bytes; false when the connection is gone).
    bool Send(int index, const std::string& bytes);
    // Closes connection `index` in order (FIN), or with a reset (RST).
    void Close(int index);
    void Reset(int index);

private:
    struct Connection {
        int fd = -1;
        std::string received;
        std::uint64_t count = 0;
        std::uint64_t digest = kDigestStart;
        bool peerClosed = false;
        bool closed = false;
    };
    void Run();
    int FdOf(int index);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    unsigned m_port = 0;
    std::mutex m_mutex;
    std::vector<Connection> m_connections;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    std::atomic<bool> m_keeping{true};
    std::thread m_thread;
};

}  // namespace clienttest
