// CLinkSocket: the bridge server's socket of one accepted connection.
//
// Its kind is told by its first byte, peeked at without taking it:
//   link line   any first byte but IAC: the first message is the connection's
//               link configuration line, whatever follows the line is data.
//   Telnet      IAC (0xFF) first: an RFC 2217 client (CComPortSession). It
//               names no port: the one --link names is used.
//
// States of a connection:
//   accepted     made by CListenSocket::OnAccept and put at the end of the main
//                window's m_connections (the newest connection).
//   configured   its kind is known and, for a link-line connection, its first
//                message has arrived: the line (parsed; the serial port opened
//                when it is well formed) and the port's first data. Every later
//                message on it is data for the serial port (through the
//                Telnet codec for a Telnet connection). Other connections do
//                not change this.
//   held         the serial port's write queue is full, or its first data waits
//                for the port to open: the window stops reading the connection
//                (CZavhostDlg::HoldConnection); TCP holds the peer back.
//   closed       the peer closed or reset the connection, keep-alive found it
//                gone, or a read or send failed: the main window closes it,
//                takes it off m_connections and frees it
//                (CZavhostDlg::CloseConnection). A read failure other than the
//                peer going is also shown as "接收数据中出错".
// All of it runs on the user-interface thread, in the socket's notifications.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "link/message_read.h"
#include "platform/net/sockets.h"
#include "server/com_port_session.h"

class CZavhostDlg;

class CLinkSocket : public CSocket {
public:
    // A connection of window `pDlg` (its bridge), which outlives it.
    explicit CLinkSocket(CZavhostDlg* pDlg);
    ~CLinkSocket() override;

    enum class Kind { Undecided, LinkLine, Telnet };
    Kind m_kind = Kind::Undecided;
    // The first message has been taken (a link-line connection), or the kind is Telnet.
    BOOL m_bLinkConfigured = FALSE;
    // The window has stopped reading this connection.
    BOOL m_bHeld = FALSE;
    // The RFC 2217 side of a Telnet connection; null otherwise.
    std::unique_ptr<CComPortSession> m_pSession;

    // Sends all of `length` bytes to the client, after whatever an earlier
    // send of this connection still waits with (a send made while another
    // waits for room joins its end, so that nothing interleaves). False when
    // the connection failed.
    bool SendToClient(const char* data, std::size_t length);
    bool SendToClient(const std::string& bytes) { return SendToClient(bytes.data(), bytes.size()); }

protected:
    void OnReceive(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    // Peeks at the first byte: false when the connection ended meanwhile.
    bool DecideKind(linkproto::MessageReadResult& ended);
    // The first message, by the message read: the link configuration line and
    // the port's first data.
    linkproto::MessageReadResult ReadLinkConfig(linkproto::CReceiveSource& source, CZavhostDlg* pDlg);
    // Every later message: data for the serial port, or for the Telnet codec.
    linkproto::MessageReadResult ReadData(linkproto::CReceiveSource& source, CZavhostDlg* pDlg);
    // The connection has ended: closes and frees it, with the box a failed read shows.
    void End(linkproto::MessageReadResult result, int error, CZavhostDlg* pDlg);

    CZavhostDlg* m_pDlg;  // the window (bridge) whose connection this is; not owned
    // The message read's buffers, one set per connection.
    linkproto::CMessageRead m_read;
    bool m_bSending = false;   // a SendToClient waits for room
    std::string m_waitingOut;  // bytes sent meanwhile, to go behind it
};
