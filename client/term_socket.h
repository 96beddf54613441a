// CTermSocket: the client's connection to the server.
//
// A blocking socket whose receive notification reads one message by the link's
// message read and shows it at the end of the main window's receive box.
// Received bytes pass through a CReceiveText of this connection, so that a
// character split across two messages shows whole and no byte is lost.
//
// States: connected (made and connected by the window's "连接") -> ended (the
// server closed or reset the connection: the window is told and disposes of
// this socket) ; the window may dispose of it at any time ("断开").
//
// Lifetime: the window owns the object and ends it with Dispose, never with
// delete. A blocking Connect, Send or Receive keeps the window's events
// flowing, so "断开" or the window's end can arrive while this socket's own
// call waits further up the stack;
// Dispose then ends that call and the object deletes itself once the call has
// returned, so no code ever runs on a deleted socket.
#pragma once

#include "client/receive_text.h"
#include "platform/net/sockets.h"

class CTermSocket : public CSocket {
public:
    CTermSocket() = default;
    ~CTermSocket() override;

    // Closes the connection and deletes this object, now or as soon as its
    // waiting call has returned.
    void Dispose();

    BOOL Connect(LPCTSTR host, UINT port) override;
    int Send(const void* buf, int len, int flags = 0) override;

protected:
    void OnReceive(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    // Leaves a blocking call; TRUE when the object was disposed meanwhile and
    // is now deleted (the caller must not touch it any more).
    BOOL Leave();
    // Shows what is left of a split character and tells the window that the
    // connection is gone; the window then disposes of this socket.
    void ConnectionEnded();

    client::CReceiveText m_text;
    int m_nBusy = 0;            // blocking calls of this socket on the stack
    BOOL m_bDisposed = FALSE;
};
