// For the tests that run Zavhost as a service would: an environment with no
// display at all, a private folder, and a plain blocking TCP client with
// deadlines (the test's thread runs no window, so it may block). Free ports,
// listeners and the like are in tests/support/loopback.h.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace systemtest {

// Child-environment changes that leave a program no display of any kind.
std::vector<std::string> NoDisplay();

// A private folder (mode 0700), removed with all it holds when the object goes.
class TempFolder {
public:
    TempFolder();
    const std::string& Path() const { return *m_path; }

private:
    struct Remove {
        void operator()(std::string* path) const;
    };
    std::unique_ptr<std::string, Remove> m_path;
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

}  // namespace systemtest
