// Which socket object owns a handle, for the functions that take a bare
// handle (listen, shutdown).
#pragma once

#include "platform/core/win_types.h"

class CAsyncSocket;

namespace platform::net {

void RegisterSocket(SOCKET handle, CAsyncSocket* socket);
void UnregisterSocket(SOCKET handle);
CAsyncSocket* FindSocket(SOCKET handle);

}  // namespace platform::net
