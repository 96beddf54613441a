// Plain POSIX TCP pieces for tests and benchmarks, independent of the code
// under test: free ports, connecting, sending everything, holding a port.
#pragma once

#include <string>

namespace testsupport {

// A TCP port nothing listens on right now (bound on every address, IPv4 and
// IPv6 where there is IPv6, then released).
unsigned FreePort();

// A connected socket to `address`:`port` (IPv4 or IPv6 text), or -1 when the
// connection is refused.
int ConnectTo(const std::string& address, unsigned port);
inline int ConnectTo(unsigned port) { return ConnectTo("127.0.0.1", port); }

// True when a connection to `address`:`port` is accepted at once.
bool Accepts(const std::string& address, unsigned port);

// True when this machine can bind to `address` (e.g. "::1").
bool HasAddress(const std::string& address);

// Sends all of `bytes` on a blocking socket; false when the connection is gone.
bool SendAll(int fd, const std::string& bytes);

// A socket listening on `address`:`port`, taking nothing: the port is busy
// for as long as the object lives.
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

}  // namespace testsupport
