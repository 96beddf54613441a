#include "server/link_socket.h"

#include "link/receive_source.h"
#include "link/telnet_codec.h"
#include "platform/ui/afx.h"
#include "server/bridge_limits.h"
#include "server/resources/resource.h"
#include "server/zavhost_dlg.h"

namespace {

// Read failures that need no word to the operator: the peer has gone (reset,
// keep-alive gave up, ...), or the window itself ended the wait as it closed.
bool PeerGone(int error) { return SocketErrorEndsConnection(error) || error == WSAEINTR; }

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

CLinkSocket::CLinkSocket(CZavhostDlg* pDlg) : m_pDlg(pDlg) {}
CLinkSocket::~CLinkSocket() = default;

void CLinkSocket::OnReceive(int nErrorCode) {
    CZavhostDlg* pDlg = m_pDlg;
    if (m_kind == Kind::Undecided) {
        auto ended = linkproto::MessageReadResult::Complete;
        if (!DecideKind(ended)) return End(ended, CAsyncSocket::GetLastError(), pDlg);
        if (m_kind == Kind::Telnet && pDlg && !pDlg->TakeTelnetConnection(this)) return;  // refused and closed
        // Its port opens once the window may reopen: its bytes wait until then.
        if (m_bHeld) return;
    }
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
    End(result, source.Error(), pDlg);
}

void CLinkSocket::End(linkproto::MessageReadResult result, int error, CZavhostDlg* pDlg) {
    // The connection has ended: it is closed and freed (this object with it).
    const bool showError = result == linkproto::MessageReadResult::Error && !PeerGone(error);
    if (pDlg) {
        pDlg->CloseConnection(this);
    } else {
        Close();
    }
    if (!showError) return;
    if (pDlg) {
        pDlg->ShowMessage("接收数据中出错", MB_OK);
    } else {
        AfxMessageBox("接收数据中出错", MB_OK);
    }
}

bool CLinkSocket::DecideKind(linkproto::MessageReadResult& ended) {
    // The byte stays in the connection: the message read or the codec takes it.
    unsigned char first = 0;
    const int peeked = Receive(&first, 1, MSG_PEEK);
    if (peeked != 1) {
        ended = peeked == 0 ? linkproto::MessageReadResult::PeerClosed : linkproto::MessageReadResult::Error;
        return false;
    }
    m_kind = first == linkproto::telnet::kIac ? Kind::Telnet : Kind::LinkLine;
    if (m_kind == Kind::Telnet) m_bLinkConfigured = TRUE;
    return true;
}

linkproto::MessageReadResult CLinkSocket::ReadLinkConfig(linkproto::CReceiveSource& source, CZavhostDlg* pDlg) {
    // The line is read from the start of the first piece; the rest of the
    // message is the port's first data, unless the line was refused.
    bool first = true;
    bool refused = false;
    return m_read.Read(source, [&](const linkproto::MessagePiece& piece) {
        if (!pDlg) return;
        if (first) {
            first = false;
            m_bLinkConfigured = TRUE;
            refused = !pDlg->TakeLinkConfig(this, piece.text, piece.length);
        } else if (!refused) {
            pDlg->SendFirstData(this, piece.text, piece.length);
        }
    });
}

linkproto::MessageReadResult CLinkSocket::ReadData(linkproto::CReceiveSource& source, CZavhostDlg* pDlg) {
    // After the configuration line, how the stream is cut into messages shows
    // nowhere (the port gets the same bytes in the same order), so whatever
    // waits is taken in large receives. One notification takes at most
    // kDataTurnBytes, so that other connections and the device's bytes get
    // their turn.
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
        if (m_pSession) {
            if (!pDlg->TakeTelnetBytes(this, buffer, received)) return linkproto::MessageReadResult::PeerClosed;
        } else {
            if (!flashed) {
                pDlg->FlashNetToSerial();
                flashed = true;
            }
            pDlg->SendToPort(buffer, received);
        }
        // A Receive gives all that has come, up to its size: a short one
        // leaves nothing behind.
    } while (received == static_cast<int>(sizeof buffer) && taken < bridge::kDataTurnBytes && source.Waiting() > 0);
    return linkproto::MessageReadResult::Complete;
}

bool CLinkSocket::SendToClient(const char* data, std::size_t length) {
    if (length == 0) return true;
    if (m_bSending) {
        m_waitingOut.append(data, length);
        return true;
    }
    m_bSending = true;
    bool sent = Send(data, static_cast<int>(length), 0) == static_cast<int>(length);
    while (sent && !m_waitingOut.empty()) {
        std::string next;
        next.swap(m_waitingOut);
        sent = Send(next.data(), static_cast<int>(next.size()), 0) == static_cast<int>(next.size());
    }
    m_bSending = false;
    if (!sent) m_waitingOut.clear();
    return sent;
}

void CLinkSocket::OnClose(int /*nErrorCode*/) {
    // Orderly close, reset or keep-alive giving up: nothing to tell the operator.
    if (CZavhostDlg* pDlg = m_pDlg) {
        pDlg->CloseConnection(this);
    } else {
        Close();
    }
}
