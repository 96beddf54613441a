#include "server/link_socket.h"

#include "platform/ui/afx.h"
#include "server/resources/resource.h"
#include "server/zavhost_dlg.h"

namespace {

// The connection as the message read's source; keeps the error code of a
// failed Receive, before the bytes read so far are handed on (which may change
// the thread's last error).
class CRecordingSource final : public linkproto::CReceiveSource {
public:
    explicit CRecordingSource(CSocket& socket) : m_socket(socket) {}
    int Receive(void* buffer, int length, int flags) override {
        const int result = m_socket.Receive(buffer, length, flags);
        if (result == SOCKET_ERROR) m_nError = CAsyncSocket::GetLastError();
        return result;
    }
    int m_nError = 0;

private:
    CSocket& m_socket;
};

// Read failures that mean the peer has gone (reset, keep-alive gave up) or
// that the server itself ended the wait: the connection closes without a word.
bool PeerGone(int error) {
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAEINTR:
        return true;
    default:
        return false;
    }
}

CZavhostDlg* MainDlg() { return static_cast<CZavhostDlg*>(AfxGetThread()->GetMainWnd()); }

}  // namespace

void CLinkSocket::OnReceive(int nErrorCode) {
    CZavhostDlg* pDlg = MainDlg();
    CRecordingSource source(*this);
    bool flashed = false;
    const auto result = m_read.Read(source, [&](const linkproto::MessagePiece& piece) {
        if (!m_bLinkConfigured) {
            // The whole first message is the configuration line; the line is
            // its last chunk. Pieces before the end belong to it, not to the port.
            if (piece.complete) {
                m_bLinkConfigured = TRUE;
                if (pDlg) pDlg->TakeLinkConfig(CString(piece.lastChunk, piece.lastChunkLength));
            }
            return;
        }
        if (!pDlg || piece.length == 0) return;
        if (!flashed) {
            pDlg->FlashNetToSerial();
            flashed = true;
        }
        pDlg->SendToPort(CString(piece.text, piece.length));
    });

    if (result == linkproto::MessageReadResult::Complete) {
        CAsyncSocket::OnReceive(nErrorCode);
        return;
    }
    // The connection has ended: it is closed and freed (this object with it).
    const bool showError = result == linkproto::MessageReadResult::Error && !PeerGone(source.m_nError);
    if (pDlg) {
        pDlg->CloseConnection(this);
    } else {
        Close();
    }
    if (showError) AfxMessageBox("接收数据中出错", MB_OK);
}

void CLinkSocket::OnClose(int /*nErrorCode*/) {
    // Orderly close, reset or keep-alive giving up: nothing to tell the operator.
    if (CZavhostDlg* pDlg = MainDlg()) {
        pDlg->CloseConnection(this);
    } else {
        Close();
    }
}
