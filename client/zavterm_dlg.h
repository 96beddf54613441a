// CZavtermDlg: the one window of Zavterm (template IDD_MAIN, "Zavlink-客户端"):
// the server's address and port, the link configuration line, the text to
// send, and the receive box.
//
// States (m_bConnected): not connected ("连接" enabled, "断开" disabled) and
// connected ("连接" disabled, "断开" enabled); "发送数据" and the fields stay
// enabled in both. "连接" with a successful connect moves to connected and
// sends the link configuration line once; "断开" or the end of the connection
// (the server closed or reset it) moves back and destroys the socket.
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
    CString m_strServerAddress;  // IDC_SERVER_ADDRESS: IPv4, IPv6 or host name
    UINT m_nServerPort;          // IDC_SERVER_PORT
    CString m_strSendText;       // IDC_SEND_TEXT
    CString m_strReceived;       // IDC_RECEIVE_TEXT
    CString m_strLinkConfig;     // IDC_LINK_CONFIG

    // Shows m_strIncoming at the end of the receive box.
    void AppendReceived();
    // The connection of `pSocket` has ended (closed or reset by the server):
    // back to not connected, without a message; the socket is destroyed.
    void OnConnectionEnded(CTermSocket* pSocket);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter in the send box sends its text instead of pressing "退出".
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // "退出" / Enter and Esc / the close box end the window as the framework
    // does, after ending a wait of the socket's own (see EndWaitingCall).
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnConnectServer();
    afx_msg void OnDisconnectServer();
    afx_msg void OnSendData();

    DECLARE_MESSAGE_MAP()

private:
    // "连接" enabled exactly when not connected, "断开" exactly when connected.
    void SetButtonStates();
    // Destroys the socket (m_pSocket holds none afterwards).
    void DestroySocket();
    // A read waiting for the rest of a message (or a send waiting for room)
    // runs an event loop of its own, under which the window's loop cannot end:
    // when the window ends, such a wait ends with its connection.
    void EndWaitingCall();
};
