// Stream sockets as the programs use them: CAsyncSocket (notifications on the
// user-interface thread), CSocket (blocking calls that keep messages flowing),
// the socket layer's start-up check, and the free functions `listen` and
// `shutdown` on a socket handle.
//
// Offers and promises:
//  - TCP only (SOCK_STREAM). A socket made by Create with no local address is
//    an IPv6 socket that also takes IPv4 (dual stack); where the system has no
//    IPv6 it is an IPv4 socket. Sockets have SO_REUSEADDR, so a service can
//    listen on its port again right after it stopped (also while connections
//    of the previous run live), while a port that another socket listens on
//    still fails (WSAEADDRINUSE). Ports above 65535 fail (WSAEINVAL) rather
//    than wrap.
//  - Connect takes a dotted IPv4 address, an IPv6 literal (brackets allowed)
//    or a host name; a name is resolved (blocking) and each address is tried
//    in turn until one answers.
//  - Notifications (OnAccept, OnReceive, OnSend, OnClose) are delivered by
//    the event loop of the thread that made the socket (nested loops
//    included), only for the events in the socket's mask. FD_OOB and
//    FD_CONNECT are accepted in the mask and bring nothing: out-of-band data
//    is not reported, and connecting is done by the blocking CSocket::Connect. As with message-based notifications:
//    OnReceive comes when data can be read and comes again after a Receive that left data unread, but not again while
//    the handler has not called Receive; OnAccept likewise waits for Accept (and, after an Accept that failed for want
//    of descriptors, comes again only after a short pause); OnSend comes once after connecting or accepting and again
//    after a Send that found no room. When the peer closes (orderly or reset, or keep-alive gives up) OnClose comes
//    once, after OnReceive for data still unread, and nothing more comes on that socket. No notification of a socket is
//    delivered while one of its own notifications or one of its blocking calls is running; it comes afterwards.
//  - A socket may be closed or deleted inside its own notification, and while
//    one of its blocking calls waits (the call then fails with WSAENOTSOCK
//    and does not touch the object again).
//  - Close and the destructor close the descriptor and stop all watching.
//    Sends never raise SIGPIPE. An accepted socket takes the listening
//    socket's mask.
//  - Errors are the original platform's socket codes (WSAE...), read with
//    CAsyncSocket::GetLastError; they share the thread's last-error slot
//    (last_error.h) as on the original platform.
//
// Not kept: datagram sockets, the socket layer's version data (AfxSocketInit
// ignores its argument), message-based notification ids, shutting down one
// direction only, listen and shutdown on handles that no socket object owns.
// After shutdown a socket reports no more receive or close notifications.
// Sockets need a loop on their thread (platform/core/event_loop.h: a Qt
// application object there, or the platform's own loop).
//
// Code that also includes the system's socket headers must include them
// before this header (SOCK_STREAM is then the system's, with the same value).
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <memory>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// Notification events (the socket's mask).
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

#ifndef SOCK_STREAM
constexpr int SOCK_STREAM = 1;
#endif

// IOCtl command: how many bytes can be received now without waiting. Code that
// also includes the system's headers may see the system's FIONREAD instead;
// IOCtl takes either.
#ifndef FIONREAD
constexpr long FIONREAD = 0x4004667F;
#endif

// Receive flag: the bytes are looked at and stay to be received again.
#ifndef MSG_PEEK
constexpr int MSG_PEEK = 0x2;
#endif

// SetSockOpt's TCP_NODELAY at level IPPROTO_TCP (sends small writes at once,
// with no Nagle delay) are the system's own names.

inline const SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

// How a connection is shut down (shutdown, CAsyncSocket::ShutDown): both ways.
constexpr int SD_BOTH = 2;

// Socket error codes of the original platform.
constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The socket layer can be used: makes and closes a probe socket. FALSE when
// that fails (for example when no descriptor is left). `data` is ignored.
BOOL AfxSocketInit(void* data = nullptr);

// Sets the calling thread's last socket error.
void WSASetLastError(int error);

// True for the errors after which a connection can carry no more data: the
// peer reset or aborted it, the network or keep-alive gave up on it, or it is
// no longer connected.
bool SocketErrorEndsConnection(int error);

// Sets the socket object behind `s` listening, as CAsyncSocket::Listen does
// (0, or SOCKET_ERROR); it then reports connections with OnAccept.
int listen(SOCKET s, int backlog);
// Shuts down both directions of the socket object behind `s` (how: SD_BOTH):
// 0, or SOCKET_ERROR.
int shutdown(SOCKET s, int how);

namespace platform::net {
class SocketCore;
}
class CSocket;

// A non-blocking socket whose events arrive as notifications.
//
// States: unconnected (after Create) -> listening (Listen or listen) or
// connecting (Connect) -> connected (connect done, or made by Accept) ->
// peer closed (OnClose delivered) ; Close from any state.
class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    SOCKET m_hSocket = INVALID_SOCKET;
    operator SOCKET() const { return m_hSocket; }

    // Makes the socket, bound to `port` (0: any) on `address` (null: any
    // local address, IPv6 and IPv4), reporting the events in `events`.
    BOOL Create(UINT port = 0, int type = SOCK_STREAM,
                long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCTSTR address = nullptr);
    // Changes the events reported. Taking FD_READ out stops OnReceive (and
    // OnClose, which comes behind unread data) without reading; putting it
    // back brings OnReceive again when data is waiting, as a fresh request
    // does on the original platform.
    BOOL AsyncSelect(long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);

    BOOL Listen(int backlog = 5);
    // Takes a waiting connection into `connected`, which must have no socket.
    // `addr`/`addrLen`, when given, receive the peer's address (the system's
    // socket address form, truncated to *addrLen).
    virtual BOOL Accept(CAsyncSocket& connected, void* addr = nullptr, int* addrLen = nullptr);
    // Starts connecting: FALSE with WSAEWOULDBLOCK while it goes on (CSocket
    // waits for the outcome), FALSE with another code on failure.
    virtual BOOL Connect(LPCTSTR host, UINT port);

    // At most `len` bytes; SOCKET_ERROR with WSAEWOULDBLOCK when none fits.
    virtual int Send(const void* buf, int len, int flags = 0);
    // Up to `len` bytes; 0 when the peer has closed; SOCKET_ERROR with
    // WSAEWOULDBLOCK when nothing is there yet.
    virtual int Receive(void* buf, int len, int flags = 0);
    virtual void Close();
    BOOL ShutDown(int how);
    // FIONREAD: *argument receives the bytes a Receive would take now without
    // waiting (0 when none, or when the peer has closed). Other commands fail
    // with WSAEINVAL.
    BOOL IOCtl(long command, DWORD* argument);
    // Sets a socket option; only TCP_NODELAY at level IPPROTO_TCP (an int,
    // nonzero: on) is kept; others fail with WSAENOPROTOOPT.
    BOOL SetSockOpt(int optionName, const void* optionValue, int optionLength, int level);

    // Turns on TCP keep-alive: probes after `idleSec` of silence, every
    // `intervalSec`, giving up after `count` unanswered ones; unacknowledged
    // sends give up after the same total time. Giving up arrives as OnClose
    // with WSAETIMEDOUT.
    BOOL EnableKeepAlive(int idleSec, int intervalSec, int count);

    static int GetLastError();

    virtual void OnAccept(int errorCode);
    virtual void OnReceive(int errorCode);
    virtual void OnSend(int errorCode);
    virtual void OnClose(int errorCode);

private:
    friend class platform::net::SocketCore;
    friend class CSocket;
    std::shared_ptr<platform::net::SocketCore> m_core;
};

// A socket whose Connect, Send, Receive and Accept wait until done, running
// the thread's events meanwhile (timers, windows, other sockets go on).
class CSocket : public CAsyncSocket {
public:
    CSocket();
    ~CSocket() override;

    // Waits for the outcome: TRUE connected; FALSE with the reason
    // (WSAECONNREFUSED, WSAETIMEDOUT, WSAHOST_NOT_FOUND, ...).
    BOOL Connect(LPCTSTR host, UINT port) override;
    BOOL Accept(CAsyncSocket& connected, void* addr = nullptr, int* addrLen = nullptr) override;
    // Sends all `len` bytes, waiting for room: `len`, or SOCKET_ERROR.
    int Send(const void* buf, int len, int flags = 0) override;
    // Waits until at least one byte can be read: the count read, 0 when the
    // peer has closed, SOCKET_ERROR on error.
    int Receive(void* buf, int len, int flags = 0) override;
    void Close() override;

    // A blocking call of this socket is waiting.
    BOOL IsBlocking() const;
    // Ends the waiting call; it fails with WSAEINTR.
    void CancelBlockingCall();
};
