#include "platform/net/socket_core.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>

#include "platform/core/event_pump.h"
#include "platform/net/socket_errors.h"
#include "platform/net/socket_registry.h"

namespace platform::net {
namespace {

// Pause before OnAccept comes again after an accept that lacked descriptors.
constexpr int kAcceptRetryMs = 250;
// Room of the read-ahead buffer; receives of this size or more go straight
// to the descriptor.
constexpr std::size_t kReadAheadSize = 16384;

}  // namespace

// The watches belong to this core and die with it, so `this` is valid
// whenever one calls back. OnReady keeps the core alive for its own duration.
SocketCore::SocketCore(int fd, int family, CAsyncSocket* owner, long events)
    : m_fd(fd),
      m_family(family),
      m_owner(owner),
      m_events(events),
      m_readWatch(fd, DescriptorWatch::Direction::Read, [this] { OnReady(Kind::Read); }),
      m_writeWatch(fd, DescriptorWatch::Direction::Write, [this] { OnReady(Kind::Write); }) {}

SocketCore::~SocketCore() { Close(); }

std::shared_ptr<SocketCore> SocketCore::Adopt(CAsyncSocket& socket, int fd, int family, long events) {
    auto core = std::make_shared<SocketCore>(fd, family, &socket, events);
    socket.m_core = core;
    socket.m_hSocket = static_cast<SOCKET>(fd);
    RegisterSocket(socket.m_hSocket, &socket);
    return core;
}

void SocketCore::SetEvents(long events) {
    if ((events & FD_READ) && !(m_events & FD_READ) && m_state == SocketState::Connected) m_readArmed = true;
    m_events = events;
    Refresh();
}

void SocketCore::Close() {
    if (m_fd < 0) return;
    m_readWatch.SetEnabled(false);
    m_writeWatch.SetEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_owner = nullptr;
    m_aheadStart = m_aheadEnd = 0;
    m_aheadError = 0;
    m_state = SocketState::Unconnected;
}

void SocketCore::BecameListening() {
    m_state = SocketState::Listening;
    m_acceptArmed = true;
    Refresh();
}

void SocketCore::BecameConnected() {
    m_state = SocketState::Connected;
    m_readArmed = true;
    m_writeArmed = true;  // a new connection has room: OnSend comes once
    Refresh();
}

ssize_t SocketCore::FillReadAhead() {
    if (m_ahead.empty()) m_ahead.resize(kReadAheadSize);
    if (m_aheadStart > 0) {
        std::memmove(m_ahead.data(), m_ahead.data() + m_aheadStart, aheadBytes());
        m_aheadEnd -= m_aheadStart;
        m_aheadStart = 0;
    }
    const ssize_t n = ::recv(m_fd, m_ahead.data() + m_aheadEnd, m_ahead.size() - m_aheadEnd, MSG_DONTWAIT);
    if (n > 0) m_aheadEnd += static_cast<std::size_t>(n);
    return n;
}

ssize_t SocketCore::ReceiveSome(void* buffer, int length, int flags) {
    ssize_t n = -1;
    int saved = 0;
    const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
    const bool ordinary = (flags & ~MSG_PEEK) == 0;
    if (ordinary && (aheadBytes() > 0 || (wanted > 0 && wanted < kReadAheadSize))) {
        // Everything that has arrived, up to `wanted`: the buffer is topped up
        // from the descriptor when it holds less.
        if (aheadBytes() < wanted && m_aheadError == 0) {
            const ssize_t got = FillReadAhead();
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                if (aheadBytes() == 0) {
                    n = -1;
                    saved = errno;
                } else {
                    m_aheadError = errno;
                }
            } else if (got < 0 && aheadBytes() == 0) {
                saved = errno;
            } else if (got == 0 && aheadBytes() == 0) {
                n = 0;  // the peer has closed
            }
        }
        if (aheadBytes() > 0) {
            n = static_cast<ssize_t>(std::min(wanted, aheadBytes()));
            std::memcpy(buffer, m_ahead.data() + m_aheadStart, static_cast<std::size_t>(n));
            if ((flags & MSG_PEEK) == 0) m_aheadStart += static_cast<std::size_t>(n);
        } else if (m_aheadError != 0) {
            n = -1;
            saved = m_aheadError;
            m_aheadError = 0;
        }
    } else {
        n = ::recv(m_fd, buffer, wanted, flags | MSG_DONTWAIT);
        saved = errno;
    }
    m_readArmed = true;
    Refresh();
    errno = saved;
    return n;
}

void SocketCore::NoticeReadAhead() {
    m_aheadNoticeDue = false;
    if (detached() || m_held > 0 || !m_readArmed || (aheadBytes() == 0 && m_aheadError == 0)) return;
    OnReady(Kind::Read);
}

ssize_t SocketCore::SendSome(const void* buffer, int length, int flags, bool armWhenFull) {
    const ssize_t n = ::send(m_fd, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EAGAIN && armWhenFull) {
        m_writeArmed = true;
        Refresh();
        errno = EAGAIN;
    }
    return n;
}

void SocketCore::AcceptCalled(bool outOfResources) {
    if (!outOfResources) {
        m_acceptArmed = true;
        Refresh();
        return;
    }
    m_acceptArmed = false;
    Refresh();
    // The timer goes with this core.
    if (!m_acceptRetry) {
        m_acceptRetry = std::make_unique<LoopTimer>([this] {
            m_acceptArmed = true;
            Refresh();
        });
    }
    m_acceptRetry->Start(kAcceptRetryMs, true);
}

void SocketCore::ReceiveSideShut() {
    m_receiveShut = true;
    Refresh();
}

// Which watches are on follows from the state, what is armed,
// the mask, whether notifications are held back, and what blocking calls wait for.
void SocketCore::Refresh() {
    if (detached()) return;
    // Holding back is lazy: switching watches off and on costs more than
    // the rare notification that fires inside a hold (see OnReady).
    if (m_held == 0) m_heldBack = false;
    const bool deliverable = !m_heldBack;
    bool read = m_waitRead > 0;
    bool write = m_waitWrite > 0;
    switch (m_state) {
    case SocketState::Listening: read = read || (deliverable && m_acceptArmed && (m_events & FD_ACCEPT)); break;
    case SocketState::Connecting:
        write = true;  // the connect's progress is followed even while held back
        break;
    case SocketState::Connected:
        read = read || (deliverable && m_readArmed && (m_events & (FD_READ | FD_CLOSE)));
        write = write || (deliverable && m_writeArmed && (m_events & FD_WRITE));
        break;
    case SocketState::Unconnected:
    case SocketState::PeerClosed: break;
    }
    if (m_receiveShut && m_waitRead == 0) read = false;
    if (m_readWatch.IsEnabled() != read) m_readWatch.SetEnabled(read);
    // Bytes in the read-ahead buffer make no descriptor readable: their
    // OnReceive comes from the event loop, unless the core has gone by then.
    if (read && m_held == 0 && m_readArmed && m_state == SocketState::Connected && !m_aheadNoticeDue &&
        (aheadBytes() > 0 || m_aheadError != 0)) {
        m_aheadNoticeDue = true;
        CallSoon([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->NoticeReadAhead();
        });
    }
    if (m_writeWatch.IsEnabled() != write) m_writeWatch.SetEnabled(write);
}

void SocketCore::OnReady(Kind kind) {
    const auto self = shared_from_this();  // the owner may close or delete the socket below
    if (detached()) return;
    if (m_state == SocketState::Connecting) {
        if (kind == Kind::Write) WriteReady();
    } else if (m_held > 0) {
        // Held back: a handler or a blocking call of this socket runs, and an
        // event loop inside it came here. Watches stay off until the hold
        // ends; the notification comes then, if still due.
        m_heldBack = true;
        WatchOf(kind).SetEnabled(false);
        return;
    } else if (kind == Kind::Read) {
        ReadReady();
    } else {
        WriteReady();
    }
    Refresh();
}

void SocketCore::ReadReady() {
    if (m_state == SocketState::Listening) {
        m_acceptArmed = false;  // until Accept is called
        if (m_events & FD_ACCEPT) Deliver(&CAsyncSocket::OnAccept, 0);
        return;
    }
    if (m_state != SocketState::Connected) return;
    char byte;
    const ssize_t n = aheadBytes() > 0 ? 1 : ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        m_readArmed = false;  // until Receive is called
        if (m_events & FD_READ) Deliver(&CAsyncSocket::OnReceive, 0);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && m_aheadError == 0) return;
    // Orderly close (0) or a failure of the connection (reset, keep-alive gave
    // up), also one found behind bytes that have been read meanwhile.
    const int error = m_aheadError != 0 ? WsaFromErrno(m_aheadError) : n == 0 ? 0 : WsaFromErrno(errno);
    m_aheadError = 0;
    m_state = SocketState::PeerClosed;
    if (m_events & FD_CLOSE) Deliver(&CAsyncSocket::OnClose, error);
}

void SocketCore::WriteReady() {
    if (m_state == SocketState::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
        if (error == 0) {
            sockaddr_storage peer;
            socklen_t peerLength = sizeof peer;
            if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0 && errno == ENOTCONN) return;
            FinishConnect(0);
            return;
        }
        const int next = TryNextAddress(WsaFromErrno(error));
        if (next != 0) FinishConnect(next);
        return;
    }
    if (m_state != SocketState::Connected) return;
    m_writeArmed = false;  // until a Send finds no room
    if (m_events & FD_WRITE) Deliver(&CAsyncSocket::OnSend, 0);
}

void SocketCore::Deliver(void (CAsyncSocket::*handler)(int), int errorCode) {
    CAsyncSocket* owner = m_owner;
    if (!owner) return;
    ++m_held;
    (owner->*handler)(errorCode);
    --m_held;
}

int SocketCore::StartConnect(std::vector<SocketAddress> addresses) {
    switch (m_state) {
    case SocketState::Connecting: return WSAEALREADY;
    case SocketState::Connected:
    case SocketState::PeerClosed: return WSAEISCONN;
    case SocketState::Listening: return WSAEINVAL;
    case SocketState::Unconnected: break;
    }
    m_addresses = std::move(addresses);
    m_nextAddress = 0;
    m_connectError = 0;
    return TryNextAddress(WSAEAFNOSUPPORT);
}

int SocketCore::TryNextAddress(int lastError) {
    while (m_nextAddress < m_addresses.size()) {
        SocketAddress target;
        if (!AdaptToFamily(m_addresses[m_nextAddress++], m_family, target)) {
            lastError = WSAEAFNOSUPPORT;
            continue;
        }
        // A descriptor that has tried a connect is not reliably reusable: take
        // a fresh one under the same handle.
        if (m_usedForConnect && !RemakeSocket()) {
            lastError = WsaFromErrno(errno);
            break;
        }
        m_usedForConnect = true;
        if (::connect(m_fd, target.get(), target.length) == 0 || errno == EINPROGRESS || errno == EINTR) {
            m_state = SocketState::Connecting;
            Refresh();
            return 0;
        }
        lastError = WsaFromErrno(errno);
    }
    m_state = SocketState::Unconnected;
    m_addresses.clear();
    Refresh();
    return lastError;
}

void SocketCore::FinishConnect(int wsaError) {
    m_connectError = wsaError;
    m_addresses.clear();
    if (wsaError == 0)
        BecameConnected();
    else
        m_state = SocketState::Unconnected;
    // The blocking Connect waiting for this takes the outcome itself.
}

bool SocketCore::RemakeSocket() {
    const int fresh = ::socket(m_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fresh < 0) return false;
    bool ok = true;
    if (m_family == AF_INET6) {
        const int off = 0;
        setsockopt(fresh, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    const int on = 1;
    setsockopt(fresh, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (m_local.length > 0) {
        ok = ::bind(fresh, m_local.get(), m_local.length) == 0;
    }
    if (ok && m_keepIdle > 0) ok = ApplyKeepAlive(fresh);
    m_readWatch.SetEnabled(false);
    m_writeWatch.SetEnabled(false);
    if (ok) ok = ::dup2(fresh, m_fd) >= 0;
    const int saved = errno;
    ::close(fresh);
    errno = saved;
    return ok;
}

bool SocketCore::SetKeepAlive(int idleSec, int intervalSec, int count) {
    if (idleSec <= 0 || intervalSec <= 0 || count <= 0) {
        errno = EINVAL;
        return false;
    }
    m_keepIdle = idleSec;
    m_keepInterval = intervalSec;
    m_keepCount = count;
    return ApplyKeepAlive(m_fd);
}

bool SocketCore::ApplyKeepAlive(int fd) const {
    const int on = 1;
    // Data that stays unacknowledged gives up after the same time as the
    // probes, so a vanished peer is found also while sends are pending.
    const long long total =
        (static_cast<long long>(m_keepIdle) + static_cast<long long>(m_keepInterval) * m_keepCount) * 1000;
    const unsigned int userTimeout = static_cast<unsigned int>(total > UINT_MAX ? UINT_MAX : total);
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &m_keepIdle, sizeof m_keepIdle) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &m_keepInterval, sizeof m_keepInterval) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &m_keepCount, sizeof m_keepCount) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) == 0;
}

bool SocketCore::BeginBlocking() {
    if (m_blocking) return false;
    m_blocking = true;
    m_cancelled = false;
    ++m_held;
    return true;
}

void SocketCore::EndBlocking() {
    m_blocking = false;
    --m_held;
    Refresh();
}

int SocketCore::Wait(Direction direction, const std::function<bool()>& done) {
    const auto self = shared_from_this();  // the socket object may go away meanwhile
    int& waiting = direction == Direction::Read ? m_waitRead : m_waitWrite;
    if (direction != Direction::None) ++waiting;
    Refresh();
    const short wanted = direction == Direction::Read ? POLLIN : POLLOUT;
    platform::ProcessEventsUntil([&] {
        if (detached() || m_cancelled) return true;
        if (done && done()) return true;
        if (direction == Direction::Read && (aheadBytes() > 0 || m_aheadError != 0)) return true;
        if (direction != Direction::None) {
            pollfd p{m_fd, wanted, 0};
            if (::poll(&p, 1, 0) > 0 && p.revents != 0) return true;
        }
        Refresh();  // watch again what a held-back notification switched off
        return false;
    });
    if (direction != Direction::None) --waiting;
    if (detached()) return WSAENOTSOCK;
    Refresh();
    return m_cancelled ? WSAEINTR : 0;
}

}  // namespace platform::net
