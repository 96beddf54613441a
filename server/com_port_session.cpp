/*
 * Serves the serial port to one RFC 2217 client over Telnet. Receive passes the client's bytes
 * through the codec, which splits them into data for the device, commands for the port and
 * protocol replies; DeviceBytes and ModemLines carry the way back. Nothing is sent to the client
 * from here: what it should get is appended to toClient, in the order it must go out. Answers to
 * line and control settings are built from the port's state after the change, so the client learns
 * what is in effect.
 */
#include "server/com_port_session.h"

#include <cstring>

#include "link/com_port_option.h"
#include "server/bridge_limits.h"
#include "shell/shell_resources.h"

namespace cp = linkproto::comport;

CComPortSession::CComPortSession(CCommPort& port) : m_port(port) {}

std::string CComPortSession::Start() { return m_codec.Offer(); }

void CComPortSession::Receive(const char* bytes, std::size_t length, const DeviceWriter& toDevice,
                              std::string& toClient) {
    const char* const end = bytes + length;
    while (bytes < end) {
        // A command ends in SE, so cutting after each SE keeps data and commands in order: for
        // data A, a baud rate command and data B, the first piece writes A and then changes the
        // rate, and the second writes B. A data byte equal to SE cuts too, which relies on the
        // codec carrying its state from one piece to the next.
        const void* se = std::memchr(bytes, linkproto::telnet::kSe, static_cast<std::size_t>(end - bytes));
        const char* pieceEnd = se ? static_cast<const char*>(se) + 1 : end;
        FeedPiece(bytes, static_cast<std::size_t>(pieceEnd - bytes), toDevice, toClient);
        bytes = pieceEnd;
    }
}

void CComPortSession::FeedPiece(const char* bytes, std::size_t length, const DeviceWriter& toDevice,
                                std::string& toClient) {
    m_input.Clear();
    m_codec.Feed(bytes, length, m_input);
    toClient += m_input.reply;
    if (!m_input.data.empty()) toDevice(m_input.data.data(), m_input.data.size());
    // The lines as they are when the option is agreed, before any answer.
    if (m_input.comPortAgreed) {
        DWORD status = 0;
        if (m_port.ModemStatus(&status)) {
            m_modemLines = ModemBits(status);
            m_modemKnown = true;
        }
        NotifyModemState(static_cast<unsigned char>(m_modemLines & m_modemMask), toClient);
    }
    for (const linkproto::ComPortCommand& command : m_input.commands) Command(command, toClient);
}

void CComPortSession::DeviceBytes(const char* bytes, std::size_t length, std::string& toClient) {
    // Bytes are escaped as they are held, so the limit counts escaped bytes and Resume can append
    // them unchanged. After an overflow has gone out the client is still suspended, and holding
    // starts again from empty.
    if (m_suspended && m_held.size() < bridge::kSuspendedHoldLimit) {
        linkproto::CTelnetCodec::EscapeData(bytes, length, m_held);
        return;
    }
    // Past the bound the client gets what was held and this, in order.
    toClient += m_held;
    m_held.clear();
    linkproto::CTelnetCodec::EscapeData(bytes, length, toClient);
}

void CComPortSession::ModemLines(DWORD modemStatus, std::string& toClient) {
    const unsigned char lines = ModemBits(modemStatus);
    if (m_modemKnown && lines == m_modemLines) return;
    // The first look has nothing to compare with: before equals lines, so no delta arises and
    // nothing is sent, but the lines become the base for the next look.
    const unsigned char before = m_modemKnown ? m_modemLines : lines;
    const unsigned char deltas = ModemDeltas(before, lines);
    m_modemLines = lines;
    m_modemKnown = true;
    // Only a change the client asked to hear of is sent.
    const unsigned char heard = static_cast<unsigned char>(((lines ^ before) | deltas) & m_modemMask);
    // Returns only after the new lines are stored, so a change that is masked out, or comes before
    // the option is agreed, is not reported later. When CTS falls while DSR stays on, a client
    // with a full mask gets DSR plus the CTS delta.
    if (!Agreed() || heard == 0) return;
    NotifyModemState(static_cast<unsigned char>((lines | deltas) & m_modemMask), toClient);
}

unsigned char CComPortSession::ModemDeltas(unsigned char before, unsigned char now) {
    const unsigned char changed = before ^ now;
    unsigned char deltas = 0;
    if (changed & cp::kModemCts) deltas |= cp::kModemDeltaCts;
    if (changed & cp::kModemDsr) deltas |= cp::kModemDeltaDsr;
    if (changed & cp::kModemCd) deltas |= cp::kModemDeltaCd;
    // RI reports its trailing edge only: the ring has ended.
    if ((before & cp::kModemRi) && !(now & cp::kModemRi)) deltas |= cp::kModemRiTrailingEdge;
    return deltas;
}

// Reading clears the mark, so the caller hears of a purge once; several purges between two calls
// count as one.
bool CComPortSession::TakeOutputPurged() {
    const bool purged = m_outputPurged;
    m_outputPurged = false;
    return purged;
}

void CComPortSession::Command(const linkproto::ComPortCommand& command, std::string& toClient) {
    const std::string& value = command.value;
    // An empty value becomes 0 here, which SetDataSize or SetParity would answer as a question;
    // hence the checks for empty before the calls below.
    const unsigned char first = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
    switch (command.code) {
    case cp::kSignature:
        // An empty signature asks for ours; a client's own is only noted.
        if (value.empty()) Answer(cp::kSignature, std::string("Zavhost ") + kProgramVersion, toClient);
        return;
    case cp::kSetBaudRate: SetBaudRate(value, toClient); return;
    case cp::kSetDataSize:
        if (!value.empty()) SetDataSize(first, toClient);
        return;
    case cp::kSetParity:
        if (!value.empty()) SetParity(first, toClient);
        return;
    case cp::kSetStopSize:
        if (!value.empty()) SetStopSize(first, toClient);
        return;
    case cp::kSetControl:
        if (!value.empty()) SetControl(first, toClient);
        return;
    case cp::kNotifyModemState: {
        DWORD status = 0;
        if (m_port.ModemStatus(&status)) m_modemLines = ModemBits(status);
        m_modemKnown = true;
        NotifyModemState(static_cast<unsigned char>(m_modemLines & m_modemMask), toClient);
        return;
    }
    case cp::kFlowControlSuspend: m_suspended = true; return;
    case cp::kFlowControlResume: Resume(toClient); return;
    case cp::kSetLineStateMask: SetMask(command, m_lineMask, toClient); return;
    case cp::kSetModemStateMask: SetMask(command, m_modemMask, toClient); return;
    case cp::kPurgeData:
        if (!value.empty()) PurgeData(first, toClient);
        return;
    default: return;  // unknown codes are ignored
    }
}

// Stores and echoes the first byte. A modem mask of 0 makes ModemLines silent, since no change
// passes it.
void CComPortSession::SetMask(const linkproto::ComPortCommand& command, unsigned char& mask, std::string& toClient) {
    if (command.value.empty()) return;
    mask = static_cast<unsigned char>(command.value[0]);
    Answer(command.code, std::string(1, static_cast<char>(mask)), toClient);
}

// Reads all settings, lets change alter some and writes all back, so the others stay as they are.
// A refusal by the port is not returned; callers answer with the settings read afterwards.
template <class Change>
void CComPortSession::ChangeLine(Change change) {
    CCommPort::LineSettings line = m_port.CurrentLineSettings();
    change(line);
    m_port.SetLineSettings(line);
}

void CComPortSession::SetBaudRate(std::string_view value, std::string& toClient) {
    if (value.size() != 4) return;
    const std::uint32_t baud = cp::BaudFromValue(value);
    if (baud != cp::kRequestValue) ChangeLine([&](CCommPort::LineSettings& line) { line.baudRate = baud; });
    Answer(cp::kSetBaudRate, cp::BaudValue(m_port.CurrentLineSettings().baudRate), toClient);
}

void CComPortSession::SetDataSize(unsigned char value, std::string& toClient) {
    if (value >= 5 && value <= 8) {
        // Stop bits depend on the data bits, so they are worked out anew: a client that asked for
        // two stop bits has TWOSTOPBITS at eight data bits, ONE5STOPBITS at five, and TWOSTOPBITS
        // again on its return to eight.
        ChangeLine([&](CCommPort::LineSettings& line) {
            line.dataBits = value;
            line.stopBits = StopBitsFor(AskedStopSize(), value);
        });
    }
    Answer(cp::kSetDataSize, std::string(1, static_cast<char>(m_port.CurrentLineSettings().dataBits)), toClient);
}

void CComPortSession::SetParity(unsigned char value, std::string& toClient) {
    // RFC 2217 counts N O E M S from 1; the port from NOPARITY (0).
    if (value >= cp::kParityNone && value <= cp::kParitySpace)
        ChangeLine([&](CCommPort::LineSettings& line) { line.parity = static_cast<BYTE>(value - cp::kParityNone); });
    // Even parity comes in as 3, is set as EVENPARITY (2) and goes out as 3 again.
    const auto parity = static_cast<char>(m_port.CurrentLineSettings().parity + cp::kParityNone);
    Answer(cp::kSetParity, std::string(1, parity), toClient);
}

void CComPortSession::SetStopSize(unsigned char value, std::string& toClient) {
    if (value >= cp::kStopBitsOne && value <= cp::kStopBitsOneAndHalf) {
        CCommPort::LineSettings line = m_port.CurrentLineSettings();
        line.stopBits = StopBitsFor(value, line.dataBits);
        // Noted only when the port took it, so a refused size does not colour later answers.
        if (m_port.SetLineSettings(line)) m_stopSize = value;
    }
    Answer(cp::kSetStopSize, std::string(1, static_cast<char>(StopSizeInEffect())), toClient);
}

BYTE CComPortSession::StopBitsFor(unsigned char stopSize, BYTE dataBits) const {
    // A UART has one setting beyond one stop bit: 1.5 with five data bits,
    // 2 with more. Both sizes asked for beyond one map to it.
    if (stopSize == cp::kStopBitsOne) return ONESTOPBIT;
    return dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
}

unsigned char CComPortSession::AskedStopSize() const {
    if (m_stopSize != 0) return m_stopSize;
    switch (m_port.CurrentLineSettings().stopBits) {
    case ONESTOPBIT: return cp::kStopBitsOne;
    case ONE5STOPBITS: return cp::kStopBitsOneAndHalf;
    default: return cp::kStopBitsTwo;
    }
}

// The port's setting does not tell 1.5 from 2 as the client meant it, so the size asked for
// decides: 1.5 at eight data bits sets TWOSTOPBITS and is answered as 1.5. If the client last set
// one but the port now stands beyond one, the answer is two.
unsigned char CComPortSession::StopSizeInEffect() const {
    if (m_port.CurrentLineSettings().stopBits == ONESTOPBIT) return cp::kStopBitsOne;
    const unsigned char asked = AskedStopSize();
    return asked != cp::kStopBitsOne ? asked : cp::kStopBitsTwo;
}

void CComPortSession::SetControl(unsigned char value, std::string& toClient) {
    unsigned char request = value;
    switch (value) {
    // Inbound and outbound codes lead to the same call, so setting one direction sets both.
    case cp::kControlFlowNone:
    case cp::kControlInboundFlowNone: m_port.SetFlowControl(CCommPort::FlowControl::None); break;
    case cp::kControlFlowXonXoff:
    case cp::kControlInboundFlowXonXoff: m_port.SetFlowControl(CCommPort::FlowControl::XonXoff); break;
    case cp::kControlFlowHardware:
    case cp::kControlInboundFlowHardware: m_port.SetFlowControl(CCommPort::FlowControl::RtsCts); break;
    case cp::kControlBreakOn: m_port.EscapeFunction(SETBREAK); break;
    case cp::kControlBreakOff: m_port.EscapeFunction(CLRBREAK); break;
    case cp::kControlDtrOn: m_port.EscapeFunction(SETDTR); break;
    case cp::kControlDtrOff: m_port.EscapeFunction(CLRDTR); break;
    case cp::kControlRtsOn: m_port.EscapeFunction(SETRTS); break;
    case cp::kControlRtsOff: m_port.EscapeFunction(CLRRTS); break;
    case cp::kControlRequestFlow:
    case cp::kControlRequestBreak:
    case cp::kControlRequestDtr:
    case cp::kControlRequestRts:
    case cp::kControlRequestInboundFlow: break;
    case cp::kControlFlowDcd:
    case cp::kControlInboundFlowDtr:
    case cp::kControlFlowDsr: request = cp::kControlRequestInboundFlow; break;  // not offered: the answer says what is
    default: return;
    }
    Answer(cp::kSetControl, std::string(1, static_cast<char>(ControlAnswer(request))), toClient);
}

unsigned char CComPortSession::ControlAnswer(unsigned char request) const {
    const CCommPort::FlowControl flow = m_port.CurrentFlowControl();
    // Relies on the inbound flow codes being numbered from kControlRequestInboundFlow up. With
    // RtsCts set, an outbound question gets kControlFlowHardware and an inbound one
    // kControlInboundFlowHardware.
    const bool inbound = request >= cp::kControlRequestInboundFlow;
    switch (request) {
    case cp::kControlRequestBreak:
    case cp::kControlBreakOn:
    case cp::kControlBreakOff: return m_port.BreakOn() ? cp::kControlBreakOn : cp::kControlBreakOff;
    case cp::kControlRequestDtr:
    case cp::kControlDtrOn:
    case cp::kControlDtrOff: return m_port.DtrOn() ? cp::kControlDtrOn : cp::kControlDtrOff;
    case cp::kControlRequestRts:
    case cp::kControlRtsOn:
    case cp::kControlRtsOff: return m_port.RtsOn() ? cp::kControlRtsOn : cp::kControlRtsOff;
    default: break;
    }
    switch (flow) {
    case CCommPort::FlowControl::XonXoff: return inbound ? cp::kControlInboundFlowXonXoff : cp::kControlFlowXonXoff;
    case CCommPort::FlowControl::RtsCts: return inbound ? cp::kControlInboundFlowHardware : cp::kControlFlowHardware;
    case CCommPort::FlowControl::None: break;
    }
    return inbound ? cp::kControlInboundFlowNone : cp::kControlFlowNone;
}

void CComPortSession::PurgeData(unsigned char value, std::string& toClient) {
    if (value < cp::kPurgeReceive || value > cp::kPurgeBoth) return;
    // The codes work as bits: kPurgeBoth holds the receive and the transmit bit, so it takes both
    // branches.
    if (value & cp::kPurgeReceive) {
        m_port.PurgeInput();
        // Held device bytes are input the client has not had yet; if kept, they would still go out
        // on Resume.
        m_held.clear();
    }
    if (value & cp::kPurgeTransmit) {
        m_port.PurgeOutput();
        m_outputPurged = true;
    }
    Answer(cp::kPurgeData, std::string(1, static_cast<char>(value)), toClient);
}

void CComPortSession::Resume(std::string& toClient) {
    m_suspended = false;
    toClient += m_held;
    m_held.clear();
}

// Sends value as it is: callers apply m_modemMask first.
void CComPortSession::NotifyModemState(unsigned char value, std::string& toClient) {
    Answer(cp::kNotifyModemState, std::string(1, static_cast<char>(value)), toClient);
}

unsigned char CComPortSession::ModemBits(DWORD modemStatus) {
    unsigned char bits = 0;
    if (modemStatus & MS_CTS_ON) bits |= cp::kModemCts;
    if (modemStatus & MS_DSR_ON) bits |= cp::kModemDsr;
    if (modemStatus & MS_RING_ON) bits |= cp::kModemRi;
    if (modemStatus & MS_RLSD_ON) bits |= cp::kModemCd;
    return bits;
}

// Callers pass the code the client uses; RFC 2217 numbers the server's answers 100 higher, so
// SET-BAUDRATE, 1, is answered as 101.
void CComPortSession::Answer(unsigned char clientCode, std::string_view value, std::string& toClient) {
    linkproto::CTelnetCodec::FrameComPort(cp::ServerCode(clientCode), value, toClient);
}
