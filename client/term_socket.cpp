#include "client/term_socket.h"

#include <string_view>

#include "client/client_defaults.h"
#include "client/zavterm_dlg.h"
#include "link/message_read.h"
#include "link/telnet_codec.h"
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

CTermSocket::CTermSocket() : m_queue(client::kSendQueueLimit) {}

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

int CTermSocket::Send(const void* buf, int len, int) {
    if (m_nSendError) {
        WSASetLastError(m_nSendError);
        return SOCKET_ERROR;
    }
    if (len < 0 || (!buf && len > 0)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (!m_queue.Push(std::string(static_cast<const char*>(buf), static_cast<std::size_t>(len)))) {
        WSASetLastError(WSAENOBUFS);
        return SOCKET_ERROR;
    }
    if (!Flush()) {
        WSASetLastError(m_nSendError);
        return SOCKET_ERROR;
    }
    return len;
}

int CTermSocket::UnsentBytes() const { return static_cast<int>(m_queue.Bytes()) + m_nDropped; }

int CTermSocket::DropNewest(int count) {
    return count > 0 ? static_cast<int>(m_queue.DropNewest(static_cast<std::size_t>(count))) : 0;
}

bool CTermSocket::SendCommand(const std::string& bytes) {
    if (m_nSendError || bytes.size() > client::kCommandQueueLimit - m_ahead.size()) return false;
    m_ahead += bytes;
    return Flush();
}

bool CTermSocket::Flush() {
    while (!m_ahead.empty() || !m_queue.Empty()) {
        const bool ahead = !m_ahead.empty();
        const std::string_view next = ahead ? std::string_view(m_ahead) : NextDataOnWire();
        // The connection's own non-blocking send: it takes what fits now.
        const int sent = CAsyncSocket::Send(next.data(), static_cast<int>(next.size()), 0);
        if (sent > 0) {
            if (ahead)
                m_ahead.erase(0, static_cast<std::size_t>(sent));
            else
                TakeData(next, sent);
            continue;
        }
        const int error = sent == SOCKET_ERROR ? GetLastError() : WSAECONNABORTED;
        if (error == WSAEWOULDBLOCK) return true;  // OnSend comes when there is room
        m_nSendError = error;
        m_nDropped += static_cast<int>(m_queue.Clear());
        m_ahead.clear();
        return false;
    }
    return true;
}

std::string_view CTermSocket::NextDataOnWire() {
    const std::string_view front = m_queue.Front();
    m_bSliceEscaped = false;
    if (!m_bEscaping) return front;
    const std::string_view slice = front.substr(0, client::kEscapeSliceBytes);
    m_bSliceEscaped = slice.find('\xFF') != std::string_view::npos;
    if (!m_bSliceEscaped) return slice;
    m_escaped.clear();
    linkproto::CTelnetCodec::EscapeData(slice.data(), slice.size(), m_escaped);
    return m_escaped;
}

void CTermSocket::TakeData(std::string_view wire, int wireBytes) {
    std::size_t data = static_cast<std::size_t>(wireBytes);
    if (m_bSliceEscaped) {
        // Each data byte is one wire byte, or two for 0xFF: walk the pairs.
        const std::size_t taken = static_cast<std::size_t>(wireBytes);
        std::size_t onWire = 0;
        for (data = 0; onWire < taken; ++data) onWire += wire[onWire] == '\xFF' ? 2 : 1;
        if (onWire > taken) m_ahead.push_back('\xFF');  // the pair's second half is owed
    }
    m_queue.Consume(data);
    m_nTaken += data;
}

void CTermSocket::OnSend(int nErrorCode) {
    if (m_nSendError || Flush()) {
        CSocket::OnSend(nErrorCode);
        if (CZavtermDlg* dialog = OwnerOf(this); dialog && !m_nSendError) dialog->OnSendRoom();
        return;
    }
    // Sending broke: the connection is of no more use.
    ConnectionEnded();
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
    const linkproto::MessageReadResult result = read.Read(
        source,
        [&](const linkproto::MessagePiece& piece) {
            // Every piece is handed on, those of a message cut short included.
            dialog->ReceiveBytes(piece.text, piece.length, piece.complete);
        },
        client::kReceiveTurnBytes);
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
    dialog->OnConnectionEnded(this);  // disposes of this socket
}
