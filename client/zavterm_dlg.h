// CZavtermDlg: the one window of Zavterm (template IDD_MAIN, "Zavlink-客户端"):
// the server's address and port, the link configuration line, the text to
// send, and the receive box.
//
// States (m_bConnected): not connected ("连接" enabled, "断开" disabled) and
// connected ("连接" disabled, "断开" enabled); "发送数据" and the fields stay
// enabled in both. "连接" with a successful connect moves to connected and
// sends the link configuration line once; "断开" or the end of the connection
// (the server closed or reset it, or sending failed) moves back, all through
// EndConnection. A "连接" or "发送数据" whose fields do not pass the data
// exchange ends with the framework's message and does nothing more.
//
// Texts go on the wire in the system's code page and come back from it.
//
// The system menu carries, after the about entry, the terminal's choices:
//  - "发送结尾(&E)" > "无" / "CR" / "LF" / "CR+LF": appended to every text
//    send (never to the link configuration line, nor to hex sends or files);
//  - "十六进制发送(&X)": the send field is read as hex pairs (hex_input.h) and
//    those bytes go out as they are; a field that is not whole pairs is
//    refused with a message that says where;
//  - "发送文件(&F)...", enabled while connected and no file goes: a file's
//    bytes go out exactly as they are, read as the connection takes them, with
//    a progress window (CSendFileDlg) that can cancel; typed sends wait for
//    its end (they are refused with a message meanwhile);
//  - "十六进制显示(&H)": received bytes show as hex pairs, one line per message;
//  - "时间戳(&T)": each line that arrives (in the hex view, each message)
//    begins with its arrival time "[hh:mm:ss.mmm] " in the box;
//  - "记录到文件(&L)...": received bytes are appended to a file chosen in the
//    file dialog, exactly as they came (never with times);
//  - "清除接收数据(&D)": empties the receive box.
//  - "连接方式" > "Zavlink" / "RFC 2217" / "原始 TCP": what a connection
//    made by "连接" speaks (the choice counts from the next "连接"):
//     - Zavlink (the default): the "服务器串口" field's link configuration
//       line goes first, then data as it is;
//     - RFC 2217: a Telnet link (CComPortClient) that offers COM-PORT-OPTION
//       and, once the server agrees, asks for the field's baud rate, data
//       bits, parity and stop bits; every 0xFF sent is doubled and what
//       arrives is unescaped, so sends, files, the box, the hex view and the
//       log deal in data bytes only. A server that has not agreed within
//       client::kComPortAgreeTimeoutMs is told so and the link closes;
//     - 原始 TCP: nothing goes first, the field means nothing, bytes go and
//       come as they are.
//    The window's title says, while connected, which kind the connection is.
// The line ending, the hex send and view, the timestamps and the connection
// kind are kept in the application's profile.
//
// The receive box keeps the latest client::kReceiveScrollbackChars characters;
// m_strReceived, the window's copy of what was shown, as many bytes. A line
// that runs on beyond client::kReceiveLineChars characters goes on in a new
// line of the box (the log keeps the bytes as they came).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/client_defaults.h"
#include "client/com_port_client.h"
#include "client/file_transfer.h"
#include "client/receive_lines.h"
#include "client/receive_log.h"
#include "client/receive_stamps.h"
#include "client/receive_text.h"
#include "client/send_file_dlg.h"
#include "platform/ui/afx.h"
#include "shell/shell_dlg.h"

class CTermSocket;

class CZavtermDlg : public CShellDlg {
public:
    explicit CZavtermDlg(CWnd* pParent = nullptr);
    ~CZavtermDlg() override;

    // What the send menu's choices append to a send.
    enum LineEnding { LineEndNone = 0, LineEndCr = 1, LineEndLf = 2, LineEndCrLf = 3 };
    // What a connection speaks ("连接方式").
    enum ConnectionKind { KindZavlink = 0, KindRfc2217 = 1, KindRawTcp = 2 };

    CString m_strIncoming;   // the latest text to show, handed from the socket
    BOOL m_bConnected;       // the last connection attempt succeeded, no disconnect since
    CTermSocket* m_pSocket;  // the client socket; owned by the window

    CEdit m_ctlReceived;         // IDC_RECEIVE_TEXT as a control
    CString m_strServerAddress;  // IDC_SERVER_ADDRESS: IPv4, IPv6 or host name
    UINT m_nServerPort;          // IDC_SERVER_PORT
    CString m_strSendText;       // IDC_SEND_TEXT
    CString m_strReceived;       // IDC_RECEIVE_TEXT: what was shown (the latest of it)
    CString m_strLinkConfig;     // IDC_LINK_CONFIG

    int m_nLineEnding;      // LineEnding: appended to every text send
    BOOL m_bHexView;        // received bytes show as hex pairs
    BOOL m_bHexSend;        // the send field holds hex pairs
    BOOL m_bTimestamps;     // lines of the box begin with their arrival time
    int m_nConnectionKind;  // ConnectionKind: what the next connection speaks

    // Shows m_strIncoming at the end of the receive box.
    void AppendReceived();
    // Bytes received on the connection (`messageEnds`: the last of a message):
    // on an RFC 2217 link through its Telnet layer first; the data is logged
    // when logging is on, then shown as text or hex.
    void ReceiveBytes(const char* bytes, int length, bool messageEnds);
    // The kind of the connection made last (ConnectionKind).
    int LinkKind() const { return m_nLinkKind; }
    // The RFC 2217 server has agreed to COM-PORT-OPTION on this connection.
    bool ComPortAgreed() const { return m_comPort && m_comPort->Agreed(); }
    // The connection of `pSocket` has ended (closed or reset by the server, or
    // sending failed): EndConnection.
    void OnConnectionEnded(CTermSocket* pSocket);
    // The connection has taken queued bytes and has room again.
    void OnSendRoom();
    // The log file's path while logging is on; empty otherwise.
    std::string LogPath() const;
    // Bytes received since the window started, on all its connections.
    unsigned long long ReceivedByteCount() const { return m_nReceivedBytes; }
    // The progress window while a file is being sent; null otherwise.
    CSendFileDlg* SendFileWindow() const { return m_fileTransfer ? m_sendFileDlg.get() : nullptr; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter in the send box sends its text instead of pressing "退出".
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // "退出" / Enter and Esc / the close box end the window as the framework
    // does, after ending a wait of the socket's own (see EndWaitingCall) and a
    // file being sent.
    void OnOK() override;
    void OnCancel() override;

    // The terminal's system-menu commands; everything else is the shell's.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnConnectServer();
    afx_msg void OnDisconnectServer();
    afx_msg void OnSendData();

    DECLARE_MESSAGE_MAP()

private:
    // How EndConnection lets the socket go.
    enum class Teardown {
        Now,         // the connection is gone or broken: closed at once
        AfterPause,  // "断开": closed once what was sent last is on its way
        Silent,      // the window ends: closed at once, nothing reported
    };
    // How a file being sent ended.
    enum class FileSendEnd { Done, Cancelled, ConnectionLost, ReadFailed, Silent };

    // "连接" enabled exactly when not connected, "断开" exactly when connected;
    // "发送文件" enabled while connected and no file goes.
    void SetButtonStates();
    // The one way a connection ends: a file being sent ends with it (saying
    // how much went), the window moves to not connected, the socket goes (see
    // Teardown), and sent bytes that were lost are reported.
    void EndConnection(Teardown how);
    // Takes the socket from the window (m_pSocket holds none afterwards),
    // closing it now or after the disconnect pause, and shows what is left of
    // a character cut off at the end of the connection.
    void ReleaseSocket(Teardown how);
    void CloseLingeringSocket();
    // Only the blocking Connect waits with the window's events flowing: when
    // the window ends meanwhile, the attempt ends with it.
    void EndWaitingCall();
    // Sends `text` (in the system's code page, with `ending` after it), or the
    // hex pairs of `text`, or `bytes`, through the socket's queue; a send that
    // cannot go says so.
    void SendText(const CString& text, const char* ending);
    void SendHex(const CString& text);
    void SendBytes(const std::string& bytes);
    // Says that `bytes` sent bytes were lost, when there were any.
    static void ReportUnsent(int bytes);

    // The connection's kind at work: the first bytes of a connection just
    // made, the Telnet layer of what arrives, the agreement's time-out, the
    // title that names the kind.
    bool ReadComPortSettings(client::ComPortSettings& settings);
    void BeginLink(const client::ComPortSettings& settings);
    void TakeTelnet(const char* bytes, int length, bool messageEnds);
    void OnComPortTimeout();
    void ShowConnectionTitle();
    // Data received (no Telnet bytes): logged, then shown as text or hex.
    void ReceiveData(std::string_view data, bool messageEnds);

    // Sending a file: choosing it, starting, feeding the connection on its
    // notifications and the timer, ending with a message that says how much went.
    void SendFile();
    void StartFileSend(const std::string& path);
    void FeedFile();
    void CancelFileSend();
    void EndFileSend(FileSendEnd end);
    static void ReportFileSend(FileSendEnd end, const client::CFileTransfer& transfer, unsigned long long sent);

    // The terminal's menu: items, their checks, and the profile.
    void AddTerminalMenu();
    void UpdateTerminalMenu();
    void LoadChoices();
    void ChooseLineEnding(int ending);
    void ChooseConnectionKind(int kind);
    // Flips `choice` and keeps it in the profile under `entry`.
    void ToggleChoice(BOOL& choice, const char* entry);
    void ToggleHexView();
    void ToggleLog();
    void ClearReceived();
    // Drops the oldest text of the box and of m_strReceived beyond the bound.
    void TrimReceived();
    // Shows `text` at the end of the box (through m_strIncoming), each line
    // stamped with its arrival time when timestamps are on.
    void Show(const std::string& text);

    client::CReceiveText m_receiveText;                               // the connection's bytes as text
    client::CReceiveLines m_receiveLines{client::kReceiveLineChars};  // the box's lines kept short
    client::CLineStamps m_stamps;                                     // arrival times in front of lines
    client::CReceiveLog m_log;                                        // the log file while logging is on
    unsigned long long m_nReceivedBytes = 0;
    CTermSocket* m_pLingeringSocket = nullptr;              // shut down by "断开", closed by a timer
    std::unique_ptr<client::CFileTransfer> m_fileTransfer;  // the file being sent, if any
    std::unique_ptr<CSendFileDlg> m_sendFileDlg;            // its progress window (kept until the next)
    int m_nLinkKind = KindZavlink;                          // what the connection made last speaks
    std::unique_ptr<client::CComPortClient> m_comPort;      // its Telnet layer on an RFC 2217 link
    bool m_bHexLineOpen = false;                            // the hex view's line of a message goes on
    CString m_strTitle;                                     // the window's title when not connected
};
