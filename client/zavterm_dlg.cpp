#include "client/zavterm_dlg.h"

#include "client/client_defaults.h"
#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "client/wire_text.h"
#include "link/link_limits.h"
#include "platform/kernel/sync.h"

namespace {

// Every notification of the client socket.
constexpr long kClientSocketEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

struct LineEndingChoice {
    UINT command;
    const char* text;    // in the menu
    const char* ending;  // appended to a send
};
constexpr LineEndingChoice kLineEndings[] = {
    {IDM_LINE_END_NONE, "无(&N)", ""},
    {IDM_LINE_END_CR, "CR(&C)", "\r"},
    {IDM_LINE_END_LF, "LF(&L)", "\n"},
    {IDM_LINE_END_CRLF, "CR+LF(&B)", "\r\n"},
};

// The log file: the file dialog's filter.
constexpr const char kLogFilter[] = "记录文件 (*.log)|*.log|所有文件 (*.*)|*.*||";

bool IsUtf8Lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

CZavtermDlg::CZavtermDlg(CWnd* pParent)
    : CShellDlg(IDD_MAIN, pParent),
      m_bConnected(FALSE),
      m_pSocket(nullptr),
      m_strServerAddress("127.0.0.1"),
      m_nServerPort(linkproto::kDefaultServicePort),
      m_strLinkConfig("COM1:115200,8,N,1"),
      m_nLineEnding(LineEndNone),
      m_bHexView(FALSE) {}

// The socket is left alone: when the program ends while connected, the
// connection lasts until the process ends. The log file closes with m_log.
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

    // The remembered choices; anything but a known value is the default.
    if (CWinApp* app = AfxGetApp()) {
        const int ending =
            static_cast<int>(app->GetProfileInt(client::kProfileSection, client::kProfileLineEnding, LineEndNone));
        m_nLineEnding = ending >= LineEndNone && ending <= LineEndCrLf ? ending : LineEndNone;
        m_bHexView = app->GetProfileInt(client::kProfileSection, client::kProfileHexView, 0) == 1;
    }
    AddTerminalMenu();

    SetButtonStates();
    return TRUE;
}

void CZavtermDlg::AddTerminalMenu() {
    CMenu* sysMenu = GetSystemMenu(FALSE);
    if (!sysMenu) return;
    CMenu endings;
    endings.CreatePopupMenu();
    for (const LineEndingChoice& choice : kLineEndings) endings.AppendMenu(MF_STRING, choice.command, choice.text);
    sysMenu->AppendMenu(MF_SEPARATOR);
    sysMenu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(endings.Detach()), "发送结尾(&E)");
    sysMenu->AppendMenu(MF_STRING, IDM_HEX_VIEW, "十六进制显示(&H)");
    sysMenu->AppendMenu(MF_STRING, IDM_LOG_TO_FILE, "记录到文件(&L)...");
    sysMenu->AppendMenu(MF_STRING, IDM_CLEAR_RECEIVED, "清除接收数据(&D)");
    UpdateTerminalMenu();
}

void CZavtermDlg::UpdateTerminalMenu() {
    CMenu* sysMenu = GetSystemMenu(FALSE);
    if (!sysMenu) return;
    for (int i = 0; i < sysMenu->GetMenuItemCount(); ++i) {
        CMenu* sub = sysMenu->GetSubMenu(i);
        if (sub && sub->GetMenuState(IDM_LINE_END_NONE, MF_BYCOMMAND) != static_cast<UINT>(-1))
            sub->CheckMenuRadioItem(IDM_LINE_END_NONE, IDM_LINE_END_CRLF, kLineEndings[m_nLineEnding].command,
                                    MF_BYCOMMAND);
    }
    sysMenu->CheckMenuItem(IDM_HEX_VIEW, MF_BYCOMMAND | (m_bHexView ? MF_CHECKED : MF_UNCHECKED));
    sysMenu->CheckMenuItem(IDM_LOG_TO_FILE, MF_BYCOMMAND | (m_log.IsOpen() ? MF_CHECKED : MF_UNCHECKED));
}

void CZavtermDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    const UINT command = nID & 0xFFF0;
    for (int ending = LineEndNone; ending <= LineEndCrLf; ++ending) {
        if (command == kLineEndings[ending].command) {
            ChooseLineEnding(ending);
            return;
        }
    }
    switch (command) {
    case IDM_HEX_VIEW: ToggleHexView(); return;
    case IDM_LOG_TO_FILE: ToggleLog(); return;
    case IDM_CLEAR_RECEIVED: ClearReceived(); return;
    default: CShellDlg::OnSysCommand(nID, lParam); return;
    }
}

void CZavtermDlg::ChooseLineEnding(int ending) {
    m_nLineEnding = ending;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(client::kProfileSection, client::kProfileLineEnding, ending);
    UpdateTerminalMenu();
}

void CZavtermDlg::ToggleHexView() {
    // A character cut off before the switch shows as what it was: text.
    if (!m_bHexView) Show(m_receiveText.Finish());
    m_bHexView = !m_bHexView;
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(client::kProfileSection, client::kProfileHexView, m_bHexView ? 1 : 0);
    UpdateTerminalMenu();
}

void CZavtermDlg::ToggleLog() {
    if (m_log.IsOpen()) {
        const std::string path = m_log.Path();
        if (!m_log.Close()) {
            CString text;
            text.Format("写入记录文件失败：%s\n%s", path.c_str(), m_log.ErrorText().c_str());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
        }
        UpdateTerminalMenu();
        return;
    }
    CFileDialog dialog(FALSE, "log", "zavterm.log", OFN_HIDEREADONLY, kLogFilter, this);
    if (dialog.DoModal() == IDOK) {
        const std::string path = dialog.GetPathName().str();
        if (!m_log.Open(path)) {
            CString text;
            text.Format("无法打开记录文件：%s\n%s", path.c_str(), m_log.ErrorText().c_str());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
        }
    }
    UpdateTerminalMenu();
}

std::string CZavtermDlg::LogPath() const { return m_log.IsOpen() ? m_log.Path() : std::string(); }

void CZavtermDlg::ClearReceived() {
    m_ctlReceived.SetWindowText("");
    m_strReceived.Empty();
    m_receiveLines.Restart();
}

void CZavtermDlg::SetButtonStates() {
    GetDlgItem(IDC_CONNECT)->EnableWindow(!m_bConnected);
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(m_bConnected);
}

void CZavtermDlg::DestroySocket() {
    CTermSocket* socket = m_pSocket;
    m_pSocket = nullptr;
    if (socket) socket->Dispose();
    // The connection is over: a character it cut off shows as its bytes.
    Show(m_receiveText.Finish());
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

void CZavtermDlg::ReportUnsent(int bytes) {
    if (bytes <= 0) return;
    CString text;
    text.Format("发送数据失败：%d 字节没有发出", bytes);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
}

BOOL CZavtermDlg::SendText(const CString& text, const char* ending) {
    std::string bytes;
    if (!client::EncodeForWire(text, CP_ACP, bytes)) {
        AfxMessageBox("要发送的文字中有本机字符集不能表示的字符，没有发送", MB_OK | MB_ICONEXCLAMATION, 0);
        return TRUE;
    }
    bytes += ending;
    if (bytes.empty() || !m_pSocket) return TRUE;
    if (m_pSocket->Send(bytes.data(), static_cast<int>(bytes.size()), 0) != SOCKET_ERROR) return TRUE;
    if (CAsyncSocket::GetLastError() == WSAENOBUFS) {
        AfxMessageBox("发送缓冲区已满，这次的数据没有发送", MB_OK | MB_ICONEXCLAMATION, 0);
        return TRUE;
    }
    // Sending broke: the connection is of no more use.
    const int unsent = m_pSocket->UnsentBytes();
    m_bConnected = FALSE;
    DestroySocket();
    SetButtonStates();
    ReportUnsent(unsent);
    return FALSE;
}

void CZavtermDlg::OnConnectServer() {
    // Connect keeps the window's events flowing while it waits: a second
    // click meanwhile must not start another attempt.
    if (m_pSocket) return;

    // A field that does not pass has been reported: no attempt with old values.
    if (!UpdateData(TRUE)) return;

    m_pSocket = new CTermSocket;
    m_pSocket->Create(0, SOCK_STREAM, kClientSocketEvents, nullptr);
    m_bConnected = m_nServerPort <= linkproto::kMaxTcpPort && m_pSocket->Connect(m_strServerAddress, m_nServerPort);
    if (!m_pSocket) {
        // The window ended while the attempt waited; the attempt ended with it.
        m_bConnected = FALSE;
    } else if (!m_bConnected) {
        AfxMessageBox("连接服务器失败", MB_OK, 0);
        DestroySocket();
    } else {
        // The bytes of this connection are read in the code page of now.
        m_receiveText = client::CReceiveText(CP_ACP);
        if (!m_strLinkConfig.IsEmpty()) SendText(m_strLinkConfig, "");
    }

    SetButtonStates();
}

void CZavtermDlg::OnDisconnectServer() {
    if (!m_bConnected) return;

    if (shutdown(m_pSocket->m_hSocket, SD_BOTH) != SOCKET_ERROR) {
        const int unsent = m_pSocket->UnsentBytes();
        m_bConnected = FALSE;
        Sleep(client::kDisconnectPauseMs);
        DestroySocket();
        SetButtonStates();
        ReportUnsent(unsent);
        return;
    }

    SetButtonStates();
}

void CZavtermDlg::OnSendData() {
    if (!m_bConnected) {
        AfxMessageBox("没有连接网络", MB_OK, 0);
        return;
    }

    // A field that does not pass has been reported: nothing goes out.
    if (!UpdateData(TRUE)) return;
    if (m_pSocket && !m_strSendText.IsEmpty()) SendText(m_strSendText, kLineEndings[m_nLineEnding].ending);
}

void CZavtermDlg::ReceiveBytes(const char* bytes, int length, bool messageEnds) {
    const std::string_view data(bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
    m_nReceivedBytes += data.size();
    if (m_log.IsOpen() && !m_log.Write(data)) {
        UpdateTerminalMenu();
        CString text;
        text.Format("写入记录文件失败，记录已停止：%s\n%s", m_log.Path().c_str(), m_log.ErrorText().c_str());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
    }
    if (m_bHexView) {
        std::string hex = client::HexPairs(data);
        if (messageEnds) hex += "\r\n";
        Show(hex);
    } else {
        Show(m_receiveText.Decode(data));
    }
}

void CZavtermDlg::Show(const std::string& text) {
    if (text.empty()) return;
    m_strIncoming = CString(m_receiveLines.Break(text));
    AppendReceived();
}

void CZavtermDlg::AppendReceived() {
    TrimReceived();
    // An empty selection at the end, replaced by the text: the box's whole
    // text is never read or set here.
    const int n = m_ctlReceived.GetWindowTextLength();
    m_ctlReceived.SendMessage(EM_SETSEL, static_cast<WPARAM>(n), static_cast<LPARAM>(n));
    m_ctlReceived.SendMessage(EM_SCROLLCARET, 0, 0);
    m_ctlReceived.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(m_strIncoming)));
    m_strReceived += m_strIncoming;
}

void CZavtermDlg::TrimReceived() {
    using client::kReceiveScrollbackChars;
    using client::kReceiveTrimSlack;
    const int length = m_ctlReceived.GetWindowTextLength();
    if (length > kReceiveScrollbackChars + kReceiveTrimSlack) {
        // Whole lines go where a line starts soon after the cut.
        int cut = length - kReceiveScrollbackChars;
        const int nextLine = m_ctlReceived.LineIndex(m_ctlReceived.LineFromChar(cut) + 1);
        if (nextLine > cut && nextLine - cut <= kReceiveTrimSlack) cut = nextLine;
        m_ctlReceived.SetSel(0, cut, TRUE);
        m_ctlReceived.ReplaceSel("");
    }
    const std::string& copy = m_strReceived.str();
    if (copy.size() > static_cast<std::size_t>(kReceiveScrollbackChars + kReceiveTrimSlack)) {
        std::size_t cut = copy.size() - kReceiveScrollbackChars;
        while (cut < copy.size() && !IsUtf8Lead(copy[cut])) ++cut;  // whole characters
        m_strReceived = CString(std::string_view(copy).substr(cut));
    }
}

void CZavtermDlg::OnConnectionEnded(CTermSocket* pSocket) {
    if (pSocket != m_pSocket) {
        pSocket->Dispose();
        return;
    }
    const int unsent = pSocket->UnsentBytes();
    m_bConnected = FALSE;
    DestroySocket();
    SetButtonStates();
    ReportUnsent(unsent);
}
