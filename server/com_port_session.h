// CComPortSession: the RFC 2217 side of one Telnet connection of the bridge.
// It turns what the client sends into data for the device and into changes
// of the serial port (settings, flow control, DTR, RTS, break, purges), and
// tells the client what is in effect.
//
// Every COM-PORT command that sets something is answered with the server's
// code (the client's + 100) and the value in effect afterwards, so a value the
// device refused shows in the answer; a request (value 0) changes nothing.
// The modem lines (CTS, DSR, RI, CD) are sent once the option is agreed, on
// every change under the client's modem-state mask, and on the client's poll.
// FLOWCONTROL-SUSPEND holds the device's bytes for this client (up to
// kSuspendedHoldLimit; past that they go out anyway, so none is dropped and
// memory stays bounded) until FLOWCONTROL-RESUME.
//
// States: negotiating (Start sent the offer) -> agreed (COM-PORT accepted by
// both: modem notifications flow); suspended or not, independently.
// Owner's thread only; it owns no socket and writes nothing itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "link/telnet_codec.h"
#include "platform/core/win_types.h"
#include "server/comm_port.h"

class CComPortSession {
public:
    explicit CComPortSession(CCommPort& port);

    // The offer to send as soon as the connection is known to speak Telnet.
    std::string Start();
    // Where data for the device goes, at once, before the commands behind it
    // in the stream are carried out.
    using DeviceWriter = std::function<void(const char* data, std::size_t length)>;
    // Bytes from the client: data goes to `toDevice`, answers are appended
    // to `toClient`. Data and commands take effect in the order they came
    // (data sent before a SET-BAUDRATE is queued before the rate changes).
    void Receive(const char* bytes, std::size_t length, const DeviceWriter& toDevice, std::string& toClient);
    // Bytes from the device for this client, escaped into `toClient`, or held
    // while the client has suspended them.
    void DeviceBytes(const char* bytes, std::size_t length, std::string& toClient);
    // The modem lines now (MS_* bits): a notification when they changed under the mask.
    void ModemLines(DWORD modemStatus, std::string& toClient);

    bool Agreed() const { return m_codec.ComPortAgreed(); }
    // The last Receive purged the way out (the engine's queue is gone: held
    // connections may read again). Reading it clears it.
    bool TakeOutputPurged();

private:
    // Feeds one piece of the stream that ends at the latest with the byte
    // that may end a subnegotiation (SE), so any command it completes stands
    // behind all of its data.
    void FeedPiece(const char* bytes, std::size_t length, const DeviceWriter& toDevice, std::string& toClient);
    void Command(const linkproto::ComPortCommand& command, std::string& toClient);
    void SetBaudRate(std::string_view value, std::string& toClient);
    void SetDataSize(unsigned char value, std::string& toClient);
    void SetParity(unsigned char value, std::string& toClient);
    void SetStopSize(unsigned char value, std::string& toClient);
    void SetControl(unsigned char value, std::string& toClient);
    void PurgeData(unsigned char value, std::string& toClient);
    // SET-LINESTATE-MASK or SET-MODEMSTATE-MASK: keeps the mask, answers it.
    void SetMask(const linkproto::ComPortCommand& command, unsigned char& mask, std::string& toClient);
    void Resume(std::string& toClient);
    // Applies the line settings with `change` made to the current ones.
    template <class Change>
    void ChangeLine(Change change);
    // The stop bits the port takes for the stop size asked for with `dataBits`.
    BYTE StopBitsFor(unsigned char stopSize, BYTE dataBits) const;
    unsigned char AskedStopSize() const;
    unsigned char StopSizeInEffect() const;
    unsigned char ControlAnswer(unsigned char request) const;
    void NotifyModemState(unsigned char value, std::string& toClient);
    static unsigned char ModemBits(DWORD modemStatus);
    // The delta bits of a change of the lines from `before` to `now`.
    static unsigned char ModemDeltas(unsigned char before, unsigned char now);
    static void Answer(unsigned char clientCode, std::string_view value, std::string& toClient);

    CCommPort& m_port;
    linkproto::CTelnetCodec m_codec{linkproto::CTelnetCodec::Role::Server};
    linkproto::TelnetInput m_input;
    unsigned char m_stopSize = 0;      // the stop size last asked for (1, 2 or 3); 0: as the port has it
    unsigned char m_modemMask = 0xFF;  // SET-MODEMSTATE-MASK
    unsigned char m_lineMask = 0;      // SET-LINESTATE-MASK (no line state is ever reported)
    unsigned char m_modemLines = 0;    // the levels last reported
    bool m_modemKnown = false;         // m_modemLines has been reported once
    bool m_suspended = false;          // FLOWCONTROL-SUSPEND in force
    bool m_outputPurged = false;
    std::string m_held;  // device bytes held while suspended, escaped
};
