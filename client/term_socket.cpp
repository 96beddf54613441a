#include "client/term_socket.h"

#include <string_view>

#include "client/zavterm_dlg.h"
#include "link/message_read.h"
#include "link/receive_source.h"
#include "platform/ui/afx.h"

namespace {

// The main window, which the shell made the thread's main window, when it
// owns `socket`; null once the window has gone (a socket that outlives its
// window belongs to nobody and shows nothing).
CZavtermDlg* OwnerOf(const CTermSocket* socket) {
    CWinThread* thread = AfxGetThread();
    auto* dialog = thread ? dynamic_cast<CZavtermDlg*>(thread->GetMainWnd()) : nullptr;
    return dialog && dialog->m_pSocket == socket ? dialog : nullptr;
}

}  // namespace

CTermSocket::~CTermSocket() = default;

void CTermSocket::Dispose() {
    m_bDisposed = TRUE;
    if (m_nBusy > 0) {
        // Our own call waits further up this thread's stack: end it; Leave
        // deletes this object once it has returned.
        if (IsBlocking()) CancelBlockingCall();
        return;
    }
    Close();
    delete this;
}

BOOL CTermSocket::Leave() {
    if (--m_nBusy == 0 && m_bDisposed) {
        Close();
        delete this;
        return TRUE;
    }
    return FALSE;
}

BOOL CTermSocket::Connect(LPCTSTR host, UINT port) {
    ++m_nBusy;
    const BOOL result = CSocket::Connect(host, port);
    Leave();
    return result;
}

int CTermSocket::Send(const void* buf, int len, int flags) {
    ++m_nBusy;
    const int result = CSocket::Send(buf, len, flags);
    Leave();
    return result;
}

void CTermSocket::OnReceive(int nErrorCode) {
    CZavtermDlg* dialog = OwnerOf(this);
    if (!dialog) {
        CSocket::OnReceive(nErrorCode);
        return;
    }

    ++m_nBusy;
    linkproto::CMessageRead read;
    linkproto::CReceiveSourceOf<CSocket> source(*this);
    const linkproto::MessageReadResult result = read.Read(source, [&](const linkproto::MessagePiece& piece) {
        // Every piece is shown, those of a message cut short included.
        dialog->m_strIncoming = CString(m_text.Decode(std::string_view(piece.text, piece.length)));
        dialog->AppendReceived();
    });
    const int error = source.Error();
    if (Leave()) return;

    if (result == linkproto::MessageReadResult::PeerClosed ||
        (result == linkproto::MessageReadResult::Error && SocketErrorEndsConnection(error))) {
        ConnectionEnded();
        return;
    }
    if (result == linkproto::MessageReadResult::Error) {
        AfxMessageBox("接收数据中出错", MB_OK, 0);
        return;  // the box's loop may have disposed of this socket
    }
    CSocket::OnReceive(nErrorCode);
}

void CTermSocket::OnClose(int nErrorCode) {
    (void)nErrorCode;
    ConnectionEnded();
}

void CTermSocket::ConnectionEnded() {
    CZavtermDlg* dialog = OwnerOf(this);
    if (!dialog) {
        Close();
        return;
    }
    const std::string tail = m_text.Finish();
    if (!tail.empty()) {
        dialog->m_strIncoming = CString(tail);
        dialog->AppendReceived();
    }
    dialog->OnConnectionEnded(this);  // disposes of this socket
}
