// The socket layer's free functions: start-up check, last error, and listen
// and shutdown on a bare handle.
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include "platform/core/last_error.h"
#include "platform/net/socket_errors.h"
#include "platform/net/sockets.h"

BOOL AfxSocketInit(void*) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        platform::net::SetErrorFromErrno();
        return FALSE;
    }
    ::close(probe);
    return TRUE;
}

int WSAGetLastError() { return static_cast<int>(::GetLastError()); }

void WSASetLastError(int error) { ::SetLastError(static_cast<DWORD>(error)); }

int listen(SOCKET s, int backlog) {
    if (CAsyncSocket* socket = CAsyncSocket::FromHandle(s)) return socket->Listen(backlog) ? 0 : SOCKET_ERROR;
    if (s > static_cast<SOCKET>(INT_MAX)) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (::listen(static_cast<int>(s), backlog) < 0) {
        platform::net::SetErrorFromErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

int shutdown(SOCKET s, int how) {
    if (CAsyncSocket* socket = CAsyncSocket::FromHandle(s)) return socket->ShutDown(how) ? 0 : SOCKET_ERROR;
    if (s > static_cast<SOCKET>(INT_MAX)) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    const int systemHow = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : how == SD_BOTH ? SHUT_RDWR : -1;
    if (systemHow < 0) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (::shutdown(static_cast<int>(s), systemHow) < 0) {
        platform::net::SetErrorFromErrno();
        return SOCKET_ERROR;
    }
    return 0;
}
