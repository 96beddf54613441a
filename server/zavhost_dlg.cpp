#include "server/zavhost_dlg.h"

#include "server/resources/resource.h"

CZavhostDlg::CZavhostDlg(CWnd* pParent)
    : CShellDlg(IDD_MAIN, pParent),
      m_pListenSocket(nullptr),
      m_bListening(FALSE),
      m_connections(10),
      m_bPortOpen(FALSE),
      m_hIconPortOpen(nullptr),
      m_hIconPortClosed(nullptr),
      m_hIconSerialToNetIdle(nullptr),
      m_hIconSerialToNetActive(nullptr),
      m_hIconNetToSerialIdle(nullptr),
      m_hIconNetToSerialActive(nullptr),
      m_nListenPort(5050) {}

CZavhostDlg::~CZavhostDlg() = default;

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
    m_ctlSerialToNet.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_hIconSerialToNetIdle), 0);
    m_ctlNetToSerial.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_hIconNetToSerialIdle), 0);

    GetDlgItem(IDC_START_SERVICE)->EnableWindow(!m_bListening);
    GetDlgItem(IDC_STOP_SERVICE)->EnableWindow(m_bListening);
    GetDlgItem(IDC_CLOSE_PORT)->EnableWindow(m_bPortOpen);
    return TRUE;
}
