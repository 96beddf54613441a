// CLinkSocket: the bridge server's socket of one accepted connection.
//
// States of a connection:
//   accepted     made by CListenSocket::OnAccept and put at the end of the main
//                window's m_connections (the newest connection).
//   configured   its first message has arrived: that message is this
//                connection's link configuration line (parsed; the serial port
//                opened when it is well formed). Every later message on it is
//                data for the serial port. Other connections do not change this.
//   held         (configured only) the serial port's write queue is full: the
//                window stops reading the connection until the queue has room
//                (CZavhostDlg::HoldConnection); TCP holds the peer back.
//   closed       the peer closed or reset the connection, keep-alive found it
//                gone, or a read failed: the main window closes it, takes it
//                off m_connections and frees it (CZavhostDlg::CloseConnection).
//                A read failure other than the peer going is also shown as
//                "接收数据中出错".
// All of it runs on the user-interface thread, in the socket's notifications.
#pragma once

#include "link/message_read.h"
#include "platform/net/sockets.h"

class CZavhostDlg;

class CLinkSocket : public CSocket {
public:
    CLinkSocket() = default;
    ~CLinkSocket() override = default;

    // The first message on this connection has been taken as its link configuration line.
    BOOL m_bLinkConfigured = FALSE;
    // The window has stopped reading this connection for a full write queue.
    BOOL m_bHeld = FALSE;

protected:
    void OnReceive(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    // The first message, by the message read: the link configuration line.
    linkproto::MessageReadResult ReadLinkConfig(linkproto::CReceiveSource& source, CZavhostDlg* pDlg);
    // Every later message: data for the serial port.
    linkproto::MessageReadResult ReadData(linkproto::CReceiveSource& source, CZavhostDlg* pDlg);

    // The message read's buffers, one set per connection.
    linkproto::CMessageRead m_read;
};
