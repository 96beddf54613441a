// The state behind one socket object: its descriptor, its state, which
// notifications are armed, and the watches (event_loop.h) on the descriptor,
// in the loop of the thread that made it.
//
// Lifetime: the socket object holds the core; a dispatch and a blocking wait
// hold it too, so that the object may be closed or deleted meanwhile. Close
// detaches the core (no owner, no descriptor, watching stopped); the watches
// go with the core's last holder.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/event_loop.h"
#include "platform/net/socket_address.h"
#include "platform/net/sockets.h"

namespace platform::net {

enum class SocketState { Unconnected, Listening, Connecting, Connected, PeerClosed };

class SocketCore : public std::enable_shared_from_this<SocketCore> {
public:
    // Takes `fd` (non-blocking); `owner` receives the notifications.
    SocketCore(int fd, int family, CAsyncSocket* owner, long events);
    ~SocketCore();
    SocketCore(const SocketCore&) = delete;
    SocketCore& operator=(const SocketCore&) = delete;

    // Gives `socket` a new core for `fd` and registers its handle.
    static std::shared_ptr<SocketCore> Adopt(CAsyncSocket& socket, int fd, int family, long events);

    int fd() const { return m_fd; }
    bool detached() const { return m_fd < 0; }
    SocketState state() const { return m_state; }
    int family() const { return m_family; }
    long events() const { return m_events; }
    // A change that adds FD_READ arms OnReceive again (it comes when data waits).
    void SetEvents(long events);
    // Bytes received from the descriptor and not yet taken by a receive.
    std::size_t bufferedBytes() const { return aheadBytes(); }

    // Closes the descriptor and stops everything; the owner is forgotten.
    void Close();

    // Where the socket was bound (kept so that a connect retry can rebind).
    void RememberBinding(const SocketAddress& local) { m_local = local; }

    // One non-blocking receive or send (system flags added); -1 with errno on
    // failure. A receive arms the next OnReceive; a send that finds no room
    // arms OnSend when `armWhenFull`. Small receives are served from a
    // read-ahead buffer filled by one larger system receive: a receive still
    // returns everything that has arrived, up to its length, so callers see
    // the same counts as without it, for a fraction of the system calls.
    ssize_t ReceiveSome(void* buffer, int length, int flags);
    ssize_t SendSome(const void* buffer, int length, int flags, bool armWhenFull);

    // State changes made by the socket object's calls.
    void BecameListening();
    void BecameConnected();
    // Accept was called; `outOfResources`: it failed for want of descriptors
    // or memory, and OnAccept comes again only after a pause (the waiting
    // connection would otherwise notify without end).
    void AcceptCalled(bool outOfResources);
    void ReceiveSideShut();

    // Connecting to each of `addresses` in turn. 0 while an attempt is under
    // way (the blocking Connect waits for its outcome), else the WSA code of
    // the last failure.
    int StartConnect(std::vector<SocketAddress> addresses);
    int connectError() const { return m_connectError; }

    // Keep-alive settings, applied now and to a socket remade by a connect retry.
    bool SetKeepAlive(int idleSec, int intervalSec, int count);

    // Blocking calls (CSocket). BeginBlocking fails (WSAEINPROGRESS) when one
    // is already running on this socket; while it runs, the socket's own
    // notifications are held back. Wait runs the thread's events until
    // `done()` or the descriptor is ready in `direction`, the socket is
    // closed or the call is cancelled: 0, WSAENOTSOCK (closed) or WSAEINTR.
    enum class Direction { None, Read, Write };
    bool BeginBlocking();
    void EndBlocking();
    bool blocking() const { return m_blocking; }
    int Wait(Direction direction, const std::function<bool()>& done = {});
    void Cancel() { m_cancelled = true; }

private:
    enum class Kind { Read, Write };
    DescriptorWatch& WatchOf(Kind kind) { return kind == Kind::Read ? m_readWatch : m_writeWatch; }
    void OnReady(Kind kind);
    void ReadReady();
    void WriteReady();
    int TryNextAddress(int lastError);
    void FinishConnect(int wsaError);
    bool RemakeSocket();
    bool ApplyKeepAlive(int fd) const;
    void Refresh();
    // Read-ahead: moves what the descriptor has into the buffer (one system
    // receive); its result as ::recv gives it.
    ssize_t FillReadAhead();
    // OnReceive for bytes that wait in the read-ahead buffer, which the
    // descriptor's watch cannot see.
    void NoticeReadAhead();
    // Runs one notification of the owner with the socket's notifications held back.
    void Deliver(void (CAsyncSocket::*handler)(int), int errorCode);

    int m_fd;
    int m_family;
    CAsyncSocket* m_owner;
    long m_events;
    SocketState m_state = SocketState::Unconnected;
    SocketAddress m_local;

    bool m_readArmed = false;
    bool m_writeArmed = false;
    bool m_acceptArmed = false;
    bool m_receiveShut = false;

    std::vector<char> m_ahead;     // the read-ahead buffer (made on first use)
    std::size_t m_aheadStart = 0;  // its unread bytes: [m_aheadStart, m_aheadEnd)
    std::size_t m_aheadEnd = 0;
    int m_aheadError = 0;           // an error found behind buffered bytes: reported after them
    bool m_aheadNoticeDue = false;  // a NoticeReadAhead is on its way
    std::size_t aheadBytes() const { return m_aheadEnd - m_aheadStart; }

    int m_held = 0;           // notifications held back: running handlers and blocking calls
    bool m_heldBack = false;  // a notification fired during the hold: watches stay off until it ends
    bool m_blocking = false;
    bool m_cancelled = false;
    int m_waitRead = 0;
    int m_waitWrite = 0;

    std::vector<SocketAddress> m_addresses;
    std::size_t m_nextAddress = 0;
    bool m_usedForConnect = false;
    int m_connectError = 0;

    int m_keepIdle = 0, m_keepInterval = 0, m_keepCount = 0;

    // They belong to this core and go with it, so `this` is valid whenever
    // one calls back.
    DescriptorWatch m_readWatch;
    DescriptorWatch m_writeWatch;
    std::unique_ptr<LoopTimer> m_acceptRetry;  // made at the first accept that lacked resources
};

}  // namespace platform::net
