// Where the message read takes its bytes from: any connection that can Receive.
//
// The sockets of both programs have the framework's blocking
// `int Receive(void* buffer, int length, int flags)`: it waits until at least
// one byte can be read and returns how many it read, 0 when the peer has closed
// the connection, or SOCKET_ERROR (-1); and `BOOL IOCtl(FIONREAD, DWORD*)`,
// which tells how many bytes a Receive would take now without waiting.
// CReceiveSourceOf adapts any such class, and keeps the error code of a failed
// Receive when the class tells it (a static GetLastError, as the framework's
// sockets have): what happens between the failure and the caller's look may
// change the thread's last error.
#pragma once

#include <climits>

#include "platform/net/sockets.h"

namespace linkproto {

class CReceiveSource {
public:
    virtual ~CReceiveSource() = default;
    virtual int Receive(void* buffer, int length, int flags) = 0;
    // Bytes that can be received now without waiting; 0 when none has arrived
    // (or the connection has ended, which the next Receive then tells).
    virtual int Waiting() = 0;
};

template <class Connection>
class CReceiveSourceOf : public CReceiveSource {
public:
    explicit CReceiveSourceOf(Connection& connection) : m_connection(connection) {}
    int Receive(void* buffer, int length, int flags) override {
        const int result = m_connection.Receive(buffer, length, flags);
        if constexpr (requires { Connection::GetLastError(); }) {
            if (result == -1) m_nError = Connection::GetLastError();
        }
        return result;
    }
    int Waiting() override {
        DWORD count = 0;
        if (!m_connection.IOCtl(FIONREAD, &count)) return 0;
        return count > INT_MAX ? INT_MAX : static_cast<int>(count);
    }
    // The error code of the last failed Receive; 0 when none failed.
    int Error() const { return m_nError; }

private:
    Connection& m_connection;
    int m_nError = 0;
};

}  // namespace linkproto
