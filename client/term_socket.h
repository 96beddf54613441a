// CTermSocket: the client's connection to the server.
//
// Receiving: the receive notification reads one message by the link's message
// read and hands its bytes, piece by piece, to the main window
// (CZavtermDlg::ReceiveBytes), which logs and shows them. One notification
// reads at most client::kReceiveTurnBytes (and the chunk that crosses it): a
// server that sends without pause still leaves the window's loop its turns.
//
// Sending never waits: Send puts the bytes behind those still waiting in the
// connection's send queue and hands the connection as much as it takes now;
// the rest goes out from OnSend as the server takes it, whole and in order.
// The queue holds at most client::kSendQueueLimit bytes: a send that does not
// fit is refused whole (WSAENOBUFS). When sending fails (the connection broke)
// the queue is dropped; UnsentBytes says how much was lost, so that the window
// can say so.
//
// States: connected (made and connected by the window's "连接") -> ended (the
// server closed or reset the connection, or sending failed: the window is
// told and disposes of this socket); the window may dispose of it at any time
// ("断开").
//
// A Telnet (RFC 2217) link: with SetEscaping, every 0xFF of the sends is
// doubled on its way to the connection, and SendCommand queues Telnet commands
// (already framed) ahead of the data still waiting. Sends, their counts and
// DropNewest are in data bytes, before escaping: a command is never data, and
// the escaped pair of a data 0xFF goes whole, never cut by a command.
//
// A file being sent is fed to the same queue by the window (CFileTransfer):
// BytesTaken counts every byte the connection has taken, so that the window
// can tell how much of the file went; DropNewest takes back the part of the
// file still waiting when the file is given up. After a send notification
// that left room, the window is told (CZavtermDlg::OnSendRoom).
//
// Lifetime: the window owns the object and ends it with Dispose, never with
// delete. The blocking Connect keeps the window's events flowing, and so does
// a message box shown while a receive notification is handled (the message
// read itself never waits: it reads only bytes that have arrived); "断开" or
// the window's end can arrive meanwhile, while this socket's own call is
// further up the stack. Dispose then ends a waiting call and the object
// deletes itself once the call has returned, so no code ever runs on a
// deleted socket.
#pragma once

#include <string>
#include <string_view>

#include "client/send_queue.h"
#include "platform/net/sockets.h"

class CTermSocket : public CSocket {
public:
    CTermSocket();
    ~CTermSocket() override;

    // Closes the connection and deletes this object, now or as soon as its
    // waiting call has returned.
    void Dispose();

    BOOL Connect(LPCTSTR host, UINT port) override;
    // Queues `len` bytes to go out after those queued before: `len`, or
    // SOCKET_ERROR with WSAENOBUFS (no room for all of them: nothing queued)
    // or with the error that ended sending (everything queued is dropped).
    int Send(const void* buf, int len, int flags = 0) override;
    // Queues `bytes`, Telnet commands framed as they go out, ahead of the
    // data waiting; false when sending has failed or the bytes do not fit.
    bool SendCommand(const std::string& bytes);
    // Doubles every 0xFF of the data from now on (a Telnet link).
    void SetEscaping(bool escapeIac) { m_bEscaping = escapeIac; }
    // Data bytes queued and not yet taken by the connection, or dropped by the
    // failure that ended sending.
    int UnsentBytes() const;
    // Data bytes the connection has taken since it was made (a data 0xFF
    // counts once the first byte of its escaped pair is taken).
    unsigned long long BytesTaken() const { return m_nTaken; }
    // Takes back the newest `count` queued bytes (fewer when fewer wait);
    // returns how many.
    int DropNewest(int count);

protected:
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    // Hands queued bytes to the connection until it takes no more; false when
    // sending failed (the error is kept, the queue dropped).
    bool Flush();
    // The wire form of the next data to hand to the connection: the queue's
    // front as it is, or a slice of it escaped into m_escaped.
    std::string_view NextDataOnWire();
    // The connection took `wireBytes` of NextDataOnWire: consumes and counts
    // the data they carry; the second half of a cut pair goes ahead.
    void TakeData(std::string_view wire, int wireBytes);
    // Leaves a blocking call; TRUE when the object was disposed meanwhile and
    // is now deleted (the caller must not touch it any more).
    BOOL Leave();
    // Tells the window that the connection is gone; the window then disposes
    // of this socket.
    void ConnectionEnded();

    client::CSendQueue m_queue;  // data bytes
    std::string m_ahead;         // wire bytes that go before the data: Telnet commands, a cut pair's second half
    std::string m_escaped;       // the escaped slice of the data being handed on
    bool m_bEscaping = false;
    bool m_bSliceEscaped = false;     // the data being handed on is m_escaped
    int m_nSendError = 0;             // the error that ended sending; 0 while sending works
    int m_nDropped = 0;               // bytes dropped when sending failed
    int m_nBusy = 0;                  // blocking calls of this socket on the stack
    unsigned long long m_nTaken = 0;  // bytes the connection has taken
    BOOL m_bDisposed = FALSE;
};
