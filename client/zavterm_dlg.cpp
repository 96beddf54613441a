#include "client/zavterm_dlg.h"

#include "client/client_defaults.h"
#include "client/hex_input.h"
#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "client/wire_text.h"
#include "client/zavterm_dlg_parts.h"
#include "link/link_limits.h"

namespace {

// The notifications the client socket brings (out-of-band data is never reported).
constexpr long kClientSocketEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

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
      m_bHexView(FALSE),
      m_bHexSend(FALSE),
      m_bTimestamps(FALSE),
      m_nConnectionKind(KindZavlink) {}

// The connection's socket is left alone: when the program ends while
// connected, the connection lasts until the process ends. A socket shut down
// by "断开" closes now; the log file closes with m_log.
CZavtermDlg::~CZavtermDlg() { CloseLingeringSocket(); }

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
ON_WM_TIMER()
ON_BN_CLICKED(IDC_CONNECT, OnConnectServer)
ON_BN_CLICKED(IDC_DISCONNECT, OnDisconnectServer)
ON_BN_CLICKED(IDC_SEND, OnSendData)
END_MESSAGE_MAP()

BOOL CZavtermDlg::OnInitDialog() {
    CShellDlg::OnInitDialog();
    GetWindowText(m_strTitle);
    LoadChoices();
    AddTerminalMenu();
    SetButtonStates();
    return TRUE;
}

void CZavtermDlg::OnTimer(UINT_PTR nIDEvent) {
    switch (nIDEvent) {
    case client::kTimerFileSend: FeedFile(); return;
    case client::kTimerCloseSocket: CloseLingeringSocket(); return;
    case client::kTimerComPortAgree: OnComPortTimeout(); return;
    default: return;
    }
}

void CZavtermDlg::SetButtonStates() {
    GetDlgItem(IDC_CONNECT)->EnableWindow(!m_bConnected);
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(m_bConnected);
    UpdateTerminalMenu();
}

// ---- the connection ----

void CZavtermDlg::EndConnection(Teardown how) {
    EndFileSend(how == Teardown::Silent ? FileSendEnd::Silent : FileSendEnd::ConnectionLost);
    const int unsent = m_pSocket ? m_pSocket->UnsentBytes() : 0;
    m_bConnected = FALSE;
    KillTimer(client::kTimerComPortAgree);
    ReleaseSocket(how);
    SetButtonStates();
    ShowConnectionTitle();
    if (how != Teardown::Silent) ReportUnsent(unsent);
}

void CZavtermDlg::ReleaseSocket(Teardown how) {
    CTermSocket* socket = m_pSocket;
    m_pSocket = nullptr;
    if (socket && how == Teardown::AfterPause) {
        CloseLingeringSocket();  // an earlier one waiting still goes now
        m_pLingeringSocket = socket;
        SetTimer(client::kTimerCloseSocket, client::kDisconnectPauseMs);
    } else if (socket) {
        socket->Dispose();
    }
    // The connection is over: a character it cut off shows as its bytes.
    Show(m_receiveText.Finish());
}

void CZavtermDlg::CloseLingeringSocket() {
    if (!m_pLingeringSocket) return;
    KillTimer(client::kTimerCloseSocket);
    CTermSocket* socket = m_pLingeringSocket;
    m_pLingeringSocket = nullptr;
    socket->Dispose();
}

void CZavtermDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndWaitingCall();
    EndFileSend(FileSendEnd::Silent);
    EndDialog(IDOK);
}

void CZavtermDlg::OnCancel() {
    EndWaitingCall();
    EndFileSend(FileSendEnd::Silent);
    EndDialog(IDCANCEL);
}

void CZavtermDlg::EndWaitingCall() {
    if (m_pSocket && m_pSocket->IsBlocking()) EndConnection(Teardown::Silent);
}

void CZavtermDlg::OnConnectServer() {
    // Connect keeps the window's events flowing while it waits: a second
    // click meanwhile must not start another attempt.
    if (m_pSocket) return;

    // A field that does not pass has been reported: no attempt with old values.
    if (!UpdateData(TRUE)) return;
    client::ComPortSettings settings;
    if (m_nConnectionKind == KindRfc2217 && !ReadComPortSettings(settings)) return;

    m_pSocket = new CTermSocket;
    m_pSocket->Create(0, SOCK_STREAM, kClientSocketEvents, nullptr);
    m_bConnected = m_nServerPort <= linkproto::kMaxTcpPort && m_pSocket->Connect(m_strServerAddress, m_nServerPort);
    if (!m_pSocket) {
        // The window ended while the attempt waited; the attempt ended with it.
        m_bConnected = FALSE;
    } else if (!m_bConnected) {
        AfxMessageBox("连接服务器失败", MB_OK, 0);
        ReleaseSocket(Teardown::Now);
    } else {
        // Small sends (a typed line, a key) go at once, not held back behind
        // Nagle's rule while the server delays its acknowledgement.
        const int noDelay = 1;
        m_pSocket->SetSockOpt(TCP_NODELAY, &noDelay, sizeof noDelay, IPPROTO_TCP);
        // The bytes of this connection are read in the code page of now.
        m_receiveText = client::CReceiveText(CP_ACP);
        BeginLink(settings);
    }

    SetButtonStates();
    ShowConnectionTitle();
}

bool CZavtermDlg::ReadComPortSettings(client::ComPortSettings& settings) {
    std::string error;
    if (client::ComPortSettingsFromLine(m_strLinkConfig.str(), settings, error)) return true;
    AfxMessageBox(error.c_str(), MB_OK | MB_ICONEXCLAMATION, 0);
    return false;
}

void CZavtermDlg::BeginLink(const client::ComPortSettings& settings) {
    m_nLinkKind = m_nConnectionKind;
    m_comPort.reset();
    m_bHexLineOpen = false;
    switch (m_nLinkKind) {
    case KindZavlink:
        if (!m_strLinkConfig.IsEmpty()) SendText(m_strLinkConfig, "");
        return;
    case KindRfc2217:
        m_comPort = std::make_unique<client::CComPortClient>(settings);
        m_pSocket->SetEscaping(true);
        SetTimer(client::kTimerComPortAgree, client::kComPortAgreeTimeoutMs);
        if (!m_pSocket->SendCommand(m_comPort->Start())) EndConnection(Teardown::Now);
        return;
    default: return;  // raw TCP: nothing goes first
    }
}

void CZavtermDlg::OnComPortTimeout() {
    KillTimer(client::kTimerComPortAgree);
    if (!m_bConnected || ComPortAgreed()) return;
    EndConnection(Teardown::Now);
    CString text;
    text.Format("服务器在 %u 秒内没有同意 RFC 2217 的串口控制（COM-PORT-OPTION），连接已断开",
                client::kComPortAgreeTimeoutMs / 1000);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
}

void CZavtermDlg::ShowConnectionTitle() {
    if (!m_bConnected) {
        SetWindowText(m_strTitle);
        return;
    }
    const bool negotiating = m_nLinkKind == KindRfc2217 && !ComPortAgreed();
    CString title;
    title.Format("%s - %s%s", static_cast<LPCTSTR>(m_strTitle), negotiating ? "正在协商：" : "已连接：",
                 client::ConnectionKindName(m_nLinkKind));
    SetWindowText(title);
}

void CZavtermDlg::OnDisconnectServer() {
    if (!m_bConnected) return;
    if (shutdown(m_pSocket->m_hSocket, SD_BOTH) == SOCKET_ERROR) {
        SetButtonStates();
        return;
    }
    EndConnection(Teardown::AfterPause);
}

void CZavtermDlg::OnConnectionEnded(CTermSocket* pSocket) {
    if (pSocket != m_pSocket) {
        pSocket->Dispose();
        return;
    }
    EndConnection(Teardown::Now);
}

// ---- sending ----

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

void CZavtermDlg::OnSendData() {
    if (!m_bConnected) {
        AfxMessageBox("没有连接网络", MB_OK, 0);
        return;
    }

    // A field that does not pass has been reported: nothing goes out.
    if (!UpdateData(TRUE)) return;
    if (!m_pSocket || m_strSendText.IsEmpty()) return;
    if (m_fileTransfer) {
        // The file's bytes go out whole: nothing may come between them.
        AfxMessageBox("正在发送文件，发送完毕或取消后才能发送数据", MB_OK | MB_ICONEXCLAMATION, 0);
        return;
    }
    if (m_bHexSend)
        SendHex(m_strSendText);
    else
        SendText(m_strSendText, client::LineEndingText(m_nLineEnding));
}

void CZavtermDlg::SendText(const CString& text, const char* ending) {
    std::string bytes;
    if (!client::EncodeForWire(text, CP_ACP, bytes)) {
        AfxMessageBox("要发送的文字中有本机字符集不能表示的字符，没有发送", MB_OK | MB_ICONEXCLAMATION, 0);
        return;
    }
    SendBytes(bytes + ending);
}

void CZavtermDlg::SendHex(const CString& text) {
    const client::HexInput input = client::ParseHexInput(text.str());
    if (!input.ok) {
        AfxMessageBox(input.error.c_str(), MB_OK | MB_ICONEXCLAMATION, 0);
        return;
    }
    SendBytes(input.bytes);
}

void CZavtermDlg::SendBytes(const std::string& bytes) {
    if (bytes.empty() || !m_pSocket) return;
    if (m_pSocket->Send(bytes.data(), static_cast<int>(bytes.size()), 0) != SOCKET_ERROR) return;
    if (CAsyncSocket::GetLastError() == WSAENOBUFS) {
        AfxMessageBox("发送缓冲区已满，这次的数据没有发送", MB_OK | MB_ICONEXCLAMATION, 0);
        return;
    }
    // Sending broke: the connection is of no more use.
    EndConnection(Teardown::Now);
}

void CZavtermDlg::ReportUnsent(int bytes) {
    if (bytes <= 0) return;
    CString text;
    text.Format("发送数据失败：%d 字节没有发出", bytes);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
}

// ---- receiving ----

void CZavtermDlg::ReceiveBytes(const char* bytes, int length, bool messageEnds) {
    if (m_comPort) {
        TakeTelnet(bytes, length, messageEnds);
        return;
    }
    ReceiveData(std::string_view(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), messageEnds);
}

void CZavtermDlg::TakeTelnet(const char* bytes, int length, bool messageEnds) {
    client::CComPortClient::Input in;
    m_comPort->Feed(bytes, length > 0 ? static_cast<std::size_t>(length) : 0, in);
    // Answers go before the data is shown: a message box there lets the loop run.
    if (!in.send.empty() && m_pSocket && !m_pSocket->SendCommand(in.send)) EndConnection(Teardown::Now);
    if (in.agreedNow) {
        KillTimer(client::kTimerComPortAgree);
        ShowConnectionTitle();
    }
    ReceiveData(in.data, messageEnds);
}

void CZavtermDlg::ReceiveData(std::string_view data, bool messageEnds) {
    // A message of nothing but Telnet commands still ends the hex view's line.
    if (data.empty() && !(messageEnds && m_bHexView && m_bHexLineOpen)) return;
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
        m_bHexLineOpen = !messageEnds;
        Show(hex);
    } else {
        Show(m_receiveText.Decode(data));
    }
}

void CZavtermDlg::Show(const std::string& text) {
    if (text.empty()) return;
    const std::string stamped = m_stamps.Stamp(text, m_bTimestamps ? client::ArrivalStamp() : std::string());
    m_strIncoming = CString(m_receiveLines.Break(stamped));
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
