/*
 * Switches turn errno values and resolver results into WSA codes; the failure helpers store a code
 * in the thread's last-error slot and return the caller's failure value, so a socket call can fail
 * in a single return statement. Helpers that read errno must run before another system call can
 * overwrite it.
 */
#include "platform/net/socket_errors.h"

#include <netdb.h>

#include <cerrno>

#include "platform/net/sockets.h"

namespace platform::net {

int WsaFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK equals EAGAIN on Linux, so this covers both; a second label would not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    // A send on a broken connection gives EPIPE; mapped like a reset, it makes
    // SocketErrorEndsConnection return true.
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

int WsaFromResolver(int result) {
    switch (result) {
    case 0: return 0;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    // The cause is in errno here, so nothing may change errno between the resolver's return and
    // this call.
    case EAI_SYSTEM: return WsaFromErrno(errno);
    default: return WSAHOST_NOT_FOUND;
    }
}

void SetErrorFromErrno() { WSASetLastError(WsaFromErrno(errno)); }

BOOL Fail(int wsaError) {
    WSASetLastError(wsaError);
    return FALSE;
}

BOOL FailFromErrno() {
    SetErrorFromErrno();
    return FALSE;
}

int IoFailure(int wsaError) {
    WSASetLastError(wsaError);
    return SOCKET_ERROR;
}

int TransferRefusal(bool hasSocket, const void* buf, int len, int flags) {
    if (!hasSocket) return WSAENOTSOCK;
    // A null buffer passes with length 0 but not with 1; a negative length fails with any buffer.
    if (len < 0 || (!buf && len > 0)) return WSAEFAULT;
    // One bit outside the mask refuses the call: MSG_PEEK passes, MSG_PEEK | MSG_OOB does not.
    if (flags & ~kPassedFlags) return WSAEOPNOTSUPP;
    return 0;
}

}  // namespace platform::net

// Codes such as WSAEWOULDBLOCK and WSAEINTR give false, since the connection survives them.
bool SocketErrorEndsConnection(int error) {
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAENETDOWN:
    case WSAETIMEDOUT:
    case WSAENOTCONN:
    case WSAESHUTDOWN: return true;
    default: return false;
    }
}
