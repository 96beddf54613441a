/*
 * Turns host texts into socket addresses and fits them to a socket's family. ResolveHost and
 * ParseLocalAddress share one lookup through the system's resolver; the first accepts names and
 * gives the whole list, the second takes numeric text and keeps the first result. AdaptToFamily is
 * applied later, when a connect tries each address on a socket whose family is already fixed.
 */
#include "platform/net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

#include "platform/net/socket_errors.h"
#include "platform/net/sockets.h"

namespace platform::net {
namespace {

constexpr UINT kMaxPort = 65535;

// "[::1]" -> "::1"; everything else unchanged.
std::string WithoutBrackets(const char* host) {
    std::string text(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
    return text;
}

bool Lookup(const std::string& host, UINT port, int flags, std::vector<SocketAddress>& out, int& error) {
    if (port > kMaxPort) {
        error = WSAEINVAL;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        error = WsaFromResolver(rc);
        return false;
    }
    // Frees the resolver's list on every way out from here; on failure above there is none to
    // free.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, &freeaddrinfo);
    out.clear();
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        out.push_back(address);
    }
    // Success therefore means at least one address, which ParseLocalAddress needs for front().
    if (out.empty()) {
        error = WSANO_DATA;
        return false;
    }
    return true;
}

}  // namespace

bool ResolveHost(const char* host, UINT port, std::vector<SocketAddress>& out, int& error) {
    if (!host || !*host) {
        error = WSAHOST_NOT_FOUND;
        return false;
    }
    return Lookup(WithoutBrackets(host), port, 0, out, error);
}

bool ParseLocalAddress(const char* address, UINT port, SocketAddress& out, int& error) {
    std::vector<SocketAddress> list;
    if (!address || !*address) {
        error = WSAEINVAL;
        return false;
    }
    if (!Lookup(WithoutBrackets(address), port, AI_NUMERICHOST | AI_PASSIVE, list, error)) {
        // Numeric text is required here, so a name is a bad argument and not a host that could not
        // be found.
        if (error == WSAHOST_NOT_FOUND) error = WSAEINVAL;
        return false;
    }
    out = list.front();
    return true;
}

bool AdaptToFamily(const SocketAddress& address, int family, SocketAddress& out) {
    if (address.family() == family) {
        out = address;
        return true;
    }
    if (family != AF_INET6 || address.family() != AF_INET) return false;
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.storage);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // Copied as it is: both fields hold the port in network byte order.
    v6.sin6_port = v4.sin_port;
    v6.sin6_addr.s6_addr[10] = 0xFF;
    v6.sin6_addr.s6_addr[11] = 0xFF;
    // The mapped form is ten zero bytes, two of 0xFF, then the IPv4 address: 10, 0, 0, 5 goes to
    // bytes 12 to 15.
    std::memcpy(&v6.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    out = SocketAddress{};
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
    return true;
}

}  // namespace platform::net
