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
    // Bytes queued and not yet taken by the connection, or dropped by the
    // failure that ended sending.
    int UnsentBytes() const;
    // Bytes the connection has taken since it was made.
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
    // Leaves a blocking call; TRUE when the object was disposed meanwhile and
    // is now deleted (the caller must not touch it any more).
    BOOL Leave();
    // Tells the window that the connection is gone; the window then disposes
    // of this socket.
    void ConnectionEnded();

    client::CSendQueue m_queue;
    int m_nSendError = 0;             // the error that ended sending; 0 while sending works
    int m_nDropped = 0;               // bytes dropped when sending failed
    int m_nBusy = 0;                  // blocking calls of this socket on the stack
    unsigned long long m_nTaken = 0;  // bytes the connection has taken
    BOOL m_bDisposed = FALSE;
};
