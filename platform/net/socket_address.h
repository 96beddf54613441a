// Socket addresses: resolving a host for Connect and a local address for Create.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace platform::net {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The addresses of `host` (dotted IPv4, IPv6 literal with or without
// brackets, or a name) with `port`, in the resolver's order. Fails with a
// WSA code in `error`.
bool ResolveHost(const char* host, UINT port, std::vector<SocketAddress>& out, int& error);

// A numeric local address with `port`, for binding. Fails with a WSA code.
bool ParseLocalAddress(const char* address, UINT port, SocketAddress& out, int& error);

// The form of `address` that a socket of `family` can connect to: IPv4
// addresses become IPv4-mapped IPv6 addresses for an IPv6 socket. False when
// the socket cannot reach it (IPv6 address, IPv4 socket).
bool AdaptToFamily(const SocketAddress& address, int family, SocketAddress& out);

}  // namespace platform::net
