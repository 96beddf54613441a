// The socket layer's free functions: start-up check, last error, and listen
// and shutdown on the handle of a socket object.
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/last_error.h"
#include "platform/net/socket_errors.h"
#include "platform/net/socket_registry.h"
#include "platform/net/sockets.h"

BOOL AfxSocketInit(void*) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return platform::net::FailFromErrno();
    ::close(probe);
    return TRUE;
}

void WSASetLastError(int error) { ::SetLastError(static_cast<DWORD>(error)); }

int listen(SOCKET s, int backlog) {
    if (CAsyncSocket* socket = platform::net::FindSocket(s)) return socket->Listen(backlog) ? 0 : SOCKET_ERROR;
    return platform::net::IoFailure(WSAENOTSOCK);
}

int shutdown(SOCKET s, int how) {
    if (CAsyncSocket* socket = platform::net::FindSocket(s)) return socket->ShutDown(how) ? 0 : SOCKET_ERROR;
    return platform::net::IoFailure(WSAENOTSOCK);
}
