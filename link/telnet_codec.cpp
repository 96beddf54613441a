/*
 * Splits a Telnet byte stream into plain data, COM-PORT commands and negotiation replies, and
 * builds the escaped bytes for the other direction. Feed drives a state machine whose state,
 * m_parse, m_verb and the m_sub fields, lasts between calls, so a sequence may be cut at any byte.
 * Each option has two sides, us and him; Offer marks the requests it makes as WantYes, by which
 * Negotiate tells an answer from a new request. Results are appended to the caller's TelnetInput;
 * replies are only collected there, not sent.
 */
#include "link/telnet_codec.h"

#include <cstring>

namespace linkproto {

using namespace telnet;

// Feed only appends to the strings and the list, and only ever sets comPortAgreed to true, so
// results stay until they are cleared here.
void TelnetInput::Clear() {
    data.clear();
    reply.clear();
    commands.clear();
    comPortAgreed = false;
}

// Room for the command code and the longest value, the size at which TakeSubValue stops storing.
CTelnetCodec::CTelnetCodec(Role role) : m_role(role) { m_subBody.reserve(1 + kMaxSubnegotiationValue); }

// AskOn passes over a side that is already on or being asked for, so a second call repeats only
// requests for sides that are off again.
std::string CTelnetCodec::Offer() {
    std::string offer;
    if (m_role == Role::Server) {
        AskOn(m_options[kOptionBinary].us, kWill, kOptionBinary, offer);
        AskOn(m_options[kOptionBinary].him, kDo, kOptionBinary, offer);
        AskOn(m_options[kOptionSuppressGoAhead].us, kWill, kOptionSuppressGoAhead, offer);
        AskOn(m_options[kOptionComPort].us, kWill, kOptionComPort, offer);
    } else {
        AskOn(m_options[kOptionComPort].us, kWill, kOptionComPort, offer);
        AskOn(m_options[kOptionComPort].him, kDo, kOptionComPort, offer);
        AskOn(m_options[kOptionSuppressGoAhead].him, kDo, kOptionSuppressGoAhead, offer);
        AskOn(m_options[kOptionBinary].us, kWill, kOptionBinary, offer);
        AskOn(m_options[kOptionBinary].him, kDo, kOptionBinary, offer);
    }
    return offer;
}

void CTelnetCodec::Feed(const char* bytes, std::size_t length, TelnetInput& out) {
    const char* next = bytes;
    const char* const end = bytes + length;
    while (next < end) {
        // Plain data is taken as a whole run; TakeData advances `next` itself, so no byte may be
        // consumed before it.
        if (m_parse == ParseState::Data) {
            TakeData(next, end, out);
            continue;
        }
        const auto byte = static_cast<unsigned char>(*next++);
        switch (m_parse) {
        case ParseState::Data: break;
        case ParseState::Command: TakeCommand(byte, out); break;
        case ParseState::Negotiation:
            m_parse = ParseState::Data;
            Negotiate(m_verb, byte, out);
            break;
        case ParseState::SubOption: TakeSubOption(byte); break;
        case ParseState::SubValue:
            // An IAC inside a value is either half of a doubled data byte or the start of IAC SE;
            // only the next byte tells which, so nothing is stored yet.
            if (byte == kIac) {
                m_parse = ParseState::SubCommand;
            } else {
                TakeSubValue(byte);
            }
            break;
        case ParseState::SubCommand: TakeSubCommand(byte, out); break;
        }
    }
}

bool CTelnetCodec::ComPortAgreed() const {
    const OptionSides& comPort = m_options[kOptionComPort];
    return comPort.us.state == OptionState::Yes || comPort.him.state == OptionState::Yes;
}

// Copies each run up to and including its IAC, then adds a second IAC: 41 FF 42 becomes 41 FF FF
// 42.
void CTelnetCodec::EscapeData(const char* bytes, std::size_t length, std::string& out) {
    const char* next = bytes;
    const char* const end = bytes + length;
    while (next < end) {
        const void* iac = std::memchr(next, kIac, static_cast<std::size_t>(end - next));
        if (iac == nullptr) {
            out.append(next, end);
            return;
        }
        const char* const afterIac = static_cast<const char*>(iac) + 1;
        out.append(next, afterIac);
        out.push_back(static_cast<char>(kIac));
        next = afterIac;
    }
}

// Code and value go through EscapeData, while the framing IACs must stay single to be seen as
// commands. A four-byte baud rate without an FF byte gives ten bytes in all: three to open, one
// code, four of value, two to close.
void CTelnetCodec::FrameComPort(unsigned char code, std::string_view value, std::string& out) {
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSb));
    out.push_back(static_cast<char>(kOptionComPort));
    const char codeByte = static_cast<char>(code);
    EscapeData(&codeByte, 1, out);
    EscapeData(value.data(), value.size(), out);
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
}

// Appends the run of plain data up to the next IAC, and steps over that IAC.
void CTelnetCodec::TakeData(const char*& next, const char* end, TelnetInput& out) {
    const void* iac = std::memchr(next, kIac, static_cast<std::size_t>(end - next));
    const char* const runEnd = iac != nullptr ? static_cast<const char*>(iac) : end;
    out.data.append(next, runEnd);
    next = runEnd;
    // Without an IAC the run reached the end of the input, and the state stays Data for the next
    // Feed.
    if (iac != nullptr) {
        ++next;
        m_parse = ParseState::Command;
    }
}

// The byte after an IAC in data (or after a stray IAC inside a subnegotiation).
void CTelnetCodec::TakeCommand(unsigned char byte, TelnetInput& out) {
    // Data is the default next state; only a negotiation verb or SB replaces it below.
    m_parse = ParseState::Data;
    switch (byte) {
    case kIac: out.data.push_back(static_cast<char>(kIac)); break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        m_verb = byte;
        m_parse = ParseState::Negotiation;
        break;
    case kSb: m_parse = ParseState::SubOption; break;
    default: break;  // NOP, GA, AYT, DM, BRK, IP, AO, EC, EL, a stray SE or an unknown code: nothing to do
    }
}

void CTelnetCodec::TakeSubOption(unsigned char byte) {
    // An IAC where the option code belongs: -1 matches no option, so whatever follows is
    // discarded, and the next byte is judged as one after an IAC.
    if (byte == kIac) {
        BeginSubnegotiation(-1);
        m_parse = ParseState::SubCommand;
    } else {
        BeginSubnegotiation(byte);
        m_parse = ParseState::SubValue;
    }
}

// Keeps one value byte of a COM-PORT subnegotiation; past the bound the whole
// subnegotiation is given up and the rest of it skipped.
void CTelnetCodec::TakeSubValue(unsigned char byte) {
    // Bytes of other options are dropped, but the parser still walks through them to find the
    // closing IAC SE.
    if (m_subOption != kOptionComPort || m_subOverflow) return;
    // The extra 1 is the command code, which is stored ahead of the value.
    if (m_subBody.size() == 1 + kMaxSubnegotiationValue) {
        m_subOverflow = true;
        m_subBody.clear();
        return;
    }
    m_subBody.push_back(static_cast<char>(byte));
}

void CTelnetCodec::TakeSubCommand(unsigned char byte, TelnetInput& out) {
    if (byte == kSe) {
        EndSubnegotiation(out);
        m_parse = ParseState::Data;
    } else if (byte == kIac) {
        // A doubled IAC counts as one value byte, also against the size bound.
        TakeSubValue(byte);
        m_parse = ParseState::SubValue;
    } else {
        // Malformed: the subnegotiation never ended. Drop it and take the command.
        BeginSubnegotiation(-1);
        // TakeCommand sets the next state itself, so a WILL here goes on to negotiation and an SB
        // opens a new subnegotiation.
        TakeCommand(byte, out);
    }
}

void CTelnetCodec::BeginSubnegotiation(int option) {
    m_subOption = option;
    m_subOverflow = false;
    m_subBody.clear();
}

void CTelnetCodec::EndSubnegotiation(TelnetInput& out) {
    // The first byte is the command code and the rest its value, which may be empty. A body
    // without even a code yields no command.
    if (m_subOption == kOptionComPort && !m_subOverflow && !m_subBody.empty()) {
        out.commands.push_back({static_cast<unsigned char>(m_subBody[0]), m_subBody.substr(1)});
    }
    BeginSubnegotiation(-1);
}

// WILL and WONT concern the peer's side and are answered with DO or DONT; DO and DONT concern ours
// and are answered with WILL or WONT.
void CTelnetCodec::Negotiate(unsigned char verb, unsigned char option, TelnetInput& out) {
    OptionSides& sides = m_options[option];
    switch (verb) {
    case kWill: PeerAsksOn(sides.him, Acceptable(option), kDo, kDont, option, out.reply); break;
    case kWont: PeerAsksOff(sides.him, kDont, option, out.reply); break;
    case kDo: PeerAsksOn(sides.us, Acceptable(option), kWill, kWont, option, out.reply); break;
    case kDont: PeerAsksOff(sides.us, kWont, option, out.reply); break;
    default: break;
    }
    // Agreement on either side is enough. The flag keeps it from being reported again when the
    // second side agrees or the option is switched off and on.
    if (ComPortAgreed() && !m_comPortAnnounced) {
        m_comPortAnnounced = true;
        out.comPortAgreed = true;
    }
}

// The peer's WILL (for his side) or DO (for ours): `yes` accepts, `no` refuses.
void CTelnetCodec::PeerAsksOn(OptionSide& side, bool acceptable, unsigned char yes, unsigned char no,
                              unsigned char option, std::string& reply) {
    switch (side.state) {
    case OptionState::Yes: return;                                     // already on: no echo
    case OptionState::WantYes: side.state = OptionState::Yes; return;  // the answer to our request
    case OptionState::No: break;
    }
    // Refusals count as well as acceptances, and PeerAsksOff uses the same counter, so a peer
    // toggling an option uses up one answer per change. At the limit the side stays off, even for
    // an acceptable option.
    if (side.answers == kNegotiationAnswerLimit) return;  // a looping peer: refused without a word
    ++side.answers;
    if (acceptable) side.state = OptionState::Yes;
    AppendNegotiation(acceptable ? yes : no, option, reply);
}

// The peer's WONT (for his side) or DONT (for ours): always obeyed, `no` confirms.
void CTelnetCodec::PeerAsksOff(OptionSide& side, unsigned char no, unsigned char option, std::string& reply) {
    const OptionState was = side.state;
    // Switched off before the limit is checked, so the peer's wish takes effect even when no
    // answer is left to confirm it.
    side.state = OptionState::No;
    if (was != OptionState::Yes) return;  // already off, or the refusal of our request
    if (side.answers == kNegotiationAnswerLimit) return;
    ++side.answers;
    AppendNegotiation(no, option, reply);
}

// WantYes makes the peer's later WILL or DO count as the answer, which PeerAsksOn accepts without
// replying. Requests made here do not use up the side's answers.
void CTelnetCodec::AskOn(OptionSide& side, unsigned char verb, unsigned char option, std::string& offer) {
    if (side.state != OptionState::No) return;
    side.state = OptionState::WantYes;
    AppendNegotiation(verb, option, offer);
}

bool CTelnetCodec::Acceptable(unsigned char option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

void CTelnetCodec::AppendNegotiation(unsigned char verb, unsigned char option, std::string& out) {
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
}

}  // namespace linkproto
