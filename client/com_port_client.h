// CComPortClient: Zavterm's side of an RFC 2217 link, without I/O. The Telnet
// codec in the client role offers COM-PORT-OPTION when the link starts; once
// the server agrees, the line settings of the "服务器串口" field go to it
// (SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE), once.
//
// The server agrees by accepting our WILL COM-PORT-OPTION with DO (as RFC
// 2217 has it, and as ser2net does: it refuses our DO with WONT) or by saying
// WILL itself; the codec counts either.
//
// Received bytes, split anywhere, go through Feed: the data bytes come out
// unescaped, and so do the bytes to send back at once (negotiation answers,
// then the settings on agreement), already framed. The server's answers to
// the settings and its notifications are taken and not shown.
//
// The field reads as Zavlink's configuration line ("COM1:115200,8,N,1"); its
// COMn names nothing here (the server's port is its own choice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/telnet_codec.h"

namespace client {

// The settings the link asks the server's port for, in RFC 2217's values.
struct ComPortSettings {
    std::uint32_t baudRate = 0;
    unsigned char dataSize = 0;
    unsigned char parity = 0;    // comport::kParityNone ... kParitySpace
    unsigned char stopSize = 0;  // comport::kStopBitsOne or kStopBitsTwo
};

// Reads `line` (the "服务器串口" field) into `settings`; false with the
// reason in `error` (a whole sentence for the user) when it cannot serve.
bool ComPortSettingsFromLine(const std::string& line, ComPortSettings& settings, std::string& error);

// The four SET commands for `settings`, framed.
std::string FrameComPortSettings(const ComPortSettings& settings);

class CComPortClient {
public:
    explicit CComPortClient(const ComPortSettings& settings);

    // What one Feed produced.
    struct Input {
        std::string data;        // data bytes, IAC IAC turned into one 0xFF
        std::string send;        // bytes to send to the server now, framed
        bool agreedNow = false;  // the server agreed during this Feed (the settings are in `send`)
    };

    // The offer to send when the connection is made.
    std::string Start();
    // Takes `length` received bytes; fills `in` (cleared first).
    void Feed(const char* bytes, std::size_t length, Input& in);
    // The server has agreed to COM-PORT-OPTION.
    bool Agreed() const { return m_agreed; }

private:
    linkproto::CTelnetCodec m_codec{linkproto::CTelnetCodec::Role::Client};
    linkproto::TelnetInput m_input;
    ComPortSettings m_settings;
    bool m_agreed = false;
};

}  // namespace client
