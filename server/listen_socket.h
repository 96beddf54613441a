// CListenSocket: the bridge server's listening socket. For each connection
// that arrives it makes a CLinkSocket, accepts the connection into it and puts
// it at the end of the main window's connection list (the newest connection).
//
// The main window makes it when the operator starts the network service and
// closes and destroys it when the service stops or the window ends.
#pragma once

#include "platform/net/sockets.h"

class CListenSocket : public CSocket {
public:
    CListenSocket() = default;
    ~CListenSocket() override = default;

protected:
    void OnAccept(int nErrorCode) override;
};
