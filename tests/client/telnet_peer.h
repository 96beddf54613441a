// The server side of an RFC 2217 link for the client's tests: what a
// LoopbackServer's connection brings goes through the Telnet codec in the
// server role, which answers the client's negotiation (and, when asked to,
// each COM-PORT setting with its server code), and keeps the data bytes and
// the COM-PORT commands it took, in order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "link/telnet_codec.h"
#include "tests/client/loopback_server.h"

namespace clienttest {

class TelnetPeer {
public:
    // A quiet peer reads the link and sends nothing of its own (the test
    // speaks for it).
    enum class Speaks { Answers, Quiet };
    explicit TelnetPeer(LoopbackServer& server, Speaks speaks = Speaks::Answers) : m_server(server), m_speaks(speaks) {}

    // Takes what arrived since the last call; the server's offer goes out
    // with the first bytes, its answers as they arise.
    void Serve();

    bool Agreed() const { return m_codec.ComPortAgreed(); }
    // Data bytes taken (unescaped), the raw bytes as they came, the commands.
    const std::string& Data() const { return m_data; }
    const std::string& Raw() const { return m_raw; }
    const std::vector<linkproto::ComPortCommand>& Commands() const { return m_commands; }

    // Sends `data` to the client, every 0xFF doubled.
    bool SendData(const std::string& data);

private:
    LoopbackServer& m_server;
    Speaks m_speaks;
    const int m_connection = 0;
    linkproto::CTelnetCodec m_codec{linkproto::CTelnetCodec::Role::Server};
    bool m_offered = false;
    std::string m_raw, m_data;
    std::vector<linkproto::ComPortCommand> m_commands;
};

}  // namespace clienttest
