#include "client/zavterm_dlg.h"

#include "client/resources/resource.h"

CZavtermDlg::CZavtermDlg(CWnd* pParent)
    : CShellDlg(IDD_MAIN, pParent),
      m_bConnected(FALSE),
      m_pSocket(nullptr),
      m_strServerAddress("127.0.0.1"),
      m_nServerPort(5050),
      m_strLinkConfig("COM1:115200,8,N,1") {}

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
END_MESSAGE_MAP()

BOOL CZavtermDlg::OnInitDialog() {
    CShellDlg::OnInitDialog();

    GetDlgItem(IDC_CONNECT)->EnableWindow(!m_bConnected);
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(m_bConnected);
    return TRUE;
}
