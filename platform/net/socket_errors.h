// Translation of the system's error numbers into the original platform's socket codes, and
// the thread's last socket error.
#pragma once

namespace platform::net {

// The WSAE... code for an errno value.
int WsaFromErrno(int error);
// The WSA... code for a getaddrinfo result (EAI_...).
int WsaFromResolver(int result);

// Records `errno` (translated) as the thread's last socket error.
void SetErrorFromErrno();

}  // namespace platform::net
