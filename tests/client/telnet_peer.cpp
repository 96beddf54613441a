/*
 * Each Serve call feeds newly arrived bytes to the codec, stores the data and commands it yields,
 * and sends the replies back in one piece.
 */
#include "tests/client/telnet_peer.h"

#include "link/com_port_option.h"

namespace clienttest {

void TelnetPeer::Serve() {
    // The length of m_raw doubles as the read position, so bytes must be appended to it once and
    // not removed.
    const std::string arrived = m_server.ReceivedFrom(m_connection, m_raw.size());
    if (arrived.empty()) return;
    m_raw += arrived;
    std::string send;
    if (!m_offered) {
        m_offered = true;
        send = m_codec.Offer();
    }
    linkproto::TelnetInput in;
    m_codec.Feed(arrived.data(), arrived.size(), in);
    m_data += in.data;
    send += in.reply;
    for (const linkproto::ComPortCommand& command : in.commands) {
        // Each setting is answered with the value taken, as a server does.
        linkproto::CTelnetCodec::FrameComPort(linkproto::comport::ServerCode(command.code), command.value, send);
        m_commands.push_back(command);
    }
    // A quiet peer drops the replies only here; its data and commands are still recorded.
    if (!send.empty() && m_speaks == Speaks::Answers) m_server.Send(m_connection, send);
}

bool TelnetPeer::SendData(const std::string& data) {
    std::string wire;
    linkproto::CTelnetCodec::EscapeData(data.data(), data.size(), wire);
    return m_server.Send(m_connection, wire);
}

}  // namespace clienttest
