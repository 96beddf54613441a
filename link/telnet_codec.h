// The Telnet layer of an RFC 2217 link: a codec without I/O. Received bytes go
// in; data, the answers to send back and the COM-PORT-OPTION subnegotiations
// come out. Data to send goes out with every 0xFF doubled.
//
// Option negotiation (RFC 854, RFC 1143's Q method without the queue):
//   - Both sides of BINARY (0), SUPPRESS-GO-AHEAD (3) and COM-PORT-OPTION (44)
//     are accepted; every other option is refused (DO x gets WONT x, WILL x
//     gets DONT x).
//   - Each side of each option is NO, YES or WANTYES (asked for by Offer). A
//     request is answered only when it moves an option between NO and YES, or
//     when it is refused: a repeated request gets no echo, the peer's answer
//     to our own request is taken without reply, and a DONT/WONT for an option
//     that is off is not answered.
//   - The codec never asks to turn an option off, so RFC 1143's WANTNO state
//     and its queue never arise.
//   - A peer that keeps turning an option on and off, or keeps repeating a
//     refused request, gets at most kNegotiationAnswerLimit answers for that
//     side of that option; after that its requests to enable are refused
//     silently and its requests to disable are taken silently. Replies are
//     bounded whatever the peer sends.
//
// COM-PORT agreed, in either role, once either side of the option is on: the
// peer's WILL COM-PORT accepted, or our WILL COM-PORT acknowledged with DO.
// RFC 2217 needs only the client's side (client WILL, server DO); pyserial asks
// for both, other peers agree to one only (ser2net answers a client's DO
// COM-PORT with WONT, and its WILL with DO).
//
// Stream rules: IAC IAC in data is one 0xFF; any command, negotiation or
// subnegotiation may be split across Feeds; CR NUL and CR LF pass as data
// unchanged. Other commands (NOP, GA, AYT, DM, BRK, IP, AO, EC, EL) and IAC
// followed by an unknown byte are swallowed.
//
// Subnegotiations: IAC SB option ... IAC SE, where IAC IAC is one 0xFF. Only
// complete subnegotiations of option 44 with a code byte become commands;
// others are dropped, as is one whose value runs past kMaxSubnegotiationValue
// bytes (the codec keeps nothing of it and resynchronises at the IAC SE that
// ends it). An IAC followed by anything but SE or IAC inside a subnegotiation
// ends it as malformed: it is dropped and that IAC command is then taken as
// usual, so a peer that forgot IAC SE loses one subnegotiation, not the link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkproto {

namespace telnet {  // RFC 854 codes
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr unsigned char kOptionBinary = 0, kOptionSuppressGoAhead = 3, kOptionComPort = 44;
}  // namespace telnet

// Value bytes (after the code byte) of the longest subnegotiation kept; a
// longer one is dropped. RFC 2217's longest, a signature text, fits.
inline constexpr std::size_t kMaxSubnegotiationValue = 256;
// Answers the codec sends for one side of one option during a link's life.
// An orderly peer needs one or two; more means a negotiation loop.
inline constexpr int kNegotiationAnswerLimit = 8;

// One complete COM-PORT-OPTION subnegotiation: its code and its value bytes (unescaped).
struct ComPortCommand {
    unsigned char code;
    std::string value;
};

// What one Feed produced, appended in order of arrival within each list.
struct TelnetInput {
    std::string data;                      // data bytes (IAC IAC already turned into one 0xFF)
    std::string reply;                     // bytes to send to the peer now (negotiation answers), already framed
    std::vector<ComPortCommand> commands;  // complete COM-PORT subnegotiations
    bool comPortAgreed = false;            // set by the Feed during which the COM-PORT option first became agreed
    void Clear();
};

class CTelnetCodec {
public:
    enum class Role { Server, Client };
    explicit CTelnetCodec(Role role);
    // The first negotiation to send when the link starts (server: WILL BINARY, DO BINARY, WILL SGA, WILL COM-PORT;
    // client: WILL COM-PORT, DO COM-PORT, DO SGA, WILL BINARY, DO BINARY), marking those options as asked for.
    // A request already made or already agreed is not repeated.
    std::string Offer();
    // Takes `length` received bytes, any split of the stream; appends what they complete to `out`.
    void Feed(const char* bytes, std::size_t length, TelnetInput& out);
    // Whether COM-PORT-OPTION is agreed now (a peer may withdraw it later).
    bool ComPortAgreed() const;
    // Data to send: appends `bytes` with every 0xFF doubled.
    static void EscapeData(const char* bytes, std::size_t length, std::string& out);
    // Appends IAC SB COM-PORT-OPTION code value... IAC SE, with 0xFF in the value doubled.
    static void FrameComPort(unsigned char code, std::string_view value, std::string& out);

private:
    // RFC 1143's states of one side of an option (WANTNO never arises: see above).
    enum class OptionState : unsigned char { No, Yes, WantYes };
    // One side of one option: ours ("us": WILL/WONT we send, DO/DONT we get)
    // or the peer's ("him": WILL/WONT he sends, DO/DONT we answer).
    struct OptionSide {
        OptionState state = OptionState::No;
        int answers = 0;
    };
    struct OptionSides {
        OptionSide us;
        OptionSide him;
    };
    // Where the parser stands between two received bytes.
    enum class ParseState : unsigned char {
        Data,         // plain data
        Command,      // after IAC in data
        Negotiation,  // after IAC WILL/WONT/DO/DONT, before the option byte
        SubOption,    // after IAC SB, before the option byte
        SubValue,     // inside a subnegotiation
        SubCommand,   // after IAC inside a subnegotiation
    };

    void TakeData(const char*& next, const char* end, TelnetInput& out);
    void TakeCommand(unsigned char byte, TelnetInput& out);
    void TakeSubOption(unsigned char byte);
    void TakeSubValue(unsigned char byte);
    void TakeSubCommand(unsigned char byte, TelnetInput& out);
    void BeginSubnegotiation(int option);
    void EndSubnegotiation(TelnetInput& out);
    void Negotiate(unsigned char verb, unsigned char option, TelnetInput& out);
    void PeerAsksOn(OptionSide& side, bool acceptable, unsigned char yes, unsigned char no, unsigned char option,
                    std::string& reply);
    void PeerAsksOff(OptionSide& side, unsigned char no, unsigned char option, std::string& reply);
    void AskOn(OptionSide& side, unsigned char verb, unsigned char option, std::string& offer);
    static bool Acceptable(unsigned char option);
    static void AppendNegotiation(unsigned char verb, unsigned char option, std::string& out);

    Role m_role;
    std::array<OptionSides, 256> m_options{};
    bool m_comPortAnnounced = false;

    ParseState m_parse = ParseState::Data;
    unsigned char m_verb = 0;    // the verb awaiting its option byte
    int m_subOption = -1;        // option of the subnegotiation being read; -1 for none (IAC SB IAC ...)
    bool m_subOverflow = false;  // the subnegotiation ran past its bound and is being skipped
    std::string m_subBody;       // code and value of a COM-PORT subnegotiation, unescaped
};

}  // namespace linkproto
