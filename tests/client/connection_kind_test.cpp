// "连接方式" in Zavterm's system menu, through the real window offscreen
// against real TCP servers on loopback: RFC 2217 (the server side spoken with
// the same Telnet codec, TelnetPeer) offers COM-PORT-OPTION and asks for the
// line field's settings once agreed, carries every byte value both ways with
// 0xFF escaped on the wire and nothing else in the data, files full of 0xFF
// whole and counted in data bytes, gives up on a server that never agrees;
// raw TCP sends nothing first and every byte as it is; the choice is kept.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_defaults.h"
#include "client/receive_text.h"
#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "client/zavterm_dlg.h"
#include "link/com_port_option.h"
#include "link/telnet_codec.h"
#include "tests/client/client_test_support.h"
#include "tests/client/file_send_support.h"
#include "tests/client/loopback_server.h"
#include "tests/client/telnet_peer.h"

namespace clienttest {
namespace {

namespace comport = linkproto::comport;
using linkproto::CTelnetCodec;
// Telnet's IAC byte as a string rather than a char, so that + joins it with the byte literals used
// below.
const std::string kIac(1, '\xFF');

// Returns 256 bytes in rising order, zero included. The counter is an int because an unsigned char
// would wrap from 255 to 0 and the loop would never end.
std::string EveryByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Reduces a hex dump to its digits, so that two dumps compare equal wherever their spaces and line
// breaks fall: "0D 0A" becomes "0D0A".
std::string WithoutBlanks(const std::string& text) {
    std::string kept;
    for (const char c : text)
        if (c != ' ' && c != '\r' && c != '\n') kept += c;
    return kept;
}

// Drives the window through its system menu and reads back what a user would see there, such as
// check marks and the title. The connecting helpers also play the server's side, because the
// window and the server share one event loop in these tests.
class ZavtermConnectionKinds : public ClientWindowTest {
protected:
    // Sent, not posted, so the command has been handled when the call returns and the next line
    // can check its effect.
    static void Command(CZavtermDlg& dlg, UINT command) { dlg.SendMessage(WM_SYSCOMMAND, command, 0); }
    static bool Checked(CZavtermDlg& dlg, UINT command) {
        return (dlg.GetSystemMenu(FALSE)->GetMenuState(command, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    static std::string Title(CZavtermDlg& dlg) {
        CString title;
        dlg.GetWindowText(title);
        return title.str();
    }
    // Connects on RFC 2217 and serves the link until the server has taken
    // the four settings.
    static void ConnectAgreed(CZavtermDlg& dlg, LoopbackServer& server, TelnetPeer& peer) {
        // The kind is chosen before connecting because a connection keeps the kind it was made
        // with. The fatal assertions below need a void function, and a failing one leaves this
        // helper but not the body that called it.
        Command(dlg, IDM_KIND_RFC2217);
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        // The server takes its turn inside the wait: each check first serves the peer, then asks
        // whether both ends are finished, the peer holding four commands and the window reporting
        // agreement.
        ASSERT_TRUE(Pump([&] {
            peer.Serve();
            return peer.Commands().size() >= 4 && dlg.ComPortAgreed();
        })) << "no agreement; the server got "
            << peer.Raw().size() << " bytes";
    }
    // Serves the link until the server's data holds `expected`'s size.
    static bool ServeUntil(TelnetPeer& peer, std::size_t size) {
        // Stops as soon as enough bytes are in, so a surplus also counts as success. Callers
        // compare the content afterwards; false means the time ran out.
        return Pump([&] {
            peer.Serve();
            return peer.Data().size() >= size;
        });
    }
    // Reads the settings file afresh on every call. A file that does not exist gives an empty
    // string, which then fails the caller's search instead of stopping the test.
    std::string Profile() const {
        std::ifstream file(ProfileFile());
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// ---- RFC 2217: the offer and the line settings ----

TEST_F(ZavtermConnectionKinds, Rfc2217OffersThenAsksForTheLineFieldsSettingsOnceAgreed) {
    struct Case {
        std::string field;
        std::uint32_t baud;
        unsigned char dataSize, parity, stopSize;
    };
    // Each row pairs a field as typed with the values the server must be asked for. Together the
    // rows use all five parities, both stop sizes and data sizes 5 to 8; the third also has
    // lower-case letters and a blank after the colon.
    const std::vector<Case> cases = {
        {"COM1:115200,8,N,1", 115200, 8, comport::kParityNone, comport::kStopBitsOne},
        {"COM3:9600,7,E,2", 9600, 7, comport::kParityEven, comport::kStopBitsTwo},
        {"com2: 300,5,o,1", 300, 5, comport::kParityOdd, comport::kStopBitsOne},
        {"COM1:57600,6,S,1", 57600, 6, comport::kParitySpace, comport::kStopBitsOne},
        // A rate with 0xFF bytes: escaped inside the subnegotiation, whole after it.
        {"COM1:16777471,8,M,2", 0x010000FF, 8, comport::kParityMark, comport::kStopBitsTwo},
    };
    // Taken from a fresh client codec instead of being spelled out, so the expectation follows the
    // codec if the offer changes.
    const std::string offer = CTelnetCodec(CTelnetCodec::Role::Client).Offer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A new server and peer for each row, so that the recorded bytes and commands start empty
        // and the indexes below count from this connection.
        LoopbackServer server;
        TelnetPeer peer(server);
        RunDialog([&](CZavtermDlg& dlg) {
            // Filled in before connecting, because a connection of this kind checks the field at
            // that moment and refuses one it cannot use.
            Type(dlg, IDC_LINK_CONFIG, c.field);
            ConnectAgreed(dlg, server, peer);
            // Only the front is compared, since the four settings follow the offer in the same raw
            // stream.
            EXPECT_EQ(peer.Raw().substr(0, offer.size()), offer) << "the link did not begin with the offer";
            EXPECT_TRUE(peer.Agreed());
            // Compared index by index below, so the order counts as well: rate, data size, parity,
            // stop size. The last three values are one byte each.
            const std::vector<linkproto::ComPortCommand> expected = {
                {comport::kSetBaudRate, comport::BaudValue(c.baud)},
                {comport::kSetDataSize, std::string(1, static_cast<char>(c.dataSize))},
                {comport::kSetParity, std::string(1, static_cast<char>(c.parity))},
                {comport::kSetStopSize, std::string(1, static_cast<char>(c.stopSize))},
            };
            // Fatal, because the loop below would otherwise index past the end of a shorter
            // command list.
            ASSERT_EQ(peer.Commands().size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(peer.Commands()[i].code, expected[i].code) << i;
                EXPECT_EQ(peer.Commands()[i].value, expected[i].value) << i;
            }
            // Neither the line nor anything else went as data; the answers did not show.
            EXPECT_EQ(peer.Data(), "");
            EXPECT_EQ(dlg.m_strReceived.str(), "");
            EXPECT_EQ(Title(dlg), "Zavlink-客户端 - 已连接：RFC 2217");
        });
        // The streamed text is evaluated only when the check fails, and then the list has an
        // entry, so front() is never called on an empty list.
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    }
}

// One window goes through all six bad fields, which also shows that a refusal leaves it ready for
// the next attempt.
TEST_F(ZavtermConnectionKinds, Rfc2217RefusesALineFieldItCannotAskForAndDoesNotConnect) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1:115200", "RFC 2217 连接要用“服务器串口”一栏的线路设置，应写成 COM1:115200,8,N,1 这样，没有连接"},
        {"", "RFC 2217 连接要用“服务器串口”一栏的线路设置，应写成 COM1:115200,8,N,1 这样，没有连接"},
        {"COM1:115200,9,N,1", "数据位 9 不对，应是 5 到 8，没有连接"},
        {"COM1:115200,8,X,1", "校验位不对，应是 N、O、E、M 或 S，没有连接"},
        {"COM1:115200,8,N,3", "停止位 3 不对，应是 1 或 2，没有连接"},
        {"COM1:0,8,N,1", "波特率 0 不对，没有连接"},
    };
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        Command(dlg, IDM_KIND_RFC2217);
        std::vector<std::string> messages;
        for (const auto& [field, message] : cases) {
            Type(dlg, IDC_LINK_CONFIG, field);
            EXPECT_FALSE(Connect(dlg, "127.0.0.1", server.Port())) << field;
            // The sink keeps its texts for the whole test, so the expected list grows with it:
            // after the third field there must be exactly three boxes, in this order.
            messages.push_back(message);
            EXPECT_EQ(Boxes(), messages) << field;
        }
        // The server must not have seen even a short-lived connection, so the field has to be
        // checked before the socket connects.
        EXPECT_EQ(server.Connections(), 0);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
    });
}

// ---- RFC 2217: data of every byte value, both ways ----

TEST_F(ZavtermConnectionKinds, Rfc2217CarriesEveryByteValueUnescapedBothWays) {
    LoopbackServer server;
    TelnetPeer peer(server);
    RunDialog([&](CZavtermDlg& dlg) {
        // With CRLF chosen, the typed AT is expected as four bytes. The hex view lets zero and
        // control bytes from the server be compared as digits.
        Command(dlg, IDM_LINE_END_CRLF);
        Command(dlg, IDM_HEX_VIEW);
        ConnectAgreed(dlg, server, peer);

        // Typed text, then hex sends of every value and of a run of 0xFF.
        Type(dlg, IDC_SEND_TEXT, "AT");
        Click(dlg, IDC_SEND);
        // Switched on only after AT has gone, so that AT goes as text and the two fields that
        // follow are read as hex pairs.
        Command(dlg, IDM_HEX_SEND);
        Type(dlg, IDC_SEND_TEXT, client::HexPairs(EveryByte()));
        Click(dlg, IDC_SEND);
        Type(dlg, IDC_SEND_TEXT, "FF FF FF 41");
        Click(dlg, IDC_SEND);
        // 4 + 256 + 4 = 264 bytes. The last literal is split in two because an A directly after
        // \xFF would be read as another hex digit.
        const std::string sent = "AT\r\n" + EveryByte() +
                                 "\xFF\xFF\xFF"
                                 "A";
        ASSERT_TRUE(ServeUntil(peer, sent.size())) << "the server got " << peer.Data().size() << " data bytes";
        EXPECT_EQ(peer.Data(), sent);
        // Still the four settings: an unescaped 0xFF in the data would have been read by the peer
        // as the start of a Telnet command.
        EXPECT_EQ(peer.Commands().size(), 4u) << "data was taken for commands";

        // From the server: every value, 0xFF doubled, with a modem-state
        // notification (its value 0xFF) and a NOP among the data, sent in
        // parts cut right after each IAC byte.
        std::string data, wire;
        // Builds 256 pairs of an x and one value, 512 data bytes, plain in data and escaped in
        // wire. The remainder is 63 at b = 63, 127, 191 and 255, so a notification and a NOP
        // follow each of those four pairs and must leave no trace in the data.
        for (int b = 0; b < 256; ++b) {
            const std::string two = std::string("x") + static_cast<char>(b);
            data += two;
            CTelnetCodec::EscapeData(two.data(), two.size(), wire);
            if (b % 64 == 63) {
                CTelnetCodec::FrameComPort(comport::ServerCode(comport::kNotifyModemState), "\xFF", wire);
                wire += kIac + "\xF1";  // NOP
            }
        }
        // A second client codec is fed the same parts as the window. It tells how many data bytes
        // are complete after each part, which the part's length cannot, because a part may end
        // inside an escape or a command.
        CTelnetCodec reference(CTelnetCodec::Role::Client);
        linkproto::TelnetInput taken;
        std::size_t from = 0;
        while (from < wire.size()) {
            // The cut falls just behind the next 0xFF, or at the end when none is left. A doubled
            // 0xFF therefore travels as two parts: the first ends with one IAC and the second is
            // the other IAC alone. Each part has at least one byte, so the loop always moves on.
            std::size_t cut = wire.find('\xFF', from);
            cut = cut == std::string::npos ? wire.size() : cut + 1;
            const std::string part = wire.substr(from, cut - from);
            reference.Feed(part.data(), part.size(), taken);
            ASSERT_TRUE(server.Send(0, part));
            // This part's whole data bytes are in before the next part goes.
            ASSERT_TRUE(Pump([&] { return dlg.ReceivedByteCount() >= taken.data.size(); })) << "at byte " << from;
            from = cut;
        }
        // Checks the yardstick first: if the reference codec had lost or added a byte, the waits
        // above would have used wrong counts.
        ASSERT_EQ(taken.data, data);
        EXPECT_EQ(dlg.ReceivedByteCount(), data.size());
        EXPECT_EQ(WithoutBlanks(dlg.m_strReceived.str()), WithoutBlanks(client::HexPairs(data)));
        EXPECT_TRUE(dlg.m_bConnected);
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

// ---- RFC 2217: how a server agrees, or does not ----

const std::string kIacDo44 = kIac + "\xFD\x2C", kIacWill44 = kIac + "\xFB\x2C";
// In Telnet, FE is DONT and FC is WONT, the refusals matching the DO and WILL above; 0x2C is 44,
// the number of COM-PORT-OPTION.
const std::string kIacDont44 = kIac + "\xFE\x2C", kIacWont44 = kIac + "\xFC\x2C";

// Agreement by either side is enough: in the first two answers one side agrees and the other
// refuses, and in the third both agree. In each case the settings must still come, starting with
// the rate.
TEST_F(ZavtermConnectionKinds, Rfc2217AgreesOnTheServersDoOrWillOfComPortOption) {
    // ser2net accepts our WILL and refuses our DO; others say WILL only.
    for (const std::string& answer : {kIacDo44 + kIacWont44, kIacWill44 + kIacDont44, kIacWill44 + kIacDo44}) {
        LoopbackServer server;
        // The answer under test is sent by hand below, so the peer is created in its Quiet mode.
        TelnetPeer peer(server, TelnetPeer::Speaks::Quiet);
        RunDialog([&](CZavtermDlg& dlg) {
            Command(dlg, IDM_KIND_RFC2217);
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
            // Waits for the client's first bytes, so that what is sent next is an answer to the
            // offer and connection 0 is known to exist.
            ASSERT_TRUE(Pump([&] { return !server.Received(0).empty(); }));
            ASSERT_TRUE(server.Send(0, answer));
            ASSERT_TRUE(Pump([&] {
                peer.Serve();
                return peer.Commands().size() >= 4;
            })) << "the settings never came";
            EXPECT_TRUE(dlg.ComPortAgreed());
            EXPECT_EQ(peer.Commands()[0].code, comport::kSetBaudRate);
            EXPECT_EQ(Title(dlg), "Zavlink-客户端 - 已连接：RFC 2217");
        });
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    }
}

// Silence and an outright refusal must end alike: one message, a closed connection and a window
// ready to connect again.
TEST_F(ZavtermConnectionKinds, Rfc2217ServerThatNeverAgreesIsGivenUpWithAMessage) {
    const std::string message = "服务器在 5 秒内没有同意 RFC 2217 的串口控制（COM-PORT-OPTION），连接已断开";
    std::vector<std::string> messages;
    // One says nothing at all, one refuses both sides.
    for (const std::string& answer : {std::string(), kIacDont44 + kIacWont44}) {
        // Grows by one in each round, because the boxes of the first server are still in the sink
        // when the second is checked.
        messages.push_back(message);
        LoopbackServer server;
        RunDialog([&](CZavtermDlg& dlg) {
            Command(dlg, IDM_KIND_RFC2217);
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
            // Connect has already reported success here: m_bConnected is true during the
            // negotiation too, and the title shows that agreement is still outstanding.
            EXPECT_EQ(Title(dlg), "Zavlink-客户端 - 正在协商：RFC 2217");
            ASSERT_TRUE(Pump([&] { return !server.Received(0).empty(); }));
            if (!answer.empty()) {
                ASSERT_TRUE(server.Send(0, answer));
            }
            // Waits up to 60 seconds for a 5 second time-out, so a slow machine does not fail the
            // test.
            ASSERT_TRUE(Pump([&] { return !dlg.m_bConnected; }, 60000)) << "the link still waits";
            EXPECT_EQ(Boxes(), messages);
            EXPECT_TRUE(Pump([&] { return server.PeerClosed(0); })) << "the connection was not closed";
            // Checked once the connection is closed and no more bytes can follow. Full equality,
            // not just a matching front, proves that no setting was sent after the offer.
            EXPECT_EQ(server.Received(0), CTelnetCodec(CTelnetCodec::Role::Client).Offer()) << "settings went";
            EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
            EXPECT_EQ(Title(dlg), "Zavlink-客户端");
        });
    }
    static_assert(client::kComPortAgreeTimeoutMs == 5000, "the message above names the time-out");
}

// ---- RFC 2217: files full of 0xFF ----

TEST_F(ZavtermConnectionKinds, Rfc2217FilesFullOf0xFFArriveWholeAndAreCountedInDataBytes) {
    constexpr std::size_t slice = client::kEscapeSliceBytes;
    // One byte, then one below, exactly at and one above the slice size, where an error at the
    // boundary would drop or repeat a byte, and finally a longer file. Each size is sent with both
    // contents, ten transfers in all.
    for (const std::size_t size : {std::size_t{1}, slice - 1, slice, slice + 1, std::size_t{300000}}) {
        for (const bool allFF : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (allFF ? " bytes of 0xFF" : " pattern bytes"));
            const std::string content = allFF ? std::string(size, '\xFF') : PatternBytes(size);
            const std::string path = ConfigHome() + "/file.bin";
            // The temporary stream is destroyed at the end of the statement, which flushes and
            // closes the file before the window opens it.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
            LoopbackServer server;
            TelnetPeer peer(server);
            RunDialog([&](CZavtermDlg& dlg) {
                ConnectAgreed(dlg, server, peer);
                ASSERT_TRUE(SendFileFromMenu(dlg, path));
                ASSERT_TRUE(Pump([&] { return dlg.SendFileWindow() == nullptr; })) << "the file never ended";
                ASSERT_TRUE(ServeUntil(peer, size));
                // Compared inside EXPECT_TRUE so that a failure prints the short text and not up
                // to 300000 bytes twice.
                EXPECT_TRUE(peer.Data() == content) << "the file arrived changed, cut or out of order";
                // The count is of bytes before escaping: 300000 bytes of 0xFF take 600000 on the
                // wire but must be counted as 300000, with the offer and the settings left out.
                EXPECT_EQ(dlg.m_pSocket->BytesTaken(), size) << "Telnet commands were counted as data";
                EXPECT_EQ(dlg.m_pSocket->UnsentBytes(), 0);
            });
            EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        }
    }
}

// Stops a transfer part-way and holds the window to its word: the byte count in the cancel message
// must match what the server finally receives, and the link must still carry text afterwards.
TEST_F(ZavtermConnectionKinds, Rfc2217CancelledFileOf0xFFSaysHowManyDataBytesWentWhichIsWhatArrives) {
    constexpr std::uint64_t size = 12'000'000;  // more than the system's buffers take (twice, escaped)
    // With one plain byte in front, the connection's cut falls on the other
    // half of a pair: one of the two files has a pair cut in two.
    for (const std::uint64_t lead : {0u, 1u}) {
        SCOPED_TRACE(lead ? "a plain byte, then 0xFF" : "all 0xFF");
        const std::string path = ConfigHome() + "/ff.bin";
        {
            // The inner block ends the stream's life, so the file is complete on disk before the
            // window reads it.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            if (lead) file << 'x';
            const std::string block(1 << 20, '\xFF');
            // Writes blocks of 1048576 bytes, the last one shortened to fit: with no lead byte,
            // eleven full blocks make 11534336 and the twelfth writes the remaining 465664.
            for (std::uint64_t at = lead; at < size; at += block.size())
                file.write(block.data(),
                           static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - at)));
        }
        const std::size_t boxesBefore = Boxes().size();
        LoopbackServer server(false, 4096);
        TelnetPeer peer(server);
        RunDialog([&](CZavtermDlg& dlg) {
            ConnectAgreed(dlg, server, peer);
            // Only after the agreement, which needs the server to read. From here the system's
            // buffers fill up and the transfer comes to a halt part-way.
            server.SetReading(false);
            ASSERT_TRUE(SendFileFromMenu(dlg, path));
            ASSERT_NE(dlg.SendFileWindow(), nullptr) << "the file ended before the server stopped it";
            // Cancelling makes sense only once the client itself holds bytes the system would not
            // take; this wait makes sure of that.
            ASSERT_TRUE(Pump([&] { return dlg.m_pSocket && dlg.m_pSocket->UnsentBytes() > 0; }));
            ClickCancel(dlg);
            ASSERT_TRUE(Pump([&] { return Boxes().size() > boxesBefore; }));
            // The first round's box is still in the sink, so the new message is at index 0 in the
            // first round and 1 in the second.
            const std::string message = Boxes()[boxesBefore];
            // How much goes out depends on the system's buffers, so the count is read from the
            // message. The text is then rebuilt around it to check the rest of the wording.
            const long long sent = SentCountOf(message);
            EXPECT_EQ(message,
                      "已取消发送文件：" + path + "\n已发出 " + std::to_string(sent) + " 字节，共 12000000 字节");
            // More than the lead means at least one 0xFF went, and less than the size means the
            // file was really cut short; otherwise the round would prove nothing about pairs.
            ASSERT_GT(sent, static_cast<long long>(lead));
            ASSERT_LT(sent, static_cast<long long>(size));
            EXPECT_EQ(dlg.m_pSocket->UnsentBytes(), 0);

            server.SetReading(true);
            // Text sent right behind the cut shows whether the last pair was completed: after a
            // lone 0xFF, the n would be taken as part of a Telnet command and be missing from the
            // data.
            Type(dlg, IDC_SEND_TEXT, "next");
            Click(dlg, IDC_SEND);
            // The count includes the plain byte, so it is taken off the run of 0xFF: with a lead
            // of 1 and a count of 5, the server must hold x, four 0xFF and next, nine bytes.
            const std::string expected =
                std::string(lead, 'x') + std::string(static_cast<std::size_t>(sent) - lead, '\xFF') + "next";
            ASSERT_TRUE(ServeUntil(peer, expected.size()));
            // ServeUntil stops at the expected size, so a little more time and one more turn let
            // surplus bytes show up before the exact comparison.
            PumpFor(100);
            peer.Serve();
            EXPECT_EQ(peer.Data().size(), expected.size());
            EXPECT_TRUE(peer.Data() == expected) << "what arrived is not the part said to have gone";
            EXPECT_EQ(peer.Commands().size(), 4u);
        });
        EXPECT_EQ(Boxes().size(), boxesBefore + 1);
    }
}

// ---- raw TCP ----

TEST_F(ZavtermConnectionKinds, RawTcpSendsNothingFirstAndEveryByteAsItIs) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        Command(dlg, IDM_KIND_RAW_TCP);
        Command(dlg, IDM_HEX_SEND);
        Command(dlg, IDM_HEX_VIEW);
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        EXPECT_EQ(Title(dlg), "Zavlink-客户端 - 已连接：原始 TCP");
        // Telnet bytes from the server are data here, and get no answer.
        const std::string telnetLike = kIac + kIac + kIac + "\xFB\x2C" + kIac + "\xFD\x2C";
        ASSERT_TRUE(server.Send(0, telnetLike));
        // Eight bytes: an escaped 0xFF, a WILL and a DO for option 44. A Telnet reader would keep
        // one data byte of them; here all eight must arrive.
        ASSERT_TRUE(Pump([&] { return dlg.ReceivedByteCount() >= telnetLike.size(); }));
        EXPECT_EQ(WithoutBlanks(dlg.m_strReceived.str()), WithoutBlanks(client::HexPairs(telnetLike)));
        Type(dlg, IDC_SEND_TEXT, client::HexPairs(EveryByte()));
        Click(dlg, IDC_SEND);
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= 256; }));
        // Gives late bytes time to arrive. The equality below then rules out an offer at the
        // front, a reply to the Telnet bytes and a doubled 0xFF, which would make 257 bytes.
        PumpFor(100);
        EXPECT_TRUE(server.Received(0) == EveryByte()) << "something went first, or bytes were changed";
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

// ---- every kind ----

TEST_F(ZavtermConnectionKinds, EveryKindSendsSmallBatchesAtOnce) {
    // No server side answers the offer of the RFC 2217 round; the check needs an open socket, not
    // an agreement, and the window closes straight afterwards.
    for (const UINT kind : {IDM_KIND_ZAVLINK, IDM_KIND_RFC2217, IDM_KIND_RAW_TCP}) {
        LoopbackServer server;
        RunDialog([&](CZavtermDlg& dlg) {
            Command(dlg, kind);
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
            // Starts at zero, the value for off, and is overwritten by the system; any other value
            // afterwards means that small sends are not held back to be joined.
            int noDelay = 0;
            socklen_t length = sizeof noDelay;
            ASSERT_EQ(
                getsockopt(static_cast<int>(dlg.m_pSocket->m_hSocket), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
            EXPECT_NE(noDelay, 0) << "Nagle's rule holds small sends back, kind " << std::hex << kind;
        });
    }
}

// ---- the choice ----

TEST_F(ZavtermConnectionKinds, TheKindIsARadioChoiceKeptBetweenRunsAndZavlinkByDefault) {
    const UINT kinds[] = {IDM_KIND_ZAVLINK, IDM_KIND_RFC2217, IDM_KIND_RAW_TCP};
    // Looks at all three entries, so it fails when a second one stays checked as well as when the
    // chosen one is not.
    auto expectChecked = [&](CZavtermDlg& dlg, UINT chosen) {
        for (const UINT kind : kinds) EXPECT_EQ(Checked(dlg, kind), kind == chosen) << std::hex << kind;
    };
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        expectChecked(dlg, IDM_KIND_ZAVLINK);
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        EXPECT_EQ(Title(dlg), "Zavlink-客户端 - 已连接：Zavlink");
        // This kind sends the line field as plain text at the start, unlike the other two, which
        // begin with an offer or with nothing.
        EXPECT_TRUE(Pump([&] { return server.Received(0) == "COM1:115200,8,N,1"; })) << server.Received(0);
        Command(dlg, IDM_KIND_RAW_TCP);
        expectChecked(dlg, IDM_KIND_RAW_TCP);
        // The connection made keeps its kind; the choice is for the next one.
        EXPECT_EQ(dlg.LinkKind(), CZavtermDlg::KindZavlink);
        Command(dlg, IDM_KIND_RFC2217);
        expectChecked(dlg, IDM_KIND_RFC2217);
    });
    // Read after the window has ended. RFC 2217 was picked last, so its number is the one kept,
    // not that of the raw TCP pick before it.
    EXPECT_NE(Profile().find("ConnectionKind=1"), std::string::npos) << Profile();
    // Each RunDialog builds a new window on the same settings file, so it stands for the program's
    // next start.
    RunDialog([&](CZavtermDlg& dlg) {
        expectChecked(dlg, IDM_KIND_RFC2217);
        Command(dlg, IDM_KIND_RAW_TCP);
    });
    RunDialog([&](CZavtermDlg& dlg) { expectChecked(dlg, IDM_KIND_RAW_TCP); });
    // A damaged entry is the default.
    std::ofstream(ProfileFile(), std::ios::trunc) << "[Terminal]\nConnectionKind=7\n";
    // The file now holds a number that belongs to none of the three kinds, and the window must
    // still open with one entry checked and show no message.
    RunDialog([&](CZavtermDlg& dlg) { expectChecked(dlg, IDM_KIND_ZAVLINK); });
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

}  // namespace
}  // namespace clienttest
