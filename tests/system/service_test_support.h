// For the tests that run Zavhost as a service would: an environment with no
// display at all, free TCP ports, and a plain blocking TCP client with
// deadlines (the test's thread runs no window, so it may block).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace systemtest {

// Child-environment changes that leave a program no display of any kind.
std::vector<std::string> NoDisplay();

// A TCP port nothing listens on right now (on 127.0.0.1 and ::1).
unsigned UnusedPort();

// True when a connection to `address`:`port` is accepted at once.
bool Accepts(const std::string& address, unsigned port);

// True when this machine can bind to `address` (e.g. "::1").
bool HasAddress(const std::string& address);

// A private folder (mode 0700) for as long as the object lives.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Connects, retrying until `within` has passed (a server still starting).
    bool Connect(const std::string& address, unsigned port,
                 std::chrono::milliseconds within = std::chrono::seconds(30));
    bool Send(const std::string& bytes);
    // Reads until `size` bytes came, the peer closed or `timeout` passed.
    std::string Receive(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // True when the peer closes the connection within `timeout`.
    bool PeerCloses(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void Close();

private:
    int m_fd = -1;
};

// A socket listening on `address`:`port`, taking nothing.
class Listener {
public:
    Listener(const std::string& address, unsigned port);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool Listening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace systemtest
