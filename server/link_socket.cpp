#include "server/link_socket.h"

#include "link/receive_source.h"
#include "platform/ui/afx.h"
#include "server/bridge_limits.h"
#include "server/resources/resource.h"
#include "server/zavhost_dlg.h"

namespace {

// Read failures that need no word to the operator: the peer has gone (reset,
// keep-alive gave up, ...), or the window itself ended the wait as it closed.
bool PeerGone(int error) { return SocketErrorEndsConnection(error) || error == WSAEINTR; }

CZavhostDlg* MainDlg() { return static_cast<CZavhostDlg*>(AfxGetThread()->GetMainWnd()); }

// The connection as the message read sees it. Data for a port whose write
// queue has filled meanwhile ends the message there: the rest waits in the
// connection (and TCP holds the peer back) until the queue has room.
class CLinkSource final : public linkproto::CReceiveSourceOf<CSocket> {
public:
    CLinkSource(CSocket& socket, CZavhostDlg* pDlg, bool feedsPort)
        : CReceiveSourceOf(socket), m_pDlg(pDlg), m_bFeedsPort(feedsPort) {}
    int Waiting() override {
        if (m_bFeedsPort && m_pDlg && m_pDlg->PortIsBackedUp()) return 0;
        return CReceiveSourceOf::Waiting();
    }

private:
    CZavhostDlg* m_pDlg;
    bool m_bFeedsPort;
};

}  // namespace

void CLinkSocket::OnReceive(int nErrorCode) {
    CZavhostDlg* pDlg = MainDlg();
    if (m_bLinkConfigured && pDlg && pDlg->PortIsBackedUp()) {
        // Nothing is read: the data waits in the connection until the queue has room.
        pDlg->HoldConnection(this);
        return;
    }
    CLinkSource source(*this, pDlg, m_bLinkConfigured);
    const auto result = m_bLinkConfigured ? ReadData(source, pDlg) : ReadLinkConfig(source, pDlg);

    if (result == linkproto::MessageReadResult::Complete) {
        CAsyncSocket::OnReceive(nErrorCode);
        return;
    }
    // The connection has ended: it is closed and freed (this object with it).
    const bool showError = result == linkproto::MessageReadResult::Error && !PeerGone(source.Error());
    if (pDlg) {
        pDlg->CloseConnection(this);
    } else {
        Close();
    }
    if (showError) AfxMessageBox("接收数据中出错", MB_OK);
}

linkproto::MessageReadResult CLinkSocket::ReadLinkConfig(linkproto::CReceiveSource& source, CZavhostDlg* pDlg) {
    return m_read.Read(source, [&](const linkproto::MessagePiece& piece) {
        // The whole first message is the configuration line; the line is its
        // last chunk. Pieces before the end belong to it, not to the port.
        if (!piece.complete || m_bLinkConfigured) return;
        m_bLinkConfigured = TRUE;
        if (pDlg) pDlg->TakeLinkConfig(CString(piece.lastChunk, piece.lastChunkLength));
    });
}

linkproto::MessageReadResult CLinkSocket::ReadData(linkproto::CReceiveSource& source, CZavhostDlg* pDlg) {
    // After the configuration line, how the stream is cut into messages shows
    // nowhere (the port gets the same bytes in the same order), so whatever
    // waits is taken in large receives and queued as large texts. One
    // notification takes at most kDataTurnBytes, so that other connections
    // and the device's bytes get their turn.
    char buffer[bridge::kDataReceiveSize];
    std::size_t taken = 0;
    bool flashed = false;
    int received = 0;
    do {
        received = source.Receive(buffer, static_cast<int>(sizeof buffer), 0);
        if (received == 0) return linkproto::MessageReadResult::PeerClosed;
        if (received < 0 || received > static_cast<int>(sizeof buffer)) return linkproto::MessageReadResult::Error;
        taken += static_cast<std::size_t>(received);
        if (!pDlg) continue;
        if (!flashed) {
            pDlg->FlashNetToSerial();
            flashed = true;
        }
        pDlg->SendToPort(buffer, received);
        // A Receive gives all that has come, up to its size: a short one
        // leaves nothing behind.
    } while (received == static_cast<int>(sizeof buffer) && taken < bridge::kDataTurnBytes && source.Waiting() > 0);
    return linkproto::MessageReadResult::Complete;
}

void CLinkSocket::OnClose(int /*nErrorCode*/) {
    // Orderly close, reset or keep-alive giving up: nothing to tell the operator.
    if (CZavhostDlg* pDlg = MainDlg()) {
        pDlg->CloseConnection(this);
    } else {
        Close();
    }
}
