// Translation of the system's error numbers into the socket API's WSA codes,
// the thread's last socket error, and the failures the socket calls share.
#pragma once

#include <sys/socket.h>

#include "platform/core/win_types.h"

namespace platform::net {

// The WSAE... code for an errno value.
int WsaFromErrno(int error);
// The WSA... code for a getaddrinfo result (EAI_...).
int WsaFromResolver(int result);

// Records `errno` (translated) as the thread's last socket error.
void SetErrorFromErrno();

// The failures of the socket calls: each records the code as the thread's last
// socket error and returns what the call returns on failure.
BOOL Fail(int wsaError);      // FALSE
BOOL FailFromErrno();         // FALSE, with errno's code
int IoFailure(int wsaError);  // SOCKET_ERROR

// Send and receive flags that mean the same here as in the socket API (peek,
// don't route); the programs pass none.
constexpr int kPassedFlags = MSG_PEEK | MSG_DONTROUTE;

// What a send or a receive refuses before it starts: no socket, a bad buffer,
// flags the socket does not pass on; 0 when it may go on.
int TransferRefusal(bool hasSocket, const void* buf, int len, int flags);

}  // namespace platform::net
