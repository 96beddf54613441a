/*
 * Gives service tests a display-free environment, a self-deleting folder and a TCP client whose
 * waits are bounded. The client holds one descriptor, with -1 for none: Connect() must succeed
 * before the calls that send or read, and Close() may be repeated. The reading calls compute a
 * deadline once and poll for the time left, so slow trickles of data do not extend the wait.
 */
#include "tests/system/service_test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/loopback.h"

namespace systemtest {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<std::string> NoDisplay() { return {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}; }

TempFolder::TempFolder() {
    char pattern[] = "/tmp/zavlink-run-XXXXXX";
    // mkdtemp writes the final name into the array itself; on failure the path is an empty string,
    // which Remove skips.
    m_path.reset(new std::string(mkdtemp(pattern) ? pattern : ""));
}

void TempFolder::Remove::operator()(std::string* path) const {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during destruction.
    if (!path->empty()) std::filesystem::remove_all(*path, ignored);
    delete path;
}

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Connect(const std::string& address, unsigned port, std::chrono::milliseconds within) {
    Close();
    const auto deadline = Clock::now() + within;
    // At least one attempt is made, even when `within` is zero.
    while ((m_fd = testsupport::ConnectTo(address, port)) < 0) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool TcpClient::Send(const std::string& bytes) { return testsupport::SendAll(m_fd, bytes); }

std::string TcpClient::Receive(std::size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        // Never takes more than was asked for: with "OK!" waiting, Receive(2) returns "OK" and
        // leaves "!" for the next call.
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
        // Data still arriving is discarded; end of stream or a receive error, such as a reset,
        // counts as closed.
        if (n <= 0) return true;
    }
}

void TcpClient::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

}  // namespace systemtest
