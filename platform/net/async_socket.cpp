// CAsyncSocket: the non-blocking socket; its notifications come from SocketCore.
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/last_error.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_core.h"
#include "platform/net/socket_errors.h"
#include "platform/net/socket_registry.h"
#include "platform/net/sockets.h"

using platform::net::SocketAddress;
using platform::net::SocketCore;

namespace {

using platform::net::Fail;
using platform::net::FailFromErrno;
using platform::net::IoFailure;
using platform::net::TransferRefusal;

constexpr UINT kMaxPort = 65535;
// IOCtl's "bytes waiting": the socket API's number, or the system's
// (FIONREAD in a file that included the system's headers first).
constexpr long kBytesWaitingApiCode = 0x4004667F;

// A TCP socket for the wildcard address: IPv6 taking IPv4 too, or IPv4 where
// the system has no IPv6.
int OpenAnyFamily(int& family) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) {
            family = AF_INET6;
            return fd;
        }
        ::close(fd);
    } else if (errno != EAFNOSUPPORT && errno != EPROTONOSUPPORT) {
        // Other failures, such as a full descriptor table, are not about IPv6, so IPv4 is not
        // tried; errno stays set for Create to report.
        return -1;
    }
    family = AF_INET;
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

SocketAddress WildcardAddress(int family, UINT port) {
    SocketAddress address;
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address.storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof(sockaddr_in6);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address.storage);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        v4.sin_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof(sockaddr_in);
    }
    return address;
}

}  // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() { CAsyncSocket::Close(); }

BOOL CAsyncSocket::Create(UINT port, int type, long events, LPCTSTR address) {
    if (m_core) return Fail(WSAEINVAL);
    if (type != SOCK_STREAM) return Fail(WSAESOCKTNOSUPPORT);
    // Checked before the 16-bit cast in WildcardAddress, where 65536 would wrap to port 0.
    if (port > kMaxPort) return Fail(WSAEINVAL);

    SocketAddress local;
    int family = AF_UNSPEC;
    int fd = -1;
    if (address) {
        int error = 0;
        // The address is parsed before the socket is made because its family decides the socket's
        // family.
        if (!platform::net::ParseLocalAddress(address, port, local, error)) return Fail(error);
        family = local.family();
        fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && family == AF_INET6) {
            const int off = 0;
            // With this off, an IPv6 socket can also use the IPv4-mapped addresses that
            // AdaptToFamily builds.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
    } else {
        fd = OpenAnyFamily(family);
        local = WildcardAddress(family, port);
    }
    if (fd < 0) return FailFromErrno();

    // Reusable address: a service can listen on its port again while the
    // connections of its previous run still hold it.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With no port and no address the system binds at connect or listen time.
    const bool bind = port != 0 || address != nullptr;
    if (bind) {
        if (::bind(fd, local.get(), local.length) < 0) {
            // close may overwrite errno, and FailFromErrno needs the one from bind.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return FailFromErrno();
        }
    }
    // The object gets its core only now, so a Create that failed earlier leaves it empty and it
    // can be tried again.
    auto core = SocketCore::Adopt(*this, fd, family, events);
    if (bind) core->RememberBinding(local);
    return TRUE;
}

BOOL CAsyncSocket::AsyncSelect(long events) {
    if (!m_core) return Fail(WSAENOTSOCK);
    // Replaces the whole mask. Newly adding FD_READ on a connected socket also arms reading again,
    // so data already waiting is announced.
    m_core->SetEvents(events);
    return TRUE;
}

BOOL CAsyncSocket::Listen(int backlog) {
    if (!m_core) return Fail(WSAENOTSOCK);
    // Calling it again on a listening socket is allowed and passes the new backlog to the system;
    // a connecting, connected or peer-closed socket is refused.
    if (m_core->state() != platform::net::SocketState::Unconnected &&
        m_core->state() != platform::net::SocketState::Listening)
        return Fail(WSAEISCONN);
    if (::listen(m_core->fd(), backlog) < 0) return FailFromErrno();
    m_core->BecameListening();
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected, void* addr, int* addrLen) {
    if (!m_core) return Fail(WSAENOTSOCK);
    // The target must be empty: Adopt overwrites its core and handle.
    if (connected.m_core || &connected == this) return Fail(WSAEINVAL);
    if (addr && (!addrLen || *addrLen < 0)) return Fail(WSAEFAULT);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd =
        ::accept4(m_core->fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int saved = errno;
    // When descriptors or memory run out, the connection stays queued and the listener stays
    // readable. The core then pauses before arming OnAccept again, instead of calling it in a
    // tight loop.
    m_core->AcceptCalled(fd < 0 && (saved == EMFILE || saved == ENFILE || saved == ENOBUFS || saved == ENOMEM));
    if (fd < 0) {
        errno = saved;
        return FailFromErrno();
    }
    // The new socket inherits the listener's event mask; BecameConnected then arms its first
    // OnReceive and OnSend.
    auto core = SocketCore::Adopt(connected, fd, peer.ss_family, m_core->events());
    core->BecameConnected();
    if (addr) {
        // addrLen is the caller's room on entry and the full address length on return. With room
        // for 8 and a 16-byte IPv4 address, 8 bytes are copied and addrLen becomes 16.
        std::memcpy(addr, &peer, std::min<std::size_t>(static_cast<std::size_t>(*addrLen), peerLength));
        *addrLen = static_cast<int>(peerLength);
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(LPCTSTR host, UINT port) {
    if (!m_core) return Fail(WSAENOTSOCK);
    if (port > kMaxPort) return Fail(WSAEINVAL);
    std::vector<SocketAddress> addresses;
    int error = 0;
    if (!platform::net::ResolveHost(host, port, addresses, error)) return Fail(error);
    const int result = m_core->StartConnect(std::move(addresses));
    // A connect that has started is reported as FALSE with WSAEWOULDBLOCK, even if the system
    // connected at once; CSocket::Connect relies on that code to begin its wait.
    return Fail(result == 0 ? WSAEWOULDBLOCK : result);
}

int CAsyncSocket::Send(const void* buf, int len, int flags) {
    if (const int refused = TransferRefusal(m_core != nullptr, buf, len, flags)) return IoFailure(refused);
    // May take fewer than len bytes; the caller sends the rest. The last argument arms OnSend when
    // there is no room, so the caller learns when to try again.
    const ssize_t n = m_core->SendSome(buf, len, flags, true);
    if (n < 0) return IoFailure(platform::net::WsaFromErrno(errno));
    return static_cast<int>(n);
}

BOOL CAsyncSocket::IOCtl(long command, DWORD* argument) {
    if (!m_core) return Fail(WSAENOTSOCK);
    if (command != kBytesWaitingApiCode && command != static_cast<long>(FIONREAD)) return Fail(WSAEINVAL);
    if (!argument) return Fail(WSAEFAULT);
    int waiting = 0;
    // The system counts just what is still in the descriptor, so the bytes already moved to the
    // read-ahead buffer are added: 200 there and 300 in the buffer give 500.
    if (::ioctl(m_core->fd(), FIONREAD, &waiting) < 0) return FailFromErrno();
    *argument = static_cast<DWORD>(waiting) + static_cast<DWORD>(m_core->bufferedBytes());
    return TRUE;
}

int CAsyncSocket::Receive(void* buf, int len, int flags) {
    if (const int refused = TransferRefusal(m_core != nullptr, buf, len, flags)) return IoFailure(refused);
    // Besides reading, this arms OnReceive again, whether or not it got data. A result of 0 for a
    // positive len means that the peer has closed.
    const ssize_t n = m_core->ReceiveSome(buf, len, flags);
    if (n < 0) return IoFailure(platform::net::WsaFromErrno(errno));
    return static_cast<int>(n);
}

void CAsyncSocket::Close() {
    // The core is moved out first, so the object already counts as closed during the steps below
    // and a second Close does nothing. A blocking call still running holds its own reference and
    // ends with WSAENOTSOCK.
    const auto core = std::move(m_core);
    // Unregister before the descriptor is closed: the handle is the descriptor's number, which the
    // system may give to a new socket right after the close.
    if (m_hSocket != INVALID_SOCKET) platform::net::UnregisterSocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    if (core) core->Close();
}

BOOL CAsyncSocket::ShutDown(int how) {
    if (!m_core) return Fail(WSAENOTSOCK);
    if (how != SD_BOTH) return Fail(WSAEINVAL);
    if (::shutdown(m_core->fd(), SHUT_RDWR) < 0) return FailFromErrno();
    // After a shutdown the descriptor stays readable for good, so the core stops watching it for
    // reading unless a blocking call waits for that. The descriptor itself stays open until Close.
    m_core->ReceiveSideShut();
    return TRUE;
}

BOOL CAsyncSocket::EnableKeepAlive(int idleSec, int intervalSec, int count) {
    if (!m_core) return Fail(WSAENOTSOCK);
    // The core keeps the three values and applies them again when a connect moves to a fresh
    // descriptor. Idle 60, interval 10 and count 5 give up on a silent peer after 60 + 5 * 10 =
    // 110 seconds.
    return m_core->SetKeepAlive(idleSec, intervalSec, count) ? TRUE : FailFromErrno();
}

// The :: is needed: without it the function would call itself.
int CAsyncSocket::GetLastError() { return static_cast<int>(::GetLastError()); }

// The core calls a handler when its event is in the mask. OnAccept and OnReceive do not come again
// until Accept or Receive has been called, so a handler that does neither hears of its event once.
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnClose(int) {}
