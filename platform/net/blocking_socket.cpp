// CSocket: blocking calls on top of CAsyncSocket that run the thread's events
// while they wait. The socket object may be closed or deleted during the wait
// (by another notification); the calls then fail without touching it again.
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/socket_core.h"
#include "platform/net/socket_errors.h"
#include "platform/net/sockets.h"

using platform::net::SocketCore;
using platform::net::SocketState;
using Direction = SocketCore::Direction;

namespace {

using platform::net::Fail;
using platform::net::IoFailure;
using platform::net::TransferRefusal;

// Marks `core` as blocked for the duration of a call.
class BlockingScope {
public:
    // BeginBlocking refuses when a call already runs on this core, for example one made from a
    // handler inside the outer call's wait. While the scope lasts, this socket's notifications are
    // held back.
    explicit BlockingScope(const std::shared_ptr<SocketCore>& core) : m_core(core), m_ok(core->BeginBlocking()) {}
    ~BlockingScope() {
        // A refused scope must not end the blocking state, which belongs to the outer call.
        if (m_ok) m_core->EndBlocking();
    }
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;
    bool ok() const { return m_ok; }

private:
    std::shared_ptr<SocketCore> m_core;
    bool m_ok;
};

}  // namespace

CSocket::CSocket() = default;

// Closes while the CSocket part still exists; the base destructor then finds nothing left to
// close.
CSocket::~CSocket() { CAsyncSocket::Close(); }

BOOL CSocket::Connect(LPCTSTR host, UINT port) {
    // The local reference keeps the core alive if a handler deletes this object during the wait;
    // after the wait just the core is used.
    const auto core = m_core;
    if (!core) return Fail(WSAENOTSOCK);
    BlockingScope scope(core);
    if (!scope.ok()) return Fail(WSAEINPROGRESS);
    if (CAsyncSocket::Connect(host, port)) return TRUE;
    if (GetLastError() != WSAEWOULDBLOCK) return FALSE;
    // No direction is needed: the core watches a connecting descriptor by itself and may go
    // through several addresses before the state changes.
    const int waited = core->Wait(Direction::None, [&] { return core->state() != SocketState::Connecting; });
    if (waited != 0) return Fail(waited);
    if (core->state() == SocketState::Connected) return TRUE;
    return Fail(core->connectError());
}

BOOL CSocket::Accept(CAsyncSocket& connected, void* addr, int* addrLen) {
    const auto core = m_core;
    if (!core) return Fail(WSAENOTSOCK);
    BlockingScope scope(core);
    if (!scope.ok()) return Fail(WSAEINPROGRESS);
    for (;;) {
        if (CAsyncSocket::Accept(connected, addr, addrLen)) return TRUE;
        if (GetLastError() != WSAEWOULDBLOCK) return FALSE;
        // Returns 0 only while this object still owns the core.
        if (const int waited = core->Wait(Direction::Read)) return Fail(waited);
    }
}

int CSocket::Send(const void* buf, int len, int flags) {
    const auto core = m_core;
    if (const int refused = TransferRefusal(core != nullptr, buf, len, flags)) return IoFailure(refused);
    BlockingScope scope(core);
    if (!scope.ok()) return IoFailure(WSAEINPROGRESS);
    const char* data = static_cast<const char*>(buf);
    int sent = 0;
    while (sent < len) {
        // Passes false because this loop waits for room itself and needs no OnSend. If 6000 of
        // 10000 bytes are taken, the next round offers the remaining 4000 from data + 6000.
        const ssize_t n = core->SendSome(data + sent, len - sent, flags, false);
        if (n >= 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR) continue;
        // A failure after some rounds returns just the error; the count of bytes already sent is
        // not reported.
        if (errno != EAGAIN) return IoFailure(platform::net::WsaFromErrno(errno));
        if (const int waited = core->Wait(Direction::Write)) return IoFailure(waited);
    }
    return len;
}

int CSocket::Receive(void* buf, int len, int flags) {
    const auto core = m_core;
    if (const int refused = TransferRefusal(core != nullptr, buf, len, flags)) return IoFailure(refused);
    BlockingScope scope(core);
    if (!scope.ok()) return IoFailure(WSAEINPROGRESS);
    for (;;) {
        const ssize_t n = core->ReceiveSome(buf, len, flags);
        // Returns with whatever has arrived, which may be less than len; 0 for a positive len
        // means that the peer has closed.
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return IoFailure(platform::net::WsaFromErrno(errno));
        if (const int waited = core->Wait(Direction::Read)) return IoFailure(waited);
    }
}

void CSocket::Close() { CAsyncSocket::Close(); }

BOOL CSocket::IsBlocking() const { return m_core && m_core->blocking(); }

void CSocket::CancelBlockingCall() {
    // A cancelled wait ends with WSAEINTR, which the blocking call reports as its error. The next
    // call starts uncancelled because BeginBlocking clears the mark.
    if (m_core) m_core->Cancel();
}
