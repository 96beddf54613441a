// CZavtermDlg: the one window of Zavterm (template IDD_MAIN, "Zavlink-客户端"):
// the server's address and port, the link configuration line, the text to
// send, and the receive box.
//
// States (m_bConnected): not connected ("连接" enabled, "断开" disabled) and
// connected ("连接" disabled, "断开" enabled); "发送数据" and the fields stay
// enabled in both. "连接" with a successful connect moves to connected and
// sends the link configuration line once; "断开" or the end of the connection
// (the server closed or reset it, or sending failed) moves back and destroys
// the socket. A "连接" or "发送数据" whose fields do not pass the data exchange
// ends with the framework's message and does nothing more.
//
// Texts go on the wire in the system's code page and come back from it.
//
// The system menu carries, after the about entry, the terminal's choices:
//  - "发送结尾(&E)" > "无" / "CR" / "LF" / "CR+LF": appended to every send
//    (never to the link configuration line);
//  - "十六进制显示(&H)": received bytes show as hex pairs, one line per message;
//  - "记录到文件(&L)...": received bytes are appended to a file chosen in the
//    file dialog, exactly as they came;
//  - "清除接收数据(&D)": empties the receive box.
// The line ending and the hex view are kept in the application's profile.
//
// The receive box keeps the latest client::kReceiveScrollbackChars characters;
// m_strReceived, the window's copy of what was shown, as many bytes. A line
// that runs on beyond client::kReceiveLineChars characters goes on in a new
// line of the box (the log keeps the bytes as they came).
#pragma once

#include <string>

#include "client/client_defaults.h"
#include "client/receive_lines.h"
#include "client/receive_log.h"
#include "client/receive_text.h"
#include "platform/ui/afx.h"
#include "shell/shell_dlg.h"

class CTermSocket;

class CZavtermDlg : public CShellDlg {
public:
    explicit CZavtermDlg(CWnd* pParent = nullptr);
    ~CZavtermDlg() override;

    // What the send menu's choices append to a send.
    enum LineEnding { LineEndNone = 0, LineEndCr = 1, LineEndLf = 2, LineEndCrLf = 3 };

    CString m_strIncoming;   // the latest text to show, handed from the socket
    BOOL m_bConnected;       // the last connection attempt succeeded, no disconnect since
    CTermSocket* m_pSocket;  // the client socket; owned by the window

    CEdit m_ctlReceived;         // IDC_RECEIVE_TEXT as a control
    CString m_strServerAddress;  // IDC_SERVER_ADDRESS: IPv4, IPv6 or host name
    UINT m_nServerPort;          // IDC_SERVER_PORT
    CString m_strSendText;       // IDC_SEND_TEXT
    CString m_strReceived;       // IDC_RECEIVE_TEXT: what was shown (the latest of it)
    CString m_strLinkConfig;     // IDC_LINK_CONFIG

    int m_nLineEnding;  // LineEnding: appended to every send
    BOOL m_bHexView;    // received bytes show as hex pairs

    // Shows m_strIncoming at the end of the receive box.
    void AppendReceived();
    // Bytes received on the connection (`messageEnds`: the last of a message):
    // logged when logging is on, then shown as text or hex.
    void ReceiveBytes(const char* bytes, int length, bool messageEnds);
    // The connection of `pSocket` has ended (closed or reset by the server, or
    // sending failed): back to not connected; the socket is destroyed. Only a
    // loss of sent bytes is reported.
    void OnConnectionEnded(CTermSocket* pSocket);
    // The log file's path while logging is on; empty otherwise.
    std::string LogPath() const;
    // Bytes received since the window started, on all its connections.
    unsigned long long ReceivedByteCount() const { return m_nReceivedBytes; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter in the send box sends its text instead of pressing "退出".
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // "退出" / Enter and Esc / the close box end the window as the framework
    // does, after ending a wait of the socket's own (see EndWaitingCall).
    void OnOK() override;
    void OnCancel() override;

    // The terminal's system-menu commands; everything else is the shell's.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnConnectServer();
    afx_msg void OnDisconnectServer();
    afx_msg void OnSendData();

    DECLARE_MESSAGE_MAP()

private:
    // "连接" enabled exactly when not connected, "断开" exactly when connected.
    void SetButtonStates();
    // Destroys the socket (m_pSocket holds none afterwards) and shows what is
    // left of a character cut off at the end of the connection.
    void DestroySocket();
    // A read waiting for the rest of a message runs an event loop of its own,
    // under which the window's loop cannot end: when the window ends, such a
    // wait ends with its connection.
    void EndWaitingCall();
    // Sends `text` (in the system's code page, with `ending` after it) through
    // the socket's queue; a send that cannot go says so. FALSE when the
    // connection broke (the window is then not connected).
    BOOL SendText(const CString& text, const char* ending);
    // Says that `bytes` sent bytes were lost, when there were any.
    static void ReportUnsent(int bytes);

    // The terminal's menu: items, their checks, and the profile.
    void AddTerminalMenu();
    void UpdateTerminalMenu();
    void ChooseLineEnding(int ending);
    void ToggleHexView();
    void ToggleLog();
    void ClearReceived();
    // Drops the oldest text of the box and of m_strReceived beyond the bound.
    void TrimReceived();
    // Shows `text` at the end of the box (through m_strIncoming).
    void Show(const std::string& text);

    client::CReceiveText m_receiveText;                               // the connection's bytes as text
    client::CReceiveLines m_receiveLines{client::kReceiveLineChars};  // the box's lines kept short
    client::CReceiveLog m_log;                                        // the log file while logging is on
    unsigned long long m_nReceivedBytes = 0;
};
