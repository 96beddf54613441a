// CAsyncSocket::SetSockOpt: the one socket option the programs set.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/net/socket_core.h"
#include "platform/net/socket_errors.h"
#include "platform/net/sockets.h"

using platform::net::Fail;
using platform::net::FailFromErrno;

BOOL CAsyncSocket::SetSockOpt(int optionName, const void* optionValue, int optionLength, int level) {
    // A dispatch or a blocking wait can keep the core alive after Close, so a non-null pointer
    // alone does not prove that there is still a descriptor.
    if (!m_core || m_core->detached()) return Fail(WSAENOTSOCK);
    if (level != IPPROTO_TCP || optionName != TCP_NODELAY) return Fail(WSAENOPROTOOPT);
    if (!optionValue || optionLength < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    // Any nonzero int becomes 1, so 5 and -1 both turn the option on.
    const int on = *static_cast<const int*>(optionValue) != 0 ? 1 : 0;
    if (setsockopt(m_core->fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return FailFromErrno();
    return TRUE;
}
