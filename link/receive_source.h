// Where the message read takes its bytes from: any connection that can Receive.
//
// The sockets of both programs have the framework's blocking
// `int Receive(void* buffer, int length, int flags)`: it waits until at least
// one byte can be read and returns how many it read, 0 when the peer has closed
// the connection, or SOCKET_ERROR (-1). CReceiveSourceOf adapts any such class.
#pragma once

namespace linkproto {

class CReceiveSource {
public:
    virtual ~CReceiveSource() = default;
    virtual int Receive(void* buffer, int length, int flags) = 0;
};

template <class Connection>
class CReceiveSourceOf final : public CReceiveSource {
public:
    explicit CReceiveSourceOf(Connection& connection) : m_connection(connection) {}
    int Receive(void* buffer, int length, int flags) override {
        return m_connection.Receive(buffer, length, flags);
    }

private:
    Connection& m_connection;
};

}  // namespace linkproto
