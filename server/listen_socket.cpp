#include "server/listen_socket.h"

#include <memory>

#include "platform/ui/afx.h"
#include "server/bridge_limits.h"
#include "server/link_socket.h"
#include "server/zavhost_dlg.h"

void CListenSocket::OnAccept(int nErrorCode) {
    auto connection = std::make_unique<CLinkSocket>(m_pDlg);
    CZavhostDlg* pDlg = m_pDlg;
    if (Accept(*connection) && pDlg) {
        // A peer that vanishes without closing is found by keep-alive and
        // reported as a close, so that its connection does not stay forever.
        connection->EnableKeepAlive(bridge::kKeepAliveIdleSec, bridge::kKeepAliveIntervalSec, bridge::kKeepAliveProbes);
        // An interactive link: a small batch goes out at once, not held back
        // behind Nagle's rule while an acknowledgement is delayed.
        const int noDelay = 1;
        connection->SetSockOpt(TCP_NODELAY, &noDelay, sizeof noDelay, IPPROTO_TCP);
        pDlg->m_connections.AddTail(connection.release());
    }
    // Otherwise the new socket is closed and freed here; the list stays as it was.
    CAsyncSocket::OnAccept(nErrorCode);
}
