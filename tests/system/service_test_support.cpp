#include "tests/system/service_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace systemtest {
namespace {

using Clock = std::chrono::steady_clock;

bool MakeAddress(const std::string& address, unsigned port, sockaddr_storage& out, socklen_t& length) {
    out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
        return true;
    }
    return false;
}

int ConnectOnce(const std::string& address, unsigned port) {
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!MakeAddress(address, port, to, length)) return -1;
    const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::vector<std::string> NoDisplay() { return {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}; }

unsigned UnusedPort() {
    for (;;) {
        const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        socklen_t length = sizeof any;
        bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
        close(fd);
        const unsigned port = ntohs(any.sin6_port);
        if (port != 0) return port;
    }
}

bool Accepts(const std::string& address, unsigned port) {
    const int fd = ConnectOnce(address, port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool HasAddress(const std::string& address) {
    sockaddr_storage at{};
    socklen_t length = 0;
    if (!MakeAddress(address, 0, at, length)) return false;
    const int fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/zavlink-run-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Connect(const std::string& address, unsigned port, std::chrono::milliseconds within) {
    Close();
    const auto deadline = Clock::now() + within;
    while ((m_fd = ConnectOnce(address, port)) < 0) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool TcpClient::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string TcpClient::Receive(std::size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool TcpClient::PeerCloses(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
}

void TcpClient::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

Listener::Listener(const std::string& address, unsigned port) {
    sockaddr_storage at{};
    socklen_t length = 0;
    if (!MakeAddress(address, port, at, length)) return;
    m_fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(m_fd, 4) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

Listener::~Listener() {
    if (m_fd >= 0) close(m_fd);
}

}  // namespace systemtest
