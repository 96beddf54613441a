/*
 * Runs one thread that polls the listening socket, a wake pipe and the connections being read, and
 * appends what arrives to a list of connections. Tests call in from their own thread; a mutex
 * guards the list, while the stop, reading and keeping switches are atomics. A byte in the pipe
 * ends the current poll so that a changed switch takes effect at once. Connections are never
 * removed from the list, so an index stays valid for the server's lifetime.
 */
#include "tests/client/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/loopback.h"

namespace clienttest {

namespace {

// The zeroed address leaves the port at 0, so the system picks a free one.
int ListenOnLoopback(unsigned& port, bool ipv6 = false, int receiveBuffer = 0) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Accepted connections take the listening socket's receive buffer.
    if (fd >= 0 && receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (ipv6) {
        auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_addr = in6addr_loopback;
        len = sizeof *addr;
    } else {
        auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
        addr->sin_family = AF_INET;
        addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *addr;
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || listen(fd, 16) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    // Only now is the chosen port known; it is handed back in host byte order.
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
    port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

}  // namespace

// The socket listens before the thread starts, so a client may connect as soon as the constructor
// returns.
LoopbackServer::LoopbackServer(bool ipv6, int receiveBuffer) {
    m_listen = ListenOnLoopback(m_port, ipv6, receiveBuffer);
    if (pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: pipe");
    m_thread = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag is set before the wake byte, so the woken thread sees it. Joining comes before
    // closing, or the thread could still be polling these descriptors.
    m_stop = true;
    (void)!write(m_wake[1], "x", 1);
    m_thread.join();
    for (auto& c : m_connections)
        if (c.fd >= 0) close(c.fd);
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
}

// The poll set is rebuilt each round, which is how new connections and the reading switch are
// picked up.
void LoopbackServer::Run() {
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        std::vector<int> indexes;
        {
            // Held only while the set is built, not during poll, so the tests can query the server
            // while it waits.
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < static_cast<int>(m_connections.size()); ++i) {
                const auto& c = m_connections[i];
                // A socket at its end stays readable, so polling it after peerClosed would make
                // the loop spin.
                if (m_reading && c.fd >= 0 && !c.peerClosed && !c.closed) {
                    fds.push_back({c.fd, POLLIN, 0});
                    indexes.push_back(i);
                }
            }
        }
        // On a timeout or an error the loop starts over and checks m_stop again.
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        // Emptied so that the next poll does not return at once for the same byte.
        if (fds[1].revents) {
            char drain[64];
            (void)!read(m_wake[0], drain, sizeof drain);
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(m_mutex);
                Connection connection;
                connection.fd = fd;
                m_connections.push_back(connection);
            }
        }
        // The first two entries are the listener and the pipe, so connection indexes[k] is at
        // fds[k + 2]. With connection 0 ended and 1 open, indexes is {1} and fds[2] belongs to
        // connection 1.
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            if (!fds[k + 2].revents) continue;
            char buf[65536];
            std::unique_lock lock(m_mutex);
            auto& c = m_connections[indexes[k]];
            // Close or Reset may have run between the poll and this lock.
            if (c.fd < 0 || c.closed) continue;
            // Must not block, since the mutex is held here.
            const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                const std::string_view bytes(buf, static_cast<std::size_t>(n));
                if (m_keeping) c.received.append(bytes);
                c.count += bytes.size();
                c.digest = Digest(bytes, c.digest);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                c.peerClosed = true;
        }
    }
}

// Without the wake byte a waiting poll would keep its old set until something arrived or its 200
// ms ran out.
void LoopbackServer::SetReading(bool reading) {
    m_reading = reading;
    (void)!write(m_wake[1], "x", 1);
}

void LoopbackServer::SetKeeping(bool keeping) { m_keeping = keeping; }

std::uint64_t LoopbackServer::Digest(std::string_view bytes, std::uint64_t digest) {
    // The cast keeps bytes from 0x80 up from being sign-extended. State carries over between
    // calls, so "a" followed by "b" gives the same digest as "ab", however the stream was cut.
    for (char c : bytes) {
        digest ^= static_cast<unsigned char>(c);
        digest *= 0x100000001b3ULL;
    }
    return digest;
}

std::uint64_t LoopbackServer::ReceivedCount(int index) {
    std::lock_guard lock(m_mutex);
    // An index not yet accepted counts as 0, so a test may ask before the connection is there.
    return index < static_cast<int>(m_connections.size()) ? m_connections[index].count : 0;
}

std::uint64_t LoopbackServer::ReceivedDigest(int index) {
    std::lock_guard lock(m_mutex);
    return index < static_cast<int>(m_connections.size()) ? m_connections[index].digest : kDigestStart;
}

int LoopbackServer::Connections() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

std::string LoopbackServer::Received(int index) {
    // The result is a copy made under the lock; the thread may append again right after.
    std::lock_guard lock(m_mutex);
    return index < static_cast<int>(m_connections.size()) ? m_connections[index].received : std::string();
}

std::string LoopbackServer::ReceivedFrom(int index, std::size_t offset) {
    std::lock_guard lock(m_mutex);
    if (index >= static_cast<int>(m_connections.size())) return {};
    const std::string& received = m_connections[index].received;
    return offset < received.size() ? received.substr(offset) : std::string();
}

bool LoopbackServer::PeerClosed(int index) {
    std::lock_guard lock(m_mutex);
    return index < static_cast<int>(m_connections.size()) && m_connections[index].peerClosed;
}

int LoopbackServer::FdOf(int index) {
    std::lock_guard lock(m_mutex);
    if (index >= static_cast<int>(m_connections.size()) || m_connections[index].closed) return -1;
    return m_connections[index].fd;
}

// Sends without holding the mutex, so a long send does not stop the thread from receiving.
bool LoopbackServer::Send(int index, const std::string& bytes) {
    const int fd = FdOf(index);
    if (fd < 0) return false;
    return testsupport::SendAll(fd, bytes);
}

void LoopbackServer::Close(int index) {
    std::lock_guard lock(m_mutex);
    // Unlike the queries, an unknown index throws here.
    auto& c = m_connections.at(index);
    if (c.closed) return;
    shutdown(c.fd, SHUT_WR);  // FIN; keep the descriptor so no reset follows late data
    c.closed = true;
}

void LoopbackServer::Reset(int index) {
    std::lock_guard lock(m_mutex);
    auto& c = m_connections.at(index);
    if (c.closed) return;
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of a FIN.
    linger l{1, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(c.fd);
    // Keeps the destructor from closing a descriptor number that may by then belong to something
    // else.
    c.fd = -1;
    c.closed = true;
}

}  // namespace clienttest
