#include "client/zavterm_dlg.h"

#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "platform/kernel/sync.h"

namespace {

// The highest TCP port; a larger number must not wrap around to another port.
constexpr UINT kHighestPort = 65535;
// Pause between shutting the connection down and closing the socket on "断开".
constexpr DWORD kDisconnectPauseMs = 50;
// Every notification of the client socket.
constexpr long kClientSocketEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

}  // namespace

CZavtermDlg::CZavtermDlg(CWnd* pParent)
    : CShellDlg(IDD_MAIN, pParent),
      m_bConnected(FALSE),
      m_pSocket(nullptr),
      m_strServerAddress("127.0.0.1"),
      m_nServerPort(5050),
      m_strLinkConfig("COM1:115200,8,N,1") {}

// The socket is left alone: when the program ends while connected, the
// connection lasts until the process ends.
CZavtermDlg::~CZavtermDlg() = default;

void CZavtermDlg::DoDataExchange(CDataExchange* pDX) {
    CShellDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RECEIVE_TEXT, m_ctlReceived);
    DDX_Text(pDX, IDC_SERVER_ADDRESS, m_strServerAddress);
    DDX_Text(pDX, IDC_SERVER_PORT, m_nServerPort);
    DDX_Text(pDX, IDC_SEND_TEXT, m_strSendText);
    DDX_Text(pDX, IDC_RECEIVE_TEXT, m_strReceived);
    DDX_Text(pDX, IDC_LINK_CONFIG, m_strLinkConfig);
}

BEGIN_MESSAGE_MAP(CZavtermDlg, CShellDlg)
    SHELL_MESSAGE_MAP_ENTRIES()
    ON_BN_CLICKED(IDC_CONNECT, OnConnectServer)
    ON_BN_CLICKED(IDC_DISCONNECT, OnDisconnectServer)
    ON_BN_CLICKED(IDC_SEND, OnSendData)
END_MESSAGE_MAP()

BOOL CZavtermDlg::OnInitDialog() {
    CShellDlg::OnInitDialog();

    SetButtonStates();
    return TRUE;
}

void CZavtermDlg::SetButtonStates() {
    GetDlgItem(IDC_CONNECT)->EnableWindow(!m_bConnected);
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(m_bConnected);
}

void CZavtermDlg::DestroySocket() {
    CTermSocket* socket = m_pSocket;
    m_pSocket = nullptr;
    if (socket) socket->Dispose();
}

BOOL CZavtermDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        CWnd* sendBox = GetDlgItem(IDC_SEND_TEXT);
        if (sendBox && pMsg->hwnd == sendBox->GetSafeHwnd()) {
            OnSendData();
            return TRUE;
        }
    }
    return CShellDlg::PreTranslateMessage(pMsg);
}

void CZavtermDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndWaitingCall();
    EndDialog(IDOK);
}

void CZavtermDlg::OnCancel() {
    EndWaitingCall();
    EndDialog(IDCANCEL);
}

void CZavtermDlg::EndWaitingCall() {
    if (!m_pSocket || !m_pSocket->IsBlocking()) return;
    m_bConnected = FALSE;
    DestroySocket();
    SetButtonStates();
}

void CZavtermDlg::OnConnectServer() {
    // Connect keeps the window's events flowing while it waits: a second
    // click meanwhile must not start another attempt.
    if (m_pSocket) return;

    UpdateData(TRUE);

    m_pSocket = new CTermSocket;
    m_pSocket->Create(0, SOCK_STREAM, kClientSocketEvents, nullptr);
    m_bConnected = m_nServerPort <= kHighestPort && m_pSocket->Connect(m_strServerAddress, m_nServerPort);
    if (!m_pSocket) {
        // The window ended while the attempt waited; the attempt ended with it.
        m_bConnected = FALSE;
    } else if (!m_bConnected) {
        AfxMessageBox("连接服务器失败", MB_OK, 0);
        DestroySocket();
    } else if (!m_strLinkConfig.IsEmpty()) {
        m_pSocket->Send(m_strLinkConfig, m_strLinkConfig.GetLength(), 0);
    }

    SetButtonStates();
}

void CZavtermDlg::OnDisconnectServer() {
    if (!m_bConnected) return;

    if (shutdown(m_pSocket->m_hSocket, SD_BOTH) != SOCKET_ERROR) {
        m_bConnected = FALSE;
        Sleep(kDisconnectPauseMs);
        DestroySocket();
    }

    SetButtonStates();
}

void CZavtermDlg::OnSendData() {
    if (!m_bConnected) {
        AfxMessageBox("没有连接网络", MB_OK, 0);
        return;
    }

    UpdateData(TRUE);
    if (m_pSocket && !m_strSendText.IsEmpty()) m_pSocket->Send(m_strSendText, m_strSendText.GetLength(), 0);
}

void CZavtermDlg::AppendReceived() {
    // An empty selection at the end, replaced by the text: the box's whole
    // text is never read or set here.
    const int n = m_ctlReceived.GetWindowTextLength();
    m_ctlReceived.SendMessage(EM_SETSEL, static_cast<WPARAM>(n), static_cast<LPARAM>(n));
    m_ctlReceived.SendMessage(EM_SCROLLCARET, 0, 0);
    m_ctlReceived.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(m_strIncoming)));
    m_strReceived += m_strIncoming;
}

void CZavtermDlg::OnConnectionEnded(CTermSocket* pSocket) {
    if (pSocket != m_pSocket) {
        pSocket->Dispose();
        return;
    }
    m_bConnected = FALSE;
    DestroySocket();
    SetButtonStates();
}
