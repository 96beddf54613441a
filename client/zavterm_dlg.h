// CZavtermDlg: the one window of Zavterm (template IDD_MAIN, "Zavlink-客户端"):
// the server's address and port, the link configuration line, the text to
// send, and the receive box.
#pragma once

#include "platform/ui/afx.h"
#include "shell/shell_dlg.h"

class CTermSocket;

class CZavtermDlg : public CShellDlg {
public:
    explicit CZavtermDlg(CWnd* pParent = nullptr);
    ~CZavtermDlg() override;

    CString m_strIncoming;       // the latest message read on the connection
    BOOL m_bConnected;           // the last connection attempt succeeded, no disconnect since
    CTermSocket* m_pSocket;      // the client socket; owned by the window

    CEdit m_ctlReceived;         // IDC_RECEIVE_TEXT as a control
    CString m_strServerAddress;  // IDC_SERVER_ADDRESS
    UINT m_nServerPort;          // IDC_SERVER_PORT
    CString m_strSendText;       // IDC_SEND_TEXT
    CString m_strReceived;       // IDC_RECEIVE_TEXT
    CString m_strLinkConfig;     // IDC_LINK_CONFIG

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
