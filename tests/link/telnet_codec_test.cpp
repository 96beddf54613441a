// The Telnet / COM-PORT-OPTION codec: whole exchanges fed at every split point
// and byte by byte, a peer that tries to make negotiation loop, the framing read
// back by a client-role codec, random input, and pyserial's RFC 2217 client
// talking to a loopback server built on the codec.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/com_port_option.h"
#include "link/telnet_codec.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"

using linkproto::CTelnetCodec;
using linkproto::kMaxSubnegotiationValue;
using linkproto::kNegotiationAnswerLimit;
using linkproto::TelnetInput;
using Role = CTelnetCodec::Role;
namespace tn = linkproto::telnet;
namespace cp = linkproto::comport;

namespace {

using Command = std::pair<int, std::string>;  // code and value, comparable and printable

// Bytes from numbers: B({255, 251, 44}).
std::string B(std::initializer_list<int> values) {
    // Each value is narrowed to one byte, so callers must keep to 0 to 255. Pushing bytes one at a
    // time keeps a zero in the string, where a plain literal would end at it.
    std::string bytes;
    for (const int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// The four helpers write three raw bytes: Will(44) is 255 251 44. The option byte is not doubled
// even when it is 255, because a negotiation takes exactly one byte after its verb; Do(255) is 255
// 253 255.
std::string Will(int option) { return B({tn::kIac, tn::kWill, option}); }
std::string Wont(int option) { return B({tn::kIac, tn::kWont, option}); }
std::string Do(int option) { return B({tn::kIac, tn::kDo, option}); }
std::string Dont(int option) { return B({tn::kIac, tn::kDont, option}); }
// This is a complete command only when the code is not 250 to 255. Those codes open a
// subnegotiation, wait for an option byte or stand for an escaped 0xFF, and would change the
// meaning of the bytes that follow.
std::string IacCommand(int code) { return B({tn::kIac, code}); }

// Bytes as the wire carries them, written here without the codec: 0xFF doubled.
std::string Escaped(std::string_view bytes) {
    // Keeping this apart from CTelnetCodec::EscapeData means a mistake in the codec's escaping
    // cannot cancel itself out in the expected bytes.
    std::string wire;
    for (const char byte : bytes) {
        wire.push_back(byte);
        // The cast matters where char is signed: there the byte 0xFF would compare as -1 with 255
        // and no byte would be doubled.
        if (static_cast<unsigned char>(byte) == tn::kIac) wire.push_back(byte);
    }
    return wire;
}

// Doubling applies to the body alone; the framing bytes and the option go out as they are, so the
// option must not be 255. Sub(1, Ffs(3)) gives 255 250 1, then six 255s, then 255 240.
std::string Sub(int option, std::string_view body) {
    return B({tn::kIac, tn::kSb, option}) + Escaped(body) + B({tn::kIac, tn::kSe});
}
std::string ComPort(int code, std::string_view value) {
    // The command code is placed inside the body so that it is escaped along with the value. Code
    // 255 therefore goes out as two bytes, which the random scripts rely on when they draw codes
    // from the full byte range.
    return Sub(tn::kOptionComPort, B({code}) + std::string(value));
}

std::string AllByteValues() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}
std::string Reversed(std::string bytes) {
    // Joined behind AllByteValues() this puts two 0xFF bytes side by side, the last of the rising
    // half and the first of the falling one, so the wire carries four in a row that must come back
    // as two.
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}
// `length` bytes cycling through every value from `first`.
std::string Pattern(std::size_t length, int first = 0) {
    std::string bytes;
    // The value wraps at 256, so Pattern(3, 255) is 255, 0, 1, and any pattern of 256 bytes or
    // more holds an 0xFF that the wire form doubles.
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>((first + i) % 256));
    return bytes;
}
std::string Ffs(std::size_t count) { return std::string(count, '\xff'); }

// What a codec made of a whole stream, however it was cut.
struct Outcome {
    // Data, replies and commands are kept as separate sequences. Comparing two outcomes checks the
    // order within each of them, but not how data and commands were interleaved on the wire.
    std::string data;
    std::string reply;
    std::vector<Command> commands;
    int agreedFlags = 0;  // Feeds that set comPortAgreed
    bool operator==(const Outcome&) const = default;
};

void Collect(const TelnetInput& input, Outcome& outcome) {
    // This appends to the outcome, so a caller that collects more than once must clear the input
    // or use a fresh one in between, or the same bytes and the same agreement would be counted
    // twice.
    outcome.data += input.data;
    outcome.reply += input.reply;
    for (const auto& command : input.commands) outcome.commands.emplace_back(command.code, command.value);
    // This counts collected inputs, not Feed calls. FeedWithCuts collects once and so reports at
    // most 1, while FeedByteByByte collects after each byte and would show a second announcement
    // as 2.
    if (input.comPortAgreed) ++outcome.agreedFlags;
}

// Feeds `stream` in pieces ending at each of `cuts` (ascending) and at its end,
// all into one TelnetInput, as a caller that clears only now and then would.
Outcome FeedWithCuts(CTelnetCodec& codec, const std::string& stream, const std::vector<std::size_t>& cuts) {
    TelnetInput input;
    std::size_t begin = 0;
    for (const std::size_t cut : cuts) {
        // Cuts must ascend and stay within the stream, since cut - begin is unsigned. A 6-byte
        // stream with cut 2 is fed as 2 and 4 bytes; cut 0 makes the first Feed empty, which must
        // change nothing. The expected results need each Feed to append to the shared input and to
        // leave an earlier agreement flag set.
        codec.Feed(stream.data() + begin, cut - begin, input);
        begin = cut;
    }
    codec.Feed(stream.data() + begin, stream.size() - begin, input);
    Outcome outcome;
    Collect(input, outcome);
    return outcome;
}

// Feeds `stream` one byte a Feed, clearing the input each time.
Outcome FeedByteByByte(CTelnetCodec& codec, const std::string& stream) {
    Outcome outcome;
    TelnetInput input;
    for (const char byte : stream) {
        // Clearing leaves in the input just what the next byte completes. A half-read sequence has
        // to survive in the codec itself, since nothing of it remains in the input.
        input.Clear();
        codec.Feed(&byte, 1, input);
        Collect(input, outcome);
    }
    return outcome;
}

// ---------------------------------------------------------------------------
// Whole exchanges: what a peer sends, and what the codec must make of it.

struct Exchange {
    // The name becomes the suffix of the generated test's name, so it must be unique in the table
    // and made of letters, digits or underscores, as GoogleTest requires.
    const char* name;
    Role role;
    bool offerFirst;  // the codec has sent its Offer before the peer's bytes
    std::string received;
    std::string data;
    std::string reply;
    std::vector<Command> commands;
    bool agreed;  // COM-PORT agreed at the end, announced by exactly one Feed
};
// GoogleTest finds this overload by argument lookup and prints the row's name in failures instead
// of a dump of the object's bytes.
void PrintTo(const Exchange& exchange, std::ostream* out) { *out << exchange.name; }

// pyserial 3.5's opening as it goes on the wire: DO ECHO, WILL SGA, DO SGA, DO COM-PORT, WILL COM-PORT.
const std::string kPyserialOpening = Do(1) + Will(3) + Do(3) + Do(44) + Will(44);
// The explicit lengths 6 and 1 keep the NUL bytes. The string mixes CR NUL, CR LF and a bare CR,
// which must pass unchanged, with 0xFF runs of odd and even length; the run of 7 becomes 14 on the
// wire. It is built at startup, so it must stay defined above the table that copies it.
const std::string kLineEndsAndFfRuns =
    std::string("\r\0\r\nx\r", 6) + Ffs(1) + "a" + Ffs(2) + "b" + Ffs(7) + std::string("\0", 1) + Ffs(3);

// The reply column leaves out the offer itself. After a server's offer, pyserial's opening runs
// so: DO 1 gets WONT 1, WILL 3 gets DO 3, DO 3 and DO 44 merely answer the offered WILLs and get
// nothing, and WILL 44 gets DO 44. Without the offer, DO 3 and DO 44 are new requests, so WILL 3
// and WILL 44 join the reply.
const Exchange kExchanges[] = {
    {"AllByteValuesAsData",
     Role::Server,
     false,
     Escaped(AllByteValues() + Reversed(AllByteValues())),
     AllByteValues() + Reversed(AllByteValues()),
     "",
     {},
     false},
    {"LineEndsAndRunsOfFfAsData",
     Role::Server,
     true,
     Escaped(Ffs(2) + kLineEndsAndFfRuns),
     Ffs(2) + kLineEndsAndFfRuns,
     "",
     {},
     false},
    {"PyserialOpeningAfterOffer", Role::Server, true, kPyserialOpening, "", Wont(1) + Do(3) + Do(44), {}, true},
    {"PyserialOpeningWithoutOffer",
     Role::Server,
     false,
     kPyserialOpening,
     "",
     Wont(1) + Do(3) + Will(3) + Will(44) + Do(44),
     {},
     true},
    {"AnswersToOfferTakenSilently", Role::Server, true, Do(0) + Will(0) + Do(3) + Do(44), "", "", {}, true},
    {"RepeatedRequestsAnsweredOnce",
     Role::Server,
     false,
     Will(44) + Will(44) + Do(0) + Do(0) + Will(3) + "x" + Will(3) + Do(0) + Will(44),
     "x",
     Do(44) + Will(0) + Do(3),
     {},
     true},
    {"OtherOptionsRefused",
     Role::Server,
     false,
     Do(1) + Will(1) + Do(24) + Will(31) + Do(255) + Will(200) + Do(34),
     "",
     Wont(1) + Dont(1) + Wont(24) + Dont(31) + Wont(255) + Dont(200) + Wont(34),
     {},
     false},
    {"OffRequestsForOptionsNeverOnNotAnswered",
     Role::Server,
     false,
     Dont(44) + Wont(44) + Dont(7) + Wont(0) + Dont(0),
     "",
     "",
     {},
     false},
    {"RefusalOfOfferNotAnsweredAndLaterRequestAccepted",
     Role::Server,
     true,
     Dont(44) + Dont(0) + Wont(0) + Dont(3) + "y" + Do(44) + Do(44),
     "y",
     Will(44),
     {},
     true},
    {"WithdrawnOptionConfirmedOnce",
     Role::Server,
     false,
     Will(0) + Wont(0) + Wont(0) + Do(3) + Dont(3) + Dont(3),
     "",
     Do(0) + Dont(0) + Will(3) + Wont(3),
     {},
     false},
    {"ServerAgreedByPeersWillAlone", Role::Server, false, Will(44), "", Do(44), {}, true},
    {"ComPortSubnegotiations",
     Role::Server,
     false,
     ComPort(cp::kSetBaudRate, cp::BaudValue(115200)) + "ab" + ComPort(cp::kSetBaudRate, cp::BaudValue(0xFFFF)) +
         ComPort(cp::kSetDataSize, B({8})) + ComPort(cp::kSetParity, B({cp::kParityEven})) +
         ComPort(cp::kSetStopSize, B({cp::kStopBitsOneAndHalf})) + ComPort(cp::kSetControl, B({cp::kControlDtrOn})) +
         ComPort(cp::kPurgeData, B({cp::kPurgeBoth})) + ComPort(cp::kSignature, "pyserial 3.5") +
         ComPort(cp::kSignature, "") + ComPort(cp::kSignature, B({240, 250, 251, 253, '\r', 0})) + "cd",
     "abcd",
     "",
     {{1, B({0, 1, 0xC2, 0})},
      {1, B({0, 0, 255, 255})},
      {2, B({8})},
      {3, B({3})},
      {4, B({3})},
      {5, B({8})},
      {12, B({3})},
      {0, "pyserial 3.5"},
      {0, ""},
      {0, B({240, 250, 251, 253, '\r', 0})}},
     false},
    {"BaudRateWithFfDoubledOnTheWire",
     Role::Server,
     false,
     B({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}) + "z",
     "z",
     "",
     {{1, B({0, 0, 255, 255})}},
     false},
    {"OtherOptionsSubnegotiationsDropped",
     Role::Server,
     false,
     Sub(24, B({1})) + "a" + Sub(31, B({0, 80, 0, 24})) + Sub(1, Ffs(3)) + "b",
     "ab",
     "",
     {},
     false},
    {"EmptySubnegotiationsDropped",
     Role::Server,
     false,
     B({255, 250, 255, 240}) + "a" + B({255, 250, 44, 255, 240}) + "b",
     "ab",
     "",
     {},
     false},
    {"OverlongSubnegotiationDroppedThenResync",
     Role::Server,
     false,
     ComPort(cp::kSignature, Pattern(kMaxSubnegotiationValue, 200)) + "a" +
         ComPort(cp::kSignature, Pattern(kMaxSubnegotiationValue + 1)) + "b" +
         ComPort(cp::kSignature, Pattern(2000, 7)) + ComPort(cp::kSetControl, B({cp::kControlBreakOn})) + "c",
     "abc",
     "",
     {{0, Pattern(kMaxSubnegotiationValue, 200)}, {5, B({cp::kControlBreakOn})}},
     false},
    {"SubnegotiationCutShortByACommand",
     Role::Server,
     false,
     B({255, 250, 44, 1, 0, 0}) + Will(3) + "a" + B({255, 250, 44, 5, 255, 255}) + IacCommand(241) + "b" +
         B({255, 250, 44, 5}) + ComPort(cp::kSetControl, B({cp::kControlDtrOff})) + "c",
     "abc",
     Do(3),
     {{5, B({cp::kControlDtrOff})}},
     false},
    {"OtherCommandsSwallowed",
     Role::Server,
     false,
     "a" + IacCommand(241) + "b" + IacCommand(242) + IacCommand(243) + IacCommand(244) + IacCommand(245) +
         IacCommand(246) + IacCommand(247) + IacCommand(248) + IacCommand(249) + IacCommand(240) + "c" + IacCommand(0) +
         IacCommand(1) + IacCommand(239) + IacCommand(100) + "d",
     "abcd",
     "",
     {},
     false},
    {"ClientAgreedByServersWill",
     Role::Client,
     true,
     Will(44) + Do(44) + Will(3) + Do(0) + Will(0) + ComPort(cp::ServerCode(cp::kSetBaudRate), cp::BaudValue(9600)),
     "",
     "",
     {{101, cp::BaudValue(9600)}},
     true},
    // As ser2net answers: DO to our WILL, WONT to our DO.
    {"ClientAgreedByDoAlone", Role::Client, true, Do(44) + Wont(44) + Will(3) + Dont(0), "", "", {}, true},
    {"ClientNotAgreedByRefusals", Role::Client, true, Dont(44) + Wont(44), "", "", {}, false},
    {"ClientAnswersWithoutOffer",
     Role::Client,
     false,
     Do(1) + Will(1) + Will(44) + Do(3) + Do(44),
     "",
     Wont(1) + Dont(1) + Do(44) + Will(3) + Will(44),
     {},
     true},
};

class TelnetExchangeTest : public ::testing::TestWithParam<Exchange> {
protected:
    CTelnetCodec NewCodec() const {
        CTelnetCodec codec(GetParam().role);
        // The bytes Offer returns are dropped on purpose: the call is made for what the codec
        // remembers, namely that a later DO or WILL for these options is an answer and needs no
        // reply.
        if (GetParam().offerFirst) codec.Offer();
        return codec;
    }
    void ExpectOutcome(const Outcome& outcome, const CTelnetCodec& codec) const {
        const Exchange& exchange = GetParam();
        EXPECT_EQ(outcome.data, exchange.data);
        EXPECT_EQ(outcome.reply, exchange.reply);
        EXPECT_EQ(outcome.commands, exchange.commands);
        // The flag count and the codec's state are checked separately: the first shows that
        // agreement was announced exactly once, the second that it still holds at the end of the
        // stream.
        EXPECT_EQ(outcome.agreedFlags, exchange.agreed ? 1 : 0);
        EXPECT_EQ(codec.ComPortAgreed(), exchange.agreed);
    }
};

TEST_P(TelnetExchangeTest, SameResultAtEverySplitPoint) {
    const std::string& stream = GetParam().received;
    // The bound is inclusive, so an n-byte stream is run n + 1 times, with an empty first piece at
    // cut 0 and an empty last piece at cut n.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("split at " + std::to_string(cut));
        // Negotiation and parsing state live in the codec, so each cut needs a new one; a reused
        // codec would treat the second run's requests as repeats and stay silent.
        CTelnetCodec codec = NewCodec();
        // The codec is passed by reference and its state is read inside ExpectOutcome, after the
        // feeding done for the first argument has finished.
        ExpectOutcome(FeedWithCuts(codec, stream, {cut}), codec);
        // The EXPECT checks do not end the test, so this stops at the first bad cut instead of
        // repeating the same failure for each one after it.
        if (HasFailure()) return;
    }
}

TEST_P(TelnetExchangeTest, SameResultByteByByte) {
    CTelnetCodec codec = NewCodec();
    ExpectOutcome(FeedByteByByte(codec, GetParam().received), codec);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, TelnetExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The opening offer.

TEST(TelnetOfferTest, EachRoleOffersItsOptionsOnce) {
    CTelnetCodec server(Role::Server);
    // The offer is compared as one string, so its order counts too. The server does not ask the
    // peer to enable option 44, yet it accepts such a WILL when it comes, as the exchange table
    // shows. The client asks for 44 in both directions.
    EXPECT_EQ(server.Offer(), Will(0) + Do(0) + Will(3) + Will(44));
    EXPECT_EQ(server.Offer(), "");
    CTelnetCodec client(Role::Client);
    EXPECT_EQ(client.Offer(), Will(44) + Do(44) + Do(3) + Will(0) + Do(0));
    EXPECT_EQ(client.Offer(), "");
}

TEST(TelnetOfferTest, OptionsTheCodecAlreadyAgreedAreNotOfferedAgain) {
    CTelnetCodec server(Role::Server);
    TelnetInput input;
    // The two sides of an option are tracked separately. DO 44 settles the codec's own side of 44
    // and WILL 0 settles the peer's side of 0, so the offer that follows drops WILL 44 and DO 0
    // but still carries WILL 0 for the codec's own side.
    const std::string peer = Do(44) + Will(0);
    server.Feed(peer.data(), peer.size(), input);
    EXPECT_EQ(input.reply, Will(44) + Do(0));
    EXPECT_EQ(server.Offer(), Will(0) + Will(3));
}

// ---------------------------------------------------------------------------
// Agreement: announced once, withdrawn by the peer.

TEST(TelnetAgreementTest, AnnouncedOnceThoughWithdrawnAndAgreedAgain) {
    CTelnetCodec server(Role::Server);
    // The input's flag marks the first agreement of the codec's life, while ComPortAgreed()
    // follows the present state. At the third step the state is true again but the flag stays
    // false, so a caller that must notice withdrawal or renewal has to ask the codec.
    const std::string steps[] = {Will(44), Wont(44), Will(44)};
    const std::string replies[] = {Do(44), Dont(44), Do(44)};
    const bool agreedAfter[] = {true, false, true};
    const bool announced[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A fresh input for each step keeps the flag raised in the first step from showing up in
        // the later ones.
        TelnetInput input;
        server.Feed(steps[i].data(), steps[i].size(), input);
        EXPECT_EQ(input.reply, replies[i]);
        EXPECT_EQ(server.ComPortAgreed(), agreedAfter[i]);
        EXPECT_EQ(input.comPortAgreed, announced[i]);
    }
}

// ---------------------------------------------------------------------------
// A peer that answers each of our replies with its opposite: DO x -> WONT x,
// DONT x -> WILL x, WILL x -> DONT x, WONT x -> DO x. The codec must end it.

std::string OppositeOf(const std::string& reply) {
    std::string opposite;
    // Writing the test as i + 2 < size avoids the unsigned underflow that size - 2 would give for
    // an empty reply. An empty reply yields an empty answer, which is what ends the loop test.
    for (std::size_t i = 0; i + 2 < reply.size(); i += 3) {
        // Without the unsigned casts, verbs and options from 128 up would turn negative where char
        // is signed, and no case below would match.
        const auto verb = static_cast<unsigned char>(reply[i + 1]);
        const auto option = static_cast<unsigned char>(reply[i + 2]);
        switch (verb) {
        case tn::kDo: opposite += Wont(option); break;
        case tn::kDont: opposite += Will(option); break;
        case tn::kWill: opposite += Dont(option); break;
        case tn::kWont: opposite += Do(option); break;
        default: ADD_FAILURE() << "not a negotiation in the reply";
        }
    }
    return opposite;
}

struct LoopStart {
    const char* name;
    Role role;
    // The request must not touch the peer's side of option 3, since the test ends by expecting
    // WILL 3 to be answered with DO 3. DO 3 is allowed as a start because it concerns the codec's
    // own side, which has its own count of answers.
    std::string firstRequest;
};
void PrintTo(const LoopStart& start, std::ostream* out) { *out << start.name; }

const LoopStart kLoopStarts[] = {
    {"PeerWillBinary", Role::Server, Will(0)},   {"PeerDoBinary", Role::Server, Do(0)},
    {"PeerWillComPort", Role::Server, Will(44)}, {"PeerDoSga", Role::Client, Do(3)},
    {"PeerDoEcho", Role::Server, Do(1)},         {"PeerWillTerminalType", Role::Client, Will(24)},
};

class TelnetLoopTest : public ::testing::TestWithParam<LoopStart> {};

TEST_P(TelnetLoopTest, OpposingPeerGetsABoundedNumberOfAnswers) {
    CTelnetCodec codec(GetParam().role);
    std::string peerSays = GetParam().firstRequest;
    std::size_t replyBytes = 0;
    int rounds = 0;
    // For DO 0 the talk runs WILL 0, DONT 0, WONT 0, DO 0 and round again; a refused option
    // circles too, since WONT 1 is turned back into DO 1. It ends once the codec answers with
    // nothing. The cap of 1000 rounds makes an endless exchange fail the test instead of hanging
    // it.
    for (; !peerSays.empty() && rounds < 1000; ++rounds) {
        TelnetInput input;
        codec.Feed(peerSays.data(), peerSays.size(), input);
        replyBytes += input.reply.size();
        peerSays = OppositeOf(input.reply);
    }
    EXPECT_TRUE(peerSays.empty()) << "negotiation still going after " << rounds << " rounds";
    EXPECT_GT(rounds, 2);  // the peer did get to oppose a few answers
    // All answers here concern one side of one option and each is 3 bytes long, so a single answer
    // limit bounds the total.
    EXPECT_LE(replyBytes, 3u * kNegotiationAnswerLimit);

    // The link itself goes on: data passes and another option is still negotiated.
    TelnetInput input;
    const std::string after = "ok" + Will(3);
    codec.Feed(after.data(), after.size(), input);
    EXPECT_EQ(input.data, "ok");
    EXPECT_EQ(input.reply, Do(3));
}

INSTANTIATE_TEST_SUITE_P(Starts, TelnetLoopTest, ::testing::ValuesIn(kLoopStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What the codec writes, on the wire and read back.

TEST(TelnetFramingTest, WireFormOfDataAndComPortCommands) {
    const std::pair<std::string, std::string> escapes[] = {
        {"", ""},
        {"a", "a"},
        {Ffs(1), Ffs(2)},
        {Ffs(2), Ffs(4)},
        {"a" + Ffs(1) + "b", "a" + Ffs(2) + "b"},
        {std::string("\0\r\n", 3), std::string("\0\r\n", 3)},
    };
    for (const auto& [data, wire] : escapes) {
        // The text already in the buffer shows that EscapeData appends and does not overwrite,
        // which ServeOneConnection needs when it adds data behind replies and command frames.
        std::string out = "kept";
        CTelnetCodec::EscapeData(data.data(), data.size(), out);
        EXPECT_EQ(out, "kept" + wire);
    }
    std::string frame;
    CTelnetCodec::FrameComPort(cp::kSetBaudRate, cp::BaudValue(115200), frame);
    // 115200 is 0x0001C200, hence the value bytes 0, 1, 0xC2, 0 between the command code 1 and the
    // closing 255 240.
    EXPECT_EQ(frame, B({255, 250, 44, 1, 0, 1, 0xC2, 0, 255, 240}));
    frame.clear();
    CTelnetCodec::FrameComPort(cp::ServerCode(cp::kNotifyModemState), B({255}), frame);
    // The server's code is the client's plus 100, so 7 becomes 107. Of the three 255s in a row,
    // the first two are the doubled value and the third starts the closing IAC SE.
    EXPECT_EQ(frame, B({255, 250, 44, 107, 255, 255, 255, 240}));
}

TEST(TelnetFramingTest, ServerOutputReadBackByClientCodecAtEverySplit) {
    std::string wire;
    std::string data;
    // Wire bytes and expected data grow together here, while command frames go to the wire alone,
    // so data must come back joined up with no trace of the frames between.
    const auto sendData = [&](const std::string& bytes) {
        CTelnetCodec::EscapeData(bytes.data(), bytes.size(), wire);
        data += bytes;
    };
    // The values put 0xFF where framing is easiest to misread. The last command has code 255 and
    // two 0xFF bytes, so its body is six 255s, and with the closing IAC seven stand in a row
    // before 240.
    const std::vector<Command> commands = {
        {cp::ServerCode(cp::kSetBaudRate), cp::BaudValue(0xFFFFFFFF)},
        {cp::ServerCode(cp::kNotifyModemState), B({cp::kModemCd | cp::kModemCts | cp::kModemDeltaCts})},
        {cp::ServerCode(cp::kSignature), Reversed(AllByteValues())},
        {cp::ServerCode(cp::kPurgeData), B({cp::kPurgeReceive})},
        {255, Ffs(2)},
    };
    // This data ends in 0xFF and a frame follows at once, giving 255 255 255 250: an escaped byte,
    // then the start of a subnegotiation. A reader that pairs the bytes wrongly would lose the
    // frame.
    sendData(AllByteValues());
    CTelnetCodec::FrameComPort(commands[0].first, commands[0].second, wire);
    sendData(Ffs(1));
    CTelnetCodec::FrameComPort(commands[1].first, commands[1].second, wire);
    CTelnetCodec::FrameComPort(commands[2].first, commands[2].second, wire);
    sendData(Reversed(AllByteValues()));
    CTelnetCodec::FrameComPort(commands[3].first, commands[3].second, wire);
    CTelnetCodec::FrameComPort(commands[4].first, commands[4].second, wire);
    sendData(Ffs(5));

    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        SCOPED_TRACE("split at " + std::to_string(cut));
        CTelnetCodec client(Role::Client);
        const Outcome outcome = FeedWithCuts(client, wire, {cut});
        ASSERT_EQ(outcome.data, data);
        ASSERT_EQ(outcome.commands, commands);
        // The client has made no offer and the stream holds no negotiation, so nothing is to be
        // answered. The commands are still delivered, which shows that delivery does not wait for
        // agreement on the option.
        ASSERT_EQ(outcome.reply, "");
    }
}

// ---------------------------------------------------------------------------
// The baud rate's four bytes.

TEST(ComPortBaudTest, FourBytesMostSignificantFirst) {
    // 300 is 1 * 256 + 44, hence 0, 0, 1, 0x2C. The rates with bytes of 0x80 and above also catch
    // sign extension when the value is put together again from chars.
    const std::pair<std::uint32_t, std::string> rates[] = {
        {0, B({0, 0, 0, 0})},
        {300, B({0, 0, 1, 0x2C})},
        {115200, B({0, 1, 0xC2, 0})},
        {4000000, B({0, 0x3D, 0x09, 0})},
        {0x01FF00FF, B({1, 255, 0, 255})},
        {0xFFFFFFFF, B({255, 255, 255, 255})},
    };
    for (const auto& [baud, value] : rates) {
        EXPECT_EQ(cp::BaudValue(baud), value);
        EXPECT_EQ(cp::BaudFromValue(value), baud);
    }
    for (const std::string& wrongLength : {std::string(), B({1}), B({0, 1, 0xC2}), B({0, 1, 0xC2, 0, 0})}) {
        // A value that is not four bytes long reads as 0, the same result as four zero bytes, so a
        // caller cannot tell the two apart by the result alone.
        EXPECT_EQ(cp::BaudFromValue(wrongLength), 0u);
    }
}

// ---------------------------------------------------------------------------
// Random input.

// A random stream made of pieces whose meaning is known: data (every byte
// value), negotiations, other commands, COM-PORT subnegotiations (some over the
// bound), other options' subnegotiations, empty ones and ones cut short by a
// command. Data and commands expected from it are exact.
class ScriptWriter {
public:
    // The generator is held by reference and shared with the test, so it must outlive the writer.
    // Each draw moves it on, and adding or removing one changes all the scripts after it.
    explicit ScriptWriter(std::mt19937& random) : m_random(random) {}

    std::string wire;
    std::string data;
    std::vector<Command> commands;

    void AddPiece() {
        // Each piece must leave a parser back in plain data, or the next piece would be read with
        // another meaning and the expected data and commands would no longer hold. Pieces that
        // yield nothing to the caller add to the wire alone.
        switch (Below(7)) {
        case 0: AddData(); break;
        case 1: AddNegotiation(); break;
        case 2: wire += IacCommand(OtherCommandCode()); break;
        case 3: AddComPort(); break;
        case 4: wire += Sub(OtherOption(), RandomBytes(Below(40))); break;
        case 5: wire += B({tn::kIac, tn::kSb, tn::kIac, tn::kSe}); break;
        case 6: AddCutSubnegotiation(); break;
        }
    }

private:
    int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    std::string RandomBytes(std::size_t length) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(Below(256)));
        return bytes;
    }
    // Any code after IAC that is neither a negotiation, SB nor an escaped 0xFF.
    int OtherCommandCode() {
        // Codes 251 to 254 would swallow the next byte as an option, 250 would open a
        // subnegotiation and 255 would be data. SE is allowed: outside a subnegotiation it is
        // swallowed like the rest.
        int code;
        do code = Below(256);
        while (code == tn::kIac || code == tn::kSb || (code >= tn::kWill && code <= tn::kDont));
        return code;
    }
    int OtherOption() {
        int option;
        // Below(255) stops at 254 because Sub and the cut subnegotiation write the option
        // undoubled, where 255 would be taken for an IAC.
        do option = Below(255);
        while (option == tn::kOptionComPort);
        return option;
    }
    void AddData() {
        // Neighbouring 0xFF bytes are rare in evenly random data, so about a quarter of the data
        // pieces are made as a run of one to five of them. The others are 0 to 59 bytes long and
        // may be empty.
        const std::string bytes = Below(4) == 0 ? Ffs(1 + Below(5)) : RandomBytes(Below(60));
        wire += Escaped(bytes);
        data += bytes;
    }
    void AddNegotiation() {
        const int verbs[] = {tn::kWill, tn::kWont, tn::kDo, tn::kDont};
        const int options[] = {0, 1, 3, 44, Below(256)};
        // A braced list is evaluated left to right, so the verb is drawn before the option and the
        // same seed gives the same script.
        wire += B({tn::kIac, verbs[Below(4)], options[Below(5)]});
    }
    void AddComPort() {
        // The list favours the edges: an empty value, the longest one accepted and the first one
        // dropped.
        const std::size_t lengths[] = {
            0, 1, 4, static_cast<std::size_t>(Below(300)), kMaxSubnegotiationValue, kMaxSubnegotiationValue + 1};
        const int code = Below(256);
        const std::string value = RandomBytes(lengths[Below(6)]);
        wire += ComPort(code, value);
        // The bound counts the value after undoubling and without the command code, so the number
        // of 0xFF bytes in it makes no difference. A longer value stays on the wire but is not
        // expected back.
        if (value.size() <= kMaxSubnegotiationValue) commands.emplace_back(code, value);
    }
    void AddCutSubnegotiation() {
        const int option = Below(2) == 0 ? tn::kOptionComPort : OtherOption();
        // The subnegotiation is left open, and the IAC that follows must end it. What was gathered
        // is dropped, even if it looks like a whole COM-PORT command, while the negotiation or
        // command that cut it short is handled as usual.
        wire += B({tn::kIac, tn::kSb, option}) + Escaped(RandomBytes(Below(300)));
        if (Below(2) == 0) {
            AddNegotiation();
            return;
        }
        int code;  // anything but the SE that would end the subnegotiation properly
        // OtherCommandCode may return SE, which here would close the subnegotiation properly and
        // deliver a command that the script does not expect.
        do code = OtherCommandCode();
        while (code == tn::kSe);
        wire += IacCommand(code);
    }

    std::mt19937& m_random;
};

// Each reply is whole negotiations: IAC, a verb, an option.
void ExpectOnlyNegotiations(const std::string& reply) {
    // The length check comes first and leaves this helper on failure, which keeps the reads at i +
    // 1 in range. The verbs are the four neighbouring codes 251 to 254, so a range test covers
    // them; the option may be any byte.
    ASSERT_EQ(reply.size() % 3, 0u);
    for (std::size_t i = 0; i < reply.size(); i += 3) {
        EXPECT_EQ(static_cast<unsigned char>(reply[i]), tn::kIac);
        EXPECT_GE(static_cast<unsigned char>(reply[i + 1]), tn::kWill);
        EXPECT_LE(static_cast<unsigned char>(reply[i + 1]), tn::kDont);
    }
}

// Cut points for `length` bytes: pieces of 1 to 64 bytes.
std::vector<std::size_t> RandomCuts(std::mt19937& random, std::size_t length) {
    std::vector<std::size_t> cuts;
    std::uniform_int_distribution<std::size_t> piece(1, 64);
    // Each step is at least 1, so the cuts ascend strictly and stay below the length. With 100
    // bytes and draws 40, 50 and 30 the cuts are 40 and 90, and the last 10 bytes are left for the
    // caller to feed.
    for (std::size_t at = piece(random); at < length; at += piece(random)) cuts.push_back(at);
    return cuts;
}

TEST(TelnetRandomTest, KnownPiecesGiveExactlyTheirDataAndCommands) {
    // The fixed seed repeats the same rounds on a given standard library. Another library may give
    // other scripts, since the standard fixes the generator's output but not that of the
    // distributions.
    std::mt19937 random(20170);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScriptWriter script(random);
        const int pieces = std::uniform_int_distribution<int>(1, 40)(random);
        for (int i = 0; i < pieces; ++i) script.AddPiece();
        CTelnetCodec codec(round % 2 == 0 ? Role::Server : Role::Client);
        const Outcome outcome = FeedWithCuts(codec, script.wire, RandomCuts(random, script.wire.size()));
        ASSERT_EQ(outcome.data, script.data);
        ASSERT_EQ(outcome.commands, script.commands);
        // Replies depend on what was negotiated earlier in the script and are not predicted, so
        // their form alone is checked.
        ExpectOnlyNegotiations(outcome.reply);
    }
}

// Bytes biased to the codes that drive the parser.
std::string HostileBytes(std::mt19937& random, std::size_t length) {
    const int favourites[] = {tn::kIac, tn::kIac,  tn::kIac, tn::kSb, tn::kSe, tn::kWill, tn::kWont,
                              tn::kDo,  tn::kDont, 44,       0,       3,       1};
    // The range is twice the list's length: with 13 entries, draws 0 to 12 take a favourite and 13
    // to 25 take a random byte. IAC is listed three times because it starts every sequence the
    // parser knows.
    std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(favourites)) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        const int choice = pick(random);
        const int value = choice < static_cast<int>(std::size(favourites)) ? favourites[choice] : anyByte(random);
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

TEST(TelnetRandomTest, HostileBytesStayBoundedAndSplitDoesNotMatter) {
    std::mt19937 random(4711);
    // This codec lives through all the rounds, so its answer counts and any sequence left open at
    // the end of a round carry over into the next. That is what puts the limit over a long
    // connection to the test.
    CTelnetCodec longLived(Role::Server);
    std::size_t longLivedReply = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string bytes = HostileBytes(random, std::uniform_int_distribution<std::size_t>(0, 600)(random));
        const Role role = round % 2 == 0 ? Role::Server : Role::Client;

        CTelnetCodec whole(role);
        const Outcome wholeOutcome = FeedWithCuts(whole, bytes, {});

        CTelnetCodec pieces(role);
        Outcome piecesOutcome;
        std::size_t begin = 0;
        std::vector<std::size_t> ends = RandomCuts(random, bytes.size());
        // RandomCuts leaves out the end of the stream, so it is added here. For an empty stream it
        // is the only entry and gives one empty Feed.
        ends.push_back(bytes.size());
        for (const std::size_t end : ends) {
            TelnetInput input;
            pieces.Feed(bytes.data() + begin, end - begin, input);
            EXPECT_LE(input.reply.size(), 3 * (end - begin));  // each byte completes at most one negotiation
            for (const auto& command : input.commands) EXPECT_LE(command.value.size(), kMaxSubnegotiationValue);
            Collect(input, piecesOutcome);
            begin = end;
        }
        // The comparison includes the count of agreement flags. The whole feed can report at most
        // 1, so a codec that announced agreement twice over several pieces would differ here.
        ASSERT_EQ(piecesOutcome, wholeOutcome);
        // A data byte uses up at least one received byte and a 3-byte reply at least three, so the
        // codec cannot give out more than it took in.
        EXPECT_LE(wholeOutcome.data.size() + wholeOutcome.reply.size(), bytes.size());
        ExpectOnlyNegotiations(wholeOutcome.reply);

        TelnetInput input;
        longLived.Feed(bytes.data(), bytes.size(), input);
        longLivedReply += input.reply.size();
    }
    // Over the whole run, at most the answer limit for each side of each option.
    EXPECT_LE(longLivedReply, 256u * 2 * kNegotiationAnswerLimit * 3);
}

// ---------------------------------------------------------------------------
// pyserial's rfc2217:// client against a loopback server made of the codec:
// the server answers every COM-PORT command with its server code and the same
// value, and echoes data. The client sets its line, its DTR and RTS, writes
// every byte value and reads the echo back.

constexpr const char* kPyserialScript = R"(
import sys, serial
port = serial.serial_for_url('rfc2217://127.0.0.1:%s' % sys.argv[1], baudrate=115200, bytesize=7,
                             parity='E', stopbits=2, timeout=30)
port.dtr = False
port.rts = True
payload = bytes(range(256)) * 8
port.write(payload)
echo = b''
while len(echo) < len(payload):
    piece = port.read(len(payload) - len(echo))
    if not piece:
        break
    echo += piece
print('echo', 'same' if echo == payload else 'differs after %d bytes' % len(echo), flush=True)
port.close()
)";

bool PyserialAvailable() {
    testsupport::ChildProcess probe({"/usr/bin/python3", "-c", "import serial; print('ready', flush=True)"},
                                    {.error = testsupport::ChildStream::Discard});
    // If the import fails, the line is not printed and the caller skips its test. The error text
    // goes to the discarded stream and stays out of the test's output.
    return probe.Started() && probe.WaitForLine("ready", std::chrono::seconds(60));
}

class LoopbackListener {
public:
    LoopbackListener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
        // reads it back. Tests running side by side then do not compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), size), 0);
        // Once the socket listens, a client may connect before Accept is called; its connection
        // waits in the queue.
        EXPECT_EQ(listen(m_fd, 1), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(m_fd); }
    unsigned Port() const { return m_port; }
    // The accepted connection, or -1 when none came within `timeoutMs`.
    int Accept(int timeoutMs) {
        pollfd waiting{m_fd, POLLIN, 0};
        // A failed poll gives -1 just as a timeout does. The caller owns the descriptor that is
        // returned and must close it, since the destructor closes the listening socket alone.
        if (poll(&waiting, 1, timeoutMs) != 1) return -1;
        return accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd = -1;
    unsigned m_port = 0;
};

// Serves one connection with the codec until the peer closes it.
struct ServedLink {
    std::string data;
    std::vector<Command> commands;
    bool agreedAnnounced = false;
    // This is set when recv returns 0, the peer's orderly close. A receive error, a failed send or
    // the deadline leaves it false.
    bool closedByPeer = false;
};

ServedLink ServeOneConnection(int connection) {
    ServedLink served;
    // The codec sits outside the loop because one recv may end in the middle of a frame and the
    // next must carry on from there. The input is new in each round, so nothing is answered or
    // echoed twice.
    CTelnetCodec codec(Role::Server);
    EXPECT_TRUE(testsupport::SendAll(connection, codec.Offer()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char buffer[1500];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{connection, POLLIN, 0};
        // Waiting at most a second at a time lets the loop notice the deadline even when the peer
        // stays silent.
        if (poll(&readable, 1, 1000) != 1) continue;
        const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) {
            served.closedByPeer = received == 0;
            break;
        }
        TelnetInput input;
        codec.Feed(buffer, static_cast<std::size_t>(received), input);
        // One send carries the negotiation replies, then the command answers, then the echo, so
        // data that arrived before a command is echoed after its answer. Command 1 is answered as
        // 101 with the same value.
        std::string answer = input.reply;
        for (const auto& command : input.commands) {
            CTelnetCodec::FrameComPort(cp::ServerCode(command.code), command.value, answer);
            served.commands.emplace_back(command.code, command.value);
        }
        CTelnetCodec::EscapeData(input.data.data(), input.data.size(), answer);
        served.data += input.data;
        // The flag shows up in the input of a single round, so it is gathered over all of them.
        served.agreedAnnounced = served.agreedAnnounced || input.comPortAgreed;
        if (!testsupport::SendAll(connection, answer)) break;
    }
    return served;
}

TEST(TelnetPyserialTest, PyserialSetsItsLineAndEveryByteComesBack) {
    if (!PyserialAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no pyserial";
    // The listener must be ready before the client starts, since the client gets the port as an
    // argument and connects to it by itself.
    LoopbackListener listener;
    testsupport::ChildProcess client({"/usr/bin/python3", "-c", kPyserialScript, std::to_string(listener.Port())});
    ASSERT_TRUE(client.Started());
    const int connection = listener.Accept(120000);
    ASSERT_GE(connection, 0) << "pyserial did not connect";
    const ServedLink served = ServeOneConnection(connection);
    close(connection);

    std::string verdict;
    // The script prints its verdict before it closes the port, so the line has already been
    // written when the server sees the close, and reading it after serving loses nothing.
    ASSERT_TRUE(client.ReadLine(verdict, std::chrono::seconds(60)));
    EXPECT_EQ(verdict, "echo same");
    EXPECT_TRUE(served.closedByPeer);
    EXPECT_TRUE(served.agreedAnnounced);
    // The script sends the values 0 to 255 eight times, 2048 bytes in all. The 7-bit setting is a
    // mere COM-PORT value to this server, so bytes from 128 up must also arrive whole.
    EXPECT_EQ(served.data, Pattern(256 * 8));
    const Command expected[] = {
        {cp::kSetBaudRate, cp::BaudValue(115200)},  {cp::kSetDataSize, B({7})},
        {cp::kSetParity, B({cp::kParityEven})},     {cp::kSetStopSize, B({cp::kStopBitsTwo})},
        {cp::kSetControl, B({cp::kControlDtrOff})}, {cp::kSetControl, B({cp::kControlRtsOn})},
    };
    // Each command is looked for anywhere in the list, so the test does not depend on their order,
    // on repeats or on further commands the client may send.
    for (const Command& command : expected) {
        EXPECT_NE(std::find(served.commands.begin(), served.commands.end(), command), served.commands.end())
            << "no command " << command.first << " with its value";
    }
}

}  // namespace
