// CListenSocket: the bridge server's listening socket. For each connection
// that arrives it makes a CLinkSocket for its window, accepts the connection
// into it and puts it at the end of that window's connection list (the newest
// connection).
//
// The window (one bridge) makes it when the operator starts the network
// service and closes and destroys it when the service stops or the window ends.
#pragma once

#include "platform/net/sockets.h"

class CZavhostDlg;

class CListenSocket : public CSocket {
public:
    explicit CListenSocket(CZavhostDlg* pDlg) : m_pDlg(pDlg) {}
    ~CListenSocket() override = default;

protected:
    void OnAccept(int nErrorCode) override;

private:
    CZavhostDlg* m_pDlg;  // the window whose connections these are; not owned
};
