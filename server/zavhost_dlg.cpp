#include "server/zavhost_dlg.h"

#include <memory>
#include <string>

#include "link/link_config.h"
#include "platform/kernel/sync.h"
#include "platform/net/sockets.h"
#include "server/bridge_limits.h"
#include "server/link_socket.h"
#include "server/listen_socket.h"
#include "server/port_messages.h"
#include "server/resources/resource.h"

using bridge::kSocketEvents;

CZavhostDlg::CZavhostDlg(CWnd* pParent)
    : CShellDlg(IDD_MAIN, pParent),
      m_pListenSocket(nullptr),
      m_bListening(FALSE),
      m_connections(10),
      m_hIconPortOpen(nullptr),
      m_hIconPortClosed(nullptr),
      m_hIconSerialToNetIdle(nullptr),
      m_hIconSerialToNetActive(nullptr),
      m_hIconNetToSerialIdle(nullptr),
      m_hIconNetToSerialActive(nullptr),
      m_nListenPort(linkproto::kDefaultServicePort) {}

CZavhostDlg::~CZavhostDlg() {
    delete m_pListenSocket;
    m_pListenSocket = nullptr;
    while (!m_connections.IsEmpty()) {
        auto* pSocket = static_cast<CLinkSocket*>(m_connections.GetHead());
        m_connections.RemoveAt(m_connections.GetHeadPosition());
        delete pSocket;
    }
    // m_port's destructor then stops the watcher.
}

void CZavhostDlg::DoDataExchange(CDataExchange* pDX) {
    CShellDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NET_TO_SERIAL_ICON, m_ctlNetToSerial);
    DDX_Control(pDX, IDC_SERIAL_TO_NET_ICON, m_ctlSerialToNet);
    DDX_Control(pDX, IDC_PORT_STATE_ICON, m_ctlPortState);
    DDX_Text(pDX, IDC_LISTEN_PORT, m_nListenPort);
    DDX_Text(pDX, IDC_PORT_STATUS, m_strPortStatus);
}

BEGIN_MESSAGE_MAP(CZavhostDlg, CShellDlg)
SHELL_MESSAGE_MAP_ENTRIES()
ON_BN_CLICKED(IDC_START_SERVICE, OnStartService)
ON_BN_CLICKED(IDC_STOP_SERVICE, OnStopService)
ON_BN_CLICKED(IDC_CLOSE_PORT, OnClosePort)
ON_MESSAGE(WM_PORT_RXCHAR, OnPortRxChar)
ON_MESSAGE(WM_PORT_CLOSED, OnPortClosed)
ON_MESSAGE(WM_PORT_TXROOM, OnPortTxRoom)
ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CZavhostDlg::OnInitDialog() {
    CShellDlg::OnInitDialog();

    CWinApp* app = AfxGetApp();
    m_hIconPortOpen = app->LoadIcon(IDI_PORT_OPEN);
    m_hIconPortClosed = app->LoadIcon(IDI_PORT_CLOSED);
    m_hIconSerialToNetIdle = app->LoadIcon(IDI_SERIAL_TO_NET_IDLE);
    m_hIconSerialToNetActive = app->LoadIcon(IDI_SERIAL_TO_NET_ACTIVE);
    m_hIconNetToSerialIdle = app->LoadIcon(IDI_NET_TO_SERIAL_IDLE);
    m_hIconNetToSerialActive = app->LoadIcon(IDI_NET_TO_SERIAL_ACTIVE);

    m_ctlPortState.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_hIconPortClosed), 0);
    LightLamp(m_ctlSerialToNet, m_hIconSerialToNetIdle, m_serialToNetLamp.shown);
    LightLamp(m_ctlNetToSerial, m_hIconNetToSerialIdle, m_netToSerialLamp.shown);

    ShowServiceState();
    GetDlgItem(IDC_CLOSE_PORT)->EnableWindow(PortOpen());
    if (m_bListenAtStart) SetTimer(TIMER_LISTEN_AT_START, 0, nullptr);
    return TRUE;
}

void CZavhostDlg::ListenAtStart(UINT port, const CString& bindAddress, BOOL endIfRefused) {
    m_bListenAtStart = TRUE;
    m_nListenAtStartPort = port;
    m_strBindAddress = bindAddress;
    m_bEndIfListenRefused = endIfRefused;
}

void CZavhostDlg::StartListeningAtStart() {
    KillTimer(TIMER_LISTEN_AT_START);
    m_bListenAtStart = FALSE;
    PressStartService(m_nListenAtStartPort);
    if (!m_bListening && m_bEndIfListenRefused) EndDialog(IDABORT);
}

BOOL CZavhostDlg::StartServiceOn(UINT port, const CString& bindAddress) {
    m_strBindAddress = bindAddress;
    PressStartService(port);
    return m_bListening;
}

void CZavhostDlg::PressStartService(UINT port) {
    CString text;
    text.Format("%u", port);
    SetDlgItemText(IDC_LISTEN_PORT, text.GetString());
    CWnd* start = GetDlgItem(IDC_START_SERVICE);
    SendMessage(WM_COMMAND, static_cast<WPARAM>(IDC_START_SERVICE) | (static_cast<WPARAM>(BN_CLICKED) << 16),
                reinterpret_cast<LPARAM>(start ? start->m_hWnd : nullptr));
}

int CZavhostDlg::ShowMessage(LPCTSTR text, UINT type) { return MessageBoxA(m_hWnd, text, AfxGetAppName(), type); }

BOOL CZavhostDlg::InBlockingCall() {
    for (POSITION pos = m_connections.GetHeadPosition(); pos;) {
        auto* pSocket = static_cast<CLinkSocket*>(m_connections.GetNext(pos));
        if (pSocket->IsBlocking()) return TRUE;
    }
    return FALSE;
}

void CZavhostDlg::EndBridge() {
    CancelDeviceReturn();
    EndBlockingCalls();
}

void CZavhostDlg::OnOK() {
    if (!UpdateData(TRUE)) return;  // the framework has shown which field is wrong
    CancelDeviceReturn();
    EndBlockingCalls();
    EndDialog(IDOK);
}

void CZavhostDlg::OnCancel() {
    CancelDeviceReturn();
    EndBlockingCalls();
    EndDialog(IDCANCEL);
}

void CZavhostDlg::EndBlockingCalls() {
    for (POSITION pos = m_connections.GetHeadPosition(); pos;) {
        auto* pSocket = static_cast<CLinkSocket*>(m_connections.GetNext(pos));
        if (pSocket->IsBlocking()) pSocket->CancelBlockingCall();
    }
}

void CZavhostDlg::ShowServiceState() {
    GetDlgItem(IDC_START_SERVICE)->EnableWindow(!m_bListening);
    GetDlgItem(IDC_STOP_SERVICE)->EnableWindow(m_bListening);
}

void CZavhostDlg::ShowPortClosed() {
    m_ctlPortState.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_hIconPortClosed), 0);
    // While the device is waited for, "关闭串口" ends the wait.
    GetDlgItem(IDC_CLOSE_PORT)->EnableWindow(PortOpen() || m_deviceReturn.Waiting());
}

void CZavhostDlg::OnStartService() {
    if (m_bListening) return;  // one listening socket at a time
    // A port box the framework rejects (it has said so) starts nothing.
    if (!UpdateData(TRUE)) return;

    auto socket = std::make_unique<CListenSocket>(this);
    // A number above the highest port would wrap to another port: refused like a port in use.
    if (m_nListenPort > linkproto::kMaxTcpPort ||
        !socket->Create(m_nListenPort, SOCK_STREAM, kSocketEvents,
                        m_strBindAddress.IsEmpty() ? nullptr : m_strBindAddress.GetString())) {
        socket.reset();
        ShowMessage("创建监听Socket失败", MB_OK | MB_ICONINFORMATION);
    } else if (listen(socket->m_hSocket, bridge::kListenBacklog) == SOCKET_ERROR) {
        socket.reset();
        ShowMessage("设置监听Socket失败", MB_OK | MB_ICONINFORMATION);
    } else {
        m_pListenSocket = socket.release();
        m_bListening = TRUE;
    }
    ShowServiceState();
}

void CZavhostDlg::OnStopService() {
    if (!m_bListening || !m_pListenSocket) return;
    shutdown(m_pListenSocket->m_hSocket, SD_BOTH);
    m_pListenSocket->Close();
    delete m_pListenSocket;
    m_pListenSocket = nullptr;
    m_bListening = FALSE;

    m_strPortStatus.Empty();
    SetDlgItemText(IDC_PORT_STATUS, m_strPortStatus);
    ShowServiceState();
}

void CZavhostDlg::OnClosePort() {
    CancelDeviceReturn();
    m_port.SignalShutdown();
    ShowPortClosed();
    ReleaseHeldConnections();  // what they send now is dropped, as for a closed port
}

void CZavhostDlg::FlashNetToSerial() { FlashLamp(m_netToSerialLamp, m_ctlNetToSerial, m_hIconNetToSerialActive); }

void CZavhostDlg::SendToPort(CString text) { SendToPort(text.GetString(), text.GetLength()); }

void CZavhostDlg::SendToPort(const char* data, int length) {
    if (PortOpen()) m_port.QueueWrite(data, length);
}

BOOL CZavhostDlg::PortIsBackedUp() { return PortOpen() && m_port.IsWriteQueueFull(); }

BOOL CZavhostDlg::PortOpen() const {
    // The engine's state says it: open and watched (a close asked for, or a
    // device gone, is not open any more).
    const CCommPort::PortState state = m_port.State();
    return state == CCommPort::PortState::Starting || state == CCommPort::PortState::Watching;
}

void CZavhostDlg::ShowPortOpened() {
    m_port.StartWatcher();
    m_ctlPortState.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_hIconPortOpen), 0);
    GetDlgItem(IDC_CLOSE_PORT)->EnableWindow(PortOpen());
}

void CZavhostDlg::HoldConnection(CLinkSocket* pSocket) {
    pSocket->m_bHeld = TRUE;
    pSocket->AsyncSelect(kSocketEvents & ~FD_READ);
}

void CZavhostDlg::ReleaseHeldConnections() {
    for (POSITION pos = m_connections.GetHeadPosition(); pos;) {
        auto* pSocket = static_cast<CLinkSocket*>(m_connections.GetNext(pos));
        if (!pSocket->m_bHeld) continue;
        pSocket->m_bHeld = FALSE;
        // Reading again: OnReceive comes from the event loop for what waits.
        pSocket->AsyncSelect(kSocketEvents);
    }
}

LRESULT CZavhostDlg::OnPortTxRoom(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    ReleaseHeldConnections();
    return 0;
}

void CZavhostDlg::CloseConnection(CLinkSocket* pSocket) {
    if (POSITION pos = m_connections.Find(pSocket)) m_connections.RemoveAt(pos);
    // A deferred open still writes the first data the connection sent.
    for (LinkRequest& request : m_deferredLinks)
        if (request.socket == pSocket) request.socket = nullptr;
    const bool telnet = pSocket->m_pSession != nullptr;
    pSocket->Close();
    delete pSocket;
    if (telnet && !AnyTelnetConnection()) EndTelnetUse();
}

LRESULT CZavhostDlg::OnPortRxChar(WPARAM wParam, LPARAM /*lParam*/) {
    // The engine hands over the bytes it read together; they go on in one send
    // to the newest connection. With no connection they are dropped.
    const auto* data = reinterpret_cast<const PortRxData*>(wParam);
    if (data && data->count > 0) {
        ++m_nInPortRxChar;
        SendToNewest(reinterpret_cast<const char*>(data->bytes), data->count);
        --m_nInPortRxChar;
    }
    FlashLamp(m_serialToNetLamp, m_ctlSerialToNet, m_hIconSerialToNetActive);
    return 0;
}

void CZavhostDlg::SendToNewest(const char* bytes, std::size_t count) {
    while (!m_connections.IsEmpty()) {
        auto* pNewest = static_cast<CLinkSocket*>(m_connections.GetTail());
        if (SendDeviceBytes(pNewest, bytes, count)) return;
        // Its connection has failed: the batch goes to the one that is newest now.
        if (m_connections.Find(pNewest)) CloseConnection(pNewest);
    }
}

BOOL CZavhostDlg::SendDeviceBytes(CLinkSocket* pSocket, const char* bytes, std::size_t count) {
    if (!pSocket->m_pSession) return pSocket->SendToClient(bytes, count);
    std::string escaped;
    pSocket->m_pSession->DeviceBytes(bytes, count, escaped);
    return pSocket->SendToClient(escaped);
}

LRESULT CZavhostDlg::OnPortClosed(WPARAM wParam, LPARAM /*lParam*/) {
    // The device went away; the engine has closed the port. Text from the
    // clients is dropped from now on, as for a closed port, until the device
    // is back. A notice about an opening that a reopen has overtaken is old.
    if (wParam != m_port.Opening()) return 0;
    if (m_deviceReturn.Begin()) SetTimer(TIMER_DEVICE_RETURN, bridge::kDeviceReturnCheckMs, nullptr);
    ShowPortClosed();
    ReleaseHeldConnections();
    return 0;
}

void CZavhostDlg::CancelDeviceReturn() {
    if (m_deviceReturn.Waiting()) KillTimer(TIMER_DEVICE_RETURN);
    m_deviceReturn.Cancel();
}

void CZavhostDlg::ReopenReturnedDevice() {
    if (!m_deviceReturn.Waiting() || !m_deviceReturn.DeviceReady()) return;
    // The engine's watcher has ended (it told us so), so this Open does not
    // wait for it; the device may still be taken between the look and the
    // open, and then it is looked for again.
    const CCommPort::LineState before = m_port.CurrentLineState();
    if (!OpenPortForLink(m_port, this, m_deviceReturn.Config())) return;
    // RFC 2217 clients set the line as they went: the device that is back
    // gets it as they left it (their last leaving restores the line's own).
    if (AnyTelnetConnection()) m_port.ApplyLineState(before);
    KillTimer(TIMER_DEVICE_RETURN);
    m_deviceReturn.Returned();
    ShowPortOpened();
    ReleaseHeldConnections();
}

void CZavhostDlg::FlashLamp(TrafficLamp& lamp, CStatic& control, HICON active) {
    lamp.lastTransfer = std::chrono::steady_clock::now();
    if (!lamp.timing) {
        SetTimer(lamp.timer, bridge::kLampFlashMs, nullptr);
        lamp.timing = true;
    }
    LightLamp(control, active, lamp.shown);
}

void CZavhostDlg::LampTimerFired(TrafficLamp& lamp, CStatic& control, HICON idle) {
    using namespace std::chrono;
    const auto since = duration_cast<milliseconds>(steady_clock::now() - lamp.lastTransfer);
    if (since.count() < static_cast<long long>(bridge::kLampFlashMs)) {
        // Traffic came after the timer was set: the lamp stays lit for the rest.
        SetTimer(lamp.timer, bridge::kLampFlashMs - static_cast<UINT>(since.count()), nullptr);
        return;
    }
    KillTimer(lamp.timer);
    lamp.timing = false;
    LightLamp(control, idle, lamp.shown);
}

void CZavhostDlg::LightLamp(CStatic& control, HICON icon, HICON& shown) {
    if (shown == icon) return;
    control.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    shown = icon;
}

BOOL CZavhostDlg::TakeLinkConfig(CLinkSocket* pSocket, const char* text, int length) {
    linkproto::LinkConfig config;
    const auto parsed = linkproto::ParseLinkConfig(text, length, config);
    ShowLinkLine(text, parsed == linkproto::LinkConfigResult::Complete ? config.lineLength : length);
    if (parsed != linkproto::LinkConfigResult::Complete) {
        // A line the port cannot be configured from opens nothing: the port,
        // its lamp and "关闭串口" stay as they were.
        ShowMessage("串口配置格式错误", MB_OK);
        return FALSE;
    }
    RequestLinkPort(pSocket, config, text + config.lineLength, length - config.lineLength);
    return TRUE;
}

void CZavhostDlg::ShowLinkLine(const char* text, int length) {
    // The line without its line end; for a line that does not parse, what
    // came up to the first line end or zero byte.
    int shown = 0;
    while (shown < length && text[shown] != '\r' && text[shown] != '\n' && text[shown] != '\0') ++shown;
    m_strPortStatus = CString(text, shown);
    // Only the status box changed: the other fields keep what the user typed.
    SetDlgItemText(IDC_PORT_STATUS, m_strPortStatus);
}

void CZavhostDlg::SendFirstData(CLinkSocket* pSocket, const char* data, int length) {
    for (LinkRequest& request : m_deferredLinks) {
        if (request.socket == pSocket) {
            request.firstData.append(data, static_cast<std::size_t>(length));
            return;
        }
    }
    SendToPort(data, length);
}

void CZavhostDlg::RequestLinkPort(CLinkSocket* pSocket, const linkproto::LinkConfig& config, const char* firstData,
                                  int length) {
    if (!CanOpenPortNow()) {
        m_deferredLinks.push_back(
            LinkRequest{config, pSocket, std::string(firstData, static_cast<std::size_t>(length))});
        if (pSocket) HoldConnection(pSocket);
        SetTimer(TIMER_LINK_CONFIG, bridge::kLinkConfigRetryMs, nullptr);
        return;
    }
    if (OpenLinkPort(config)) SendToPort(firstData, length);
}

void CZavhostDlg::OpenDeferredLinkPorts() {
    if (!CanOpenPortNow()) return;  // the timer looks again
    KillTimer(TIMER_LINK_CONFIG);
    while (!m_deferredLinks.empty() && CanOpenPortNow()) {
        const LinkRequest request = m_deferredLinks.front();
        m_deferredLinks.pop_front();
        if (OpenLinkPort(request.config))
            SendToPort(request.firstData.data(), static_cast<int>(request.firstData.size()));
    }
    if (!m_deferredLinks.empty()) SetTimer(TIMER_LINK_CONFIG, bridge::kLinkConfigRetryMs, nullptr);
}

BOOL CZavhostDlg::OpenLinkPort(const linkproto::LinkConfig& config) {
    // A new line replaces whatever device was being waited for.
    CancelDeviceReturn();
    ++m_nInOpen;
    const BOOL opened = OpenPortForLink(m_port, this, config);
    if (opened) {
        m_deviceReturn.Remember(config);
        ShowPortOpened();
    } else {
        // Open closed the port that was open before it tried this one: the
        // lamp and "关闭串口" show that none is open now.
        ShowPortClosed();
    }
    // Whatever was queued for the port before is gone: held connections read
    // on (the caller writes the first data of the line that opened it before
    // the loop runs again).
    ReleaseHeldConnections();
    if (!opened) ShowMessage("没有发现此串口或被占用", MB_OK);
    --m_nInOpen;
    return opened;
}

void CZavhostDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == TIMER_LINK_CONFIG) {
        OpenDeferredLinkPorts();
        return;
    }
    if (nIDEvent == TIMER_DEVICE_RETURN) {
        ReopenReturnedDevice();
        return;
    }
    if (nIDEvent == TIMER_LISTEN_AT_START) {
        StartListeningAtStart();
        return;
    }
    if (nIDEvent == TIMER_MODEM_LINES) {
        ModemLinesTimer();
        return;
    }
    if (nIDEvent == TIMER_SERIAL_TO_NET) {
        LampTimerFired(m_serialToNetLamp, m_ctlSerialToNet, m_hIconSerialToNetIdle);
    } else if (nIDEvent == TIMER_NET_TO_SERIAL) {
        LampTimerFired(m_netToSerialLamp, m_ctlNetToSerial, m_hIconNetToSerialIdle);
    }
    Default();
}
