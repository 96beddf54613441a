// CZavhostDlg: the one window of Zavhost (template IDD_MAIN, "Zavlink-服务器端").
// It owns the bridge's objects: the listening socket, the accepted connections
// and the serial port engine; three lamps show the port and the traffic.
//
// Two independent switches:
//   network service  stopped (start enabled) <-> running (stop enabled);
//                    "启动网络服务" makes the listening socket, "停止网络服务"
//                    closes it; accepted connections are not touched.
//   serial port      closed (lamp unlit, "关闭串口" disabled) <-> open (lamp lit,
//                    "关闭串口" enabled); opened by a connection's configuration
//                    line, closed by "关闭串口" or when the device goes away.
//                    A device that went away is watched for (CDeviceReturnWatch):
//                    meanwhile the lamp is out, text from clients is dropped
//                    and "关闭串口" stays enabled to end the wait; when the
//                    device is back it is reopened with the same settings.
// The traffic lamps are idle except for 100 ms after traffic in their direction.
// Connections whose peer has gone are closed and freed (CloseConnection); the
// window frees the listening socket and every connection when it ends, and the
// engine stops its watcher.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "link/link_config.h"
#include "platform/ui/afx.h"
#include "server/bridge_limits.h"
#include "server/comm_port.h"
#include "server/device_return.h"
#include "shell/shell_dlg.h"

class CListenSocket;
class CLinkSocket;

class CZavhostDlg : public CShellDlg {
public:
    explicit CZavhostDlg(CWnd* pParent = nullptr);
    ~CZavhostDlg() override;

    CListenSocket* m_pListenSocket;  // the listening socket while the service runs; owning
    BOOL m_bListening;               // the network service runs
    CPtrList m_connections;          // open CLinkSocket objects (owned), oldest first; the tail is the newest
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

    // Shows network-to-serial traffic: the lamp lights for 100 ms.
    void FlashNetToSerial();
    // Writes the bytes to the serial port when it is open; drops them otherwise.
    void SendToPort(CString text);
    void SendToPort(const char* data, int length);
    // The open port's write queue is full: connections must stop feeding it.
    BOOL PortIsBackedUp();
    // Stops reading `pSocket` (its data would go to a full write queue); TCP
    // then holds its peer back. WM_PORT_TXROOM, a close or a reopen of the
    // port lets it read again.
    void HoldConnection(CLinkSocket* pSocket);
    // A connection has ended: closes it, takes it off m_connections and frees it.
    // Safe inside the socket's own notification.
    void CloseConnection(CLinkSocket* pSocket);
    // A connection's first message: its link configuration line, read from
    // the start, is shown in the status box; the serial port is opened with it
    // when it is well formed, and the rest of the message (`text` behind the
    // line) is the port's first data, written once the port is open, before
    // anything the connection sends later. FALSE for a line that does not
    // parse (reported; nothing of the message reaches a port).
    // A line that comes in while the window is inside the engine's
    // notification (a send to a slow client lets other connections' messages
    // in meanwhile), or while another line opens the port (its reports run the
    // window's loop), opens the port once that has returned; its connection is
    // held meanwhile.
    BOOL TakeLinkConfig(CLinkSocket* pSocket, const char* text, int length);
    // More of the first message of `pSocket`, behind its line.
    void SendFirstData(CLinkSocket* pSocket, const char* data, int length);

    // RFC 2217 (Telnet) connections. The port and starting settings --link
    // names, for connections that send no configuration line.
    void SetTelnetLink(const linkproto::LinkConfig& config, const CString& line);
    // A connection whose first byte is IAC: FALSE when refused (no --link; it
    // is reported and the connection closed and freed). Otherwise its session
    // starts, its offer goes out, and the --link port opens unless it is open.
    BOOL TakeTelnetConnection(CLinkSocket* pSocket);
    // Bytes from a Telnet connection; FALSE when its connection failed.
    BOOL TakeTelnetBytes(CLinkSocket* pSocket, const char* bytes, int length);
    // The serial port is open (the engine watches it).
    BOOL PortOpen() const;
    // Before the window runs: once it is shown, PORT goes into "服务端口号"
    // and "启动网络服务" is pressed, listening on `bindAddress` only when it
    // is not empty. With `endIfRefused` a start that fails ends the window
    // with IDABORT (after its message), since nobody could press it again.
    void ListenAtStart(UINT port, const CString& bindAddress, BOOL endIfRefused);
    // For a window that runs as one bridge of many (no display): puts PORT
    // into "服务端口号" and presses "启动网络服务" now, listening on
    // `bindAddress` only when it is not empty. TRUE when the service runs;
    // otherwise its message has been shown.
    BOOL StartServiceOn(UINT port, const CString& bindAddress);
    // A message box of this window: the program's name as caption, this
    // window as owner (so a headless bridge's line names the bridge).
    int ShowMessage(LPCTSTR text, UINT type = MB_OK);
    // A connection of this window waits in a blocking call, which runs the
    // loop inside one of this window's handlers.
    BOOL InBlockingCall();
    // A send waiting for a client that reads nothing runs a loop of its own
    // (a read never waits: it takes only bytes that have come); the window's
    // loop cannot end under it. Ends those waits (the connections concerned
    // close).
    void EndBlockingCalls();
    // Before such a window is destroyed: as "退出" does, ends the wait for a
    // device and the connections' waiting calls.
    void EndBridge();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // "退出" / Enter and Esc / the close box end the window as the framework
    // does, after ending the connections' waiting calls (see EndBlockingCalls).
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnStartService();
    afx_msg void OnStopService();
    afx_msg void OnClosePort();
    afx_msg LRESULT OnPortRxChar(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPortClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPortTxRoom(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    // Buttons follow the two switches.
    void ShowServiceState();
    void ShowPortClosed();
    // Starts the engine's watcher on the port just opened, and shows it open.
    void ShowPortOpened();
    // A traffic lamp: lit at each transfer, idle again kLampFlashMs after the
    // last one. A stream of transfers only notes the time of each: the lamp's
    // one-shot timer, when it fires early, waits out the rest.
    struct TrafficLamp {
        UINT_PTR timer;
        HICON shown = nullptr;  // the icon the lamp shows
        std::chrono::steady_clock::time_point lastTransfer{};
        bool timing = false;  // its timer runs
    };
    void FlashLamp(TrafficLamp& lamp, CStatic& control, HICON active);
    // The lamp's timer fired: idle when the last transfer is old enough, else wait on.
    void LampTimerFired(TrafficLamp& lamp, CStatic& control, HICON idle);
    // Shows `icon` in a traffic lamp unless it shows it already.
    void LightLamp(CStatic& control, HICON icon, HICON& shown);

    // Held connections read again (the write queue has room, or was dropped).
    void ReleaseHeldConnections();
    // A port to open for a connection, with the first data to write once it is
    // open; deferred while the window is inside the engine's notification or
    // another open.
    struct LinkRequest {
        linkproto::LinkConfig config;
        CLinkSocket* socket;    // held until the port opens; null once it has closed
        std::string firstData;  // written once the port is open
    };
    void RequestLinkPort(CLinkSocket* pSocket, const linkproto::LinkConfig& config, const char* firstData, int length);
    // Opens the serial port a well-formed line names and shows the outcome;
    // TRUE when it opened.
    BOOL OpenLinkPort(const linkproto::LinkConfig& config);
    // Opens the port for the lines deferred while the engine's notification ran.
    void OpenDeferredLinkPorts();
    // The port may be opened now (no notification or other open in progress).
    BOOL CanOpenPortNow() const { return m_nInPortRxChar == 0 && m_nInOpen == 0; }
    // Shows a connection's line (or the start of what came instead) in the status box.
    void ShowLinkLine(const char* text, int length);

    // The device's bytes go to the newest connection; one whose send fails is
    // closed, and the batch goes to the one that is newest then.
    void SendToNewest(const char* bytes, std::size_t count);
    static BOOL SendDeviceBytes(CLinkSocket* pSocket, const char* bytes, std::size_t count);
    // RFC 2217: the modem lines are watched while an agreed session listens.
    void WatchModemLines();
    void ModemLinesTimer();
    BOOL AnyTelnetConnection();
    // The last Telnet connection has gone: the port returns to how it was opened.
    void EndTelnetUse();

    // A device that went away is back: reopens it as it was, without a word
    // when it cannot be opened yet (the watch looks again).
    void ReopenReturnedDevice();
    // Ends the watch for a device that went away.
    void CancelDeviceReturn();
    // The start asked for by ListenAtStart.
    void StartListeningAtStart();
    // Types PORT into "服务端口号" and presses "启动网络服务".
    void PressStartService(UINT port);

    int m_nInPortRxChar = 0;            // depth of OnPortRxChar calls on the stack
    CDeviceReturnWatch m_deviceReturn;  // the port to reopen when its device comes back
    CString m_strBindAddress;           // the address the service listens on; empty: every interface
    BOOL m_bListenAtStart = FALSE;      // ListenAtStart: start the service once shown
    UINT m_nListenAtStartPort = 0;
    BOOL m_bEndIfListenRefused = FALSE;
    int m_nInOpen = 0;                        // depth of OpenLinkPort calls on the stack
    std::deque<LinkRequest> m_deferredLinks;  // waiting for OnPortRxChar or an open to return
    BOOL m_bTelnetLink = FALSE;               // --link named a port for Telnet connections
    linkproto::LinkConfig m_telnetLink;       // that port and its settings
    CString m_strTelnetLinkLine;              // and its line, for the status box
    BOOL m_bWatchingModemLines = FALSE;       // TIMER_MODEM_LINES runs
    TrafficLamp m_serialToNetLamp{TIMER_SERIAL_TO_NET};
    TrafficLamp m_netToSerialLamp{TIMER_NET_TO_SERIAL};
};
