// CZavhostDlg: the one window of Zavhost (template IDD_MAIN, "Zavlink-服务器端").
// It owns the bridge's objects: the listening socket, the accepted connections
// and the serial port engine; three lamps show the port and the traffic.
#pragma once

#include "platform/ui/afx.h"
#include "server/comm_port.h"
#include "shell/shell_dlg.h"

class CListenSocket;

class CZavhostDlg : public CShellDlg {
public:
    explicit CZavhostDlg(CWnd* pParent = nullptr);
    ~CZavhostDlg() override;

    CListenSocket* m_pListenSocket;  // the listening socket while the service runs; owning
    BOOL m_bListening;               // the network service runs
    CPtrList m_connections;          // accepted CLinkSocket objects, oldest first
    BOOL m_bPortOpen;                // the serial port is open
    CCommPort m_port;                // the serial port engine; this window is its owner

    HICON m_hIconPortOpen;
    HICON m_hIconPortClosed;
    HICON m_hIconSerialToNetIdle;
    HICON m_hIconSerialToNetActive;
    HICON m_hIconNetToSerialIdle;
    HICON m_hIconNetToSerialActive;

    CStatic m_ctlNetToSerial;  // IDC_NET_TO_SERIAL_ICON: network-to-serial lamp
    CStatic m_ctlSerialToNet;  // IDC_SERIAL_TO_NET_ICON: serial-to-network lamp
    CStatic m_ctlPortState;    // IDC_PORT_STATE_ICON: port lamp
    UINT m_nListenPort;        // IDC_LISTEN_PORT
    CString m_strPortStatus;   // IDC_PORT_STATUS: the last link configuration line

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
