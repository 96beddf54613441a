/*
 * Turns numeric address text into socket addresses and does small blocking TCP jobs with them:
 * picking an unused port, connecting, probing, sending and holding a port. Whatever opens a socket
 * goes through MakeAddress first, which also settles the family the socket is created with.
 * Failure is reported as 0, -1 or false. Descriptors are closed before returning, except the one
 * ConnectTo hands over and the one a Listener keeps until it is destroyed.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {
namespace {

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

// The port the system gives a socket bound to `address` with port 0; 0 when none.
unsigned EphemeralPort(const std::string& address) {
    sockaddr_storage at{};
    socklen_t length = 0;
    if (!MakeAddress(address, 0, at, length)) return 0;
    const int fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    if (at.ss_family == AF_INET6) {
        const int off = 0;  // the IPv4 addresses too
        // Has to come before bind to take effect.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    unsigned port = 0;
    // getsockname overwrites `at` with the bound address, in which the system's choice has
    // replaced port 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
        port = at.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&at)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&at)->sin_port);
    // Closing releases the port: the caller gets a number, not a reservation.
    close(fd);
    return port;
}

}  // namespace

unsigned FreePort() {
    const unsigned port = EphemeralPort("::");
    return port != 0 ? port : EphemeralPort("0.0.0.0");
}

int ConnectTo(const std::string& address, unsigned port) {
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!MakeAddress(address, port, to, length)) return -1;
    const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

bool Accepts(const std::string& address, unsigned port) {
    const int fd = ConnectTo(address, port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool HasAddress(const std::string& address) {
    sockaddr_storage at{};
    socklen_t length = 0;
    if (!MakeAddress(address, 0, at, length)) return false;
    const int fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With port 0 the bind tests the address alone; a busy port cannot make it fail.
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One send may take only part: if 4 of 10 bytes go, the next starts at offset 4 with 6
        // left. MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that ends the
        // process.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Listener::Listener(const std::string& address, unsigned port) {
    sockaddr_storage at{};
    socklen_t length = 0;
    if (!MakeAddress(address, port, at, length)) return;
    m_fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    // Nothing calls accept, yet the system completes connections up to the backlog by itself, so
    // clients can still connect.
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(m_fd, 4) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

Listener::~Listener() {
    if (m_fd >= 0) close(m_fd);
}

}  // namespace testsupport
