// The client's main window, real and offscreen, against a real TCP server on
// loopback: fields, buttons, connecting, sending, receiving, the end of a
// connection and the keyboard.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>
#include <string>
#include <thread>

#include "client/client_defaults.h"
#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/client/loopback_server.h"
#include "tests/support/loopback.h"

namespace clienttest {
namespace {

// Expected byte strings are built on this text while the link line field is untouched, because the
// window sends that line first on a new connection. After sending "AT" the server must hold
// "COM1:115200,8,N,1AT", with no separator between the two.
const std::string kDefaultLine = "COM1:115200,8,N,1";

using ZavtermWindow = ClientWindowTest;

TEST_F(ZavtermWindow, StartsWithTheDefaultFieldsAndOnlyConnectEnabled) {
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_EQ(Text(dlg, IDC_SERVER_ADDRESS), "127.0.0.1");
        EXPECT_EQ(Text(dlg, IDC_SERVER_PORT), "5050");
        EXPECT_EQ(Text(dlg, IDC_SEND_TEXT), "");
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), "");
        EXPECT_EQ(Text(dlg, IDC_LINK_CONFIG), kDefaultLine);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
        EXPECT_FALSE(Enabled(dlg, IDC_DISCONNECT));
        // Send is enabled although nothing is connected; the next test clicks it in that state and
        // expects a message box.
        EXPECT_TRUE(Enabled(dlg, IDC_SEND));
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
    });
    // Checked after RunDialog has returned, so a message box raised while the window closes would
    // be caught as well.
    EXPECT_TRUE(Boxes().empty());
}

// The box holds "AT" while the member stays empty, which shows that the connection check comes
// before the exchange between fields and members.
TEST_F(ZavtermWindow, SendBeforeConnectingSaysSoAndReadsNoField) {
    RunDialog([&](CZavtermDlg& dlg) {
        Type(dlg, IDC_SEND_TEXT, "AT");
        Click(dlg, IDC_SEND);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"没有连接网络"});
        EXPECT_EQ(dlg.m_strSendText, "");  // no exchange took place
        EXPECT_FALSE(dlg.m_bConnected);
    });
}

TEST_F(ZavtermWindow, RefusedConnectionSaysSoAndTheNextAttemptStartsAfresh) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        // The attempt goes to a port other than the server's, so the running server takes no part
        // in the failure and its first connection is the one made below.
        EXPECT_FALSE(Connect(dlg, "127.0.0.1", testsupport::FreePort()));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"连接服务器失败"});
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
        EXPECT_FALSE(Enabled(dlg, IDC_DISCONNECT));

        // ASSERT_TRUE returns from the lambda only, not from the test: the window still closes and
        // any checks after RunDialog still run.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        EXPECT_FALSE(Enabled(dlg, IDC_CONNECT));
        EXPECT_TRUE(Enabled(dlg, IDC_DISCONNECT));
        // A predicate over the server's text is polled because the link line arrives some time
        // after Connect has returned; the text is printed on failure.
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine; })) << server.Received(0);
        // Still the single box of the refused attempt: the successful one adds no message.
        EXPECT_EQ(Boxes().size(), 1u);
    });
}

TEST_F(ZavtermWindow, ServerAddressAsHostNameOrIpv6) {
    struct Case {
        const char* address;
        bool ipv6;
    };
    // The bracketed form must reach the same server as the bare "::1". Each case gets its own
    // server in the matching address family, so index 0 is that case's connection.
    for (const Case& c : {Case{"localhost", false}, Case{"::1", true}, Case{"[::1]", true}}) {
        SCOPED_TRACE(c.address);
        LoopbackServer server(c.ipv6);
        RunDialog([&](CZavtermDlg& dlg) {
            ASSERT_TRUE(Connect(dlg, c.address, server.Port()));
            EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine; }));
        });
    }
    EXPECT_TRUE(Boxes().empty());
}

// The .invalid top-level domain is reserved and does not resolve, so the attempt ends at the name
// lookup and the port number plays no part. The message is the same as for a refused connection.
TEST_F(ZavtermWindow, UnknownHostNameSaysConnectionFailed) {
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_FALSE(Connect(dlg, "no-such-host.invalid", 5050));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"连接服务器失败"});
        EXPECT_EQ(dlg.m_pSocket, nullptr);
    });
}

TEST_F(ZavtermWindow, LettersInThePortFieldEndTheAttemptWithTheFrameworksMessage) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        // Refused before any connection: nothing connects, not even to the default port.
        Type(dlg, IDC_SERVER_PORT, "50a0");
        // Clicked directly rather than through Connect, which takes a port number and so could not
        // leave letters in the field.
        Click(dlg, IDC_CONNECT);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"请输入一个正整数。"});
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));

        // And after a connection: no second connection with the port and line held before.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Click(dlg, IDC_DISCONNECT);
        ASSERT_FALSE(dlg.m_bConnected);
        Type(dlg, IDC_SERVER_PORT, "port");
        // The line is changed together with the port, so the server's text would tell a connection
        // made with the new line from one made with the old line.
        Type(dlg, IDC_LINK_CONFIG, "COM2:9600,8,N,1");
        Click(dlg, IDC_CONNECT);
        // The count is asserted before index 1 is read; with fewer boxes the access would be out
        // of range.
        ASSERT_EQ(Boxes().size(), 2u);
        EXPECT_EQ(Boxes()[1], "请输入一个正整数。");
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
        EXPECT_FALSE(Enabled(dlg, IDC_DISCONNECT));
        // That nothing happens cannot be polled for, so an unwanted connection is given 300 ms to
        // reach the server before the count is compared.
        PumpFor(300);
        // The one connection is the good one made above; neither click with letters in the port
        // field added another.
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_EQ(server.Received(0), kDefaultLine);

        // Once the field holds a number again, "连接" uses what the boxes show.
        Type(dlg, IDC_SERVER_PORT, std::to_string(server.Port()));
        Click(dlg, IDC_CONNECT);
        ASSERT_TRUE(dlg.m_bConnected);
        // Index 1 is the server's second connection, and it starts with the line typed while the
        // port field was still unusable.
        EXPECT_TRUE(Pump([&] { return server.Received(1) == "COM2:9600,8,N,1"; })) << server.Received(1);
        EXPECT_EQ(Boxes().size(), 2u);
    });
}

TEST_F(ZavtermWindow, LettersInThePortFieldStopASend) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Type(dlg, IDC_SEND_TEXT, "first");
        Click(dlg, IDC_SEND);
        // The port plays no part in a send, yet its letters stop it: the click reads the fields as
        // a whole, and one that does not parse fails the exchange.
        Type(dlg, IDC_SERVER_PORT, "x");
        Type(dlg, IDC_SEND_TEXT, "second");
        Click(dlg, IDC_SEND);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"请输入一个正整数。"});
        PumpFor(200);
        // Neither the new text nor the one held before went out.
        EXPECT_EQ(server.Received(0), kDefaultLine + "first");
        EXPECT_TRUE(dlg.m_bConnected);
    });
}

TEST_F(ZavtermWindow, PortAboveTheLastIsRefusedNotWrapped) {
    LoopbackServer server;  // 65536 + its port would wrap onto it
    RunDialog([&](CZavtermDlg& dlg) {
        // With a server on port 40000 the value is 105536, whose low 16 bits are 40000 again. A
        // port cut to 16 bits would therefore connect to this very server, and the connection
        // count below would show it.
        EXPECT_FALSE(Connect(dlg, "127.0.0.1", 65536u + server.Port()));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"连接服务器失败"});
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        PumpFor(200);
        EXPECT_EQ(server.Connections(), 0);
    });
}

TEST_F(ZavtermWindow, LinkLineGoesOncePerConnectionAndAnEmptyOneSendsNothing) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Type(dlg, IDC_SEND_TEXT, "AT");
        Click(dlg, IDC_SEND);
        Click(dlg, IDC_SEND);
        // Two clicks give two "AT" behind one link line, so the line belongs to the connection and
        // not to the send.
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "ATAT"; })) << server.Received(0);

        // A changed line reaches the server only with the next connection.
        Type(dlg, IDC_LINK_CONFIG, "COM3:9600,7,E,2");
        // This third send runs with the changed line in its field, yet connection 0 must only gain
        // another "AT", ending as the link line plus "ATATAT".
        Click(dlg, IDC_SEND);
        Click(dlg, IDC_DISCONNECT);
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        EXPECT_TRUE(Pump([&] { return server.Received(1) == "COM3:9600,7,E,2"; })) << server.Received(1);
        EXPECT_EQ(server.Received(0), kDefaultLine + "ATATAT");

        Click(dlg, IDC_DISCONNECT);
        Type(dlg, IDC_LINK_CONFIG, "");
        Type(dlg, IDC_SEND_TEXT, "X");
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Click(dlg, IDC_SEND);
        // Exact equality with "X" shows that the empty line put nothing in front of the text, not
        // even a line end.
        EXPECT_TRUE(Pump([&] { return server.Received(2) == "X"; })) << server.Received(2);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermWindow, SendsTheSendBoxAsItIsAndKeepsIt) {
    // Plain ASCII, multibyte text, 3003 characters, and a single space, which would vanish if the
    // text were trimmed.
    const std::string texts[] = {"AT", "你好，串口", std::string(3000, 'x') + "end", " "};
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        std::string expected = kDefaultLine;
        for (const std::string& text : texts) {
            Type(dlg, IDC_SEND_TEXT, text);
            Click(dlg, IDC_SEND);
            expected += text;
            EXPECT_EQ(Text(dlg, IDC_SEND_TEXT), text);
        }
        Type(dlg, IDC_SEND_TEXT, "");
        Click(dlg, IDC_SEND);  // an empty text sends nothing
        // The wait ends once enough bytes are there; the 100 ms after it let surplus bytes arrive,
        // so that the equality check would notice them.
        EXPECT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }));
        PumpFor(100);
        EXPECT_EQ(server.Received(0), expected);
    });
    EXPECT_TRUE(Boxes().empty());
}

// Waits until the receive box's member and the box itself show `expected`.
bool ShowsReceived(CZavtermDlg& dlg, const std::string& expected) {
    // The wait is on length and the comparison is made once afterwards, so text that is long
    // enough but wrong fails at once instead of using up the whole wait. Longer text than expected
    // fails too.
    return Pump([&] { return dlg.m_strReceived.str().size() >= expected.size(); }) &&
           dlg.m_strReceived.str() == expected;
}

TEST_F(ZavtermWindow, MessagesShowJoinedAtTheEndOfTheBox) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        // TCP can complete the handshake before the server has accepted, and Send addresses a
        // connection by its index, so index 0 has to exist first.
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, "OK");
        ASSERT_TRUE(ShowsReceived(dlg, "OK"));
        server.Send(0, "\r\n");
        ASSERT_TRUE(ShowsReceived(dlg, "OK\r\n"));
        // Typed into the box, the user's text stays; received text still goes to the end.
        dlg.m_ctlReceived.SetSel(0, 0);
        dlg.m_ctlReceived.ReplaceSel(">");
        server.Send(0, "more");
        EXPECT_TRUE(Pump([&] { return Text(dlg, IDC_RECEIVE_TEXT) == ">OK\r\nmore"; })) << Text(dlg, IDC_RECEIVE_TEXT);
        // The member holds only what was received, so the typed ">" shows in the box alone and the
        // two differ from here on.
        EXPECT_EQ(dlg.m_strReceived, "OK\r\nmore");
    });
}

// Both texts are std::string so that they can carry zero bytes. The name becomes the test's
// suffix, so it has to be unique and made of letters and digits.
struct ReceiveCase {
    const char* name;
    std::string sent;
    std::string shown;
};

class ZavtermReceives : public ClientWindowTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ZavtermReceives, ShowsEveryByteVisibly) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, GetParam().sent);
        // On failure only the length is printed, since one of the cases is more than twelve
        // thousand characters long.
        EXPECT_TRUE(ShowsReceived(dlg, GetParam().shown)) << dlg.m_strReceived.str().size();
        // The box itself shows the same, character for character.
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), GetParam().shown);
    });
    EXPECT_TRUE(Boxes().empty());
}

// All 128 values in rising order. No two neighbours form a UTF-8 character: 80 to BF are
// continuation bytes without a lead, and each lead byte from C0 up is followed by another byte
// that is no continuation. The counter is an int because an unsigned char could not pass FF to end
// the loop.
std::string HighBytes() {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Each byte turns into four characters, 80 into \x80 for example, so the 128 bytes show as 512
// characters.
std::string HighBytesShown() {
    std::string shown;
    char esc[8];
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::snprintf(esc, sizeof esc, "\\x%02X", b);
        shown += esc;
    }
    return shown;
}

// Numbered(12) gives "012345678901", so a byte lost or doubled in the middle breaks the digit
// sequence. The text holds no line ends of its own; any break in the box comes from the window.
std::string Numbered(int size) {
    std::string text;
    for (int i = 0; static_cast<int>(text.size()) < size; ++i) text += std::to_string(i % 10);
    return text;
}

// A run of text without line ends as the box shows it: in lines of
// client::kReceiveLineChars characters.
std::string InBoxLines(const std::string& run) {
    std::string lines;
    for (size_t i = 0; i < run.size(); ++i) {
        // The break goes in front of the character that starts a new line, not behind the one that
        // fills a line. A run of exactly kReceiveLineChars characters therefore has no break, and
        // one more character puts a break before that character.
        if (i > 0 && i % client::kReceiveLineChars == 0) lines += "\r\n";
        lines += run[i];
    }
    return lines;
}

// The explicit length 3 keeps the text behind a zero byte, where a plain literal would end.
// Literals are split after some escapes because \x takes every hex digit that follows: "\x90B"
// would be read as one escape. The marks and noncharacters are well-formed UTF-8, for example EF
// B7 90 for U+FDD0 and E2 80 A8 for U+2028, and are still expected as escapes.
INSTANTIATE_TEST_SUITE_P(Bytes, ZavtermReceives,
                         ::testing::Values(ReceiveCase{"ZeroKeepsWhatFollows", std::string("A\0B", 3), "A\\x00B"},
                                           ReceiveCase{"ZeroFirst", std::string("\0OK", 3), "\\x00OK"},
                                           ReceiveCase{"HighBytesEscaped", HighBytes(), HighBytesShown()},
                                           ReceiveCase{"Chinese", "接收数据", "接收数据"},
                                           ReceiveCase{"LongerThan5120", Numbered(12345), InBoxLines(Numbered(12345))},
                                           ReceiveCase{"ByteOrderMarkStartingTheMessage", "\xef\xbb\xbfOK",
                                                       "\\xEF\\xBB\\xBFOK"},
                                           ReceiveCase{"NoncharacterThatMarksFrames",
                                                       "A\xef\xb7\x90"
                                                       "B\xef\xb7\xaf",
                                                       "A\\xEF\\xB7\\x90B\\xEF\\xB7\\xAF"},
                                           ReceiveCase{"LineAndParagraphSeparators",
                                                       "1\xe2\x80\xa8"
                                                       "2\xe2\x80\xa9"
                                                       "3",
                                                       "1\\xE2\\x80\\xA82\\xE2\\x80\\xA93"},
                                           ReceiveCase{"NoncharactersFFFEAndFFFF", "\xef\xbf\xbe\xef\xbf\xbf",
                                                       "\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of the two characters is three bytes in UTF-8, so six messages arrive and four of them end
// inside a character. The window has to hold an unfinished character back instead of showing its
// bytes as escapes.
TEST_F(ZavtermWindow, CharacterSentOneBytePerMessageShowsWhole) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        const std::string text = "串口";
        for (std::size_t i = 0; i < text.size(); ++i) {
            server.Send(0, text.substr(i, 1));
            PumpFor(30);  // each byte its own message, as the server sends them
        }
        EXPECT_TRUE(ShowsReceived(dlg, text));
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), text);
    });
}

// With reset false the server closes in the orderly way, with reset true it aborts the connection;
// the same outcome is expected of both.
struct EndCase {
    const char* name;
    bool reset;
};

class ZavtermConnectionEnd : public ClientWindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ZavtermConnectionEnd, ReturnsToNotConnectedWithoutAMessage) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine; }));
        server.Send(0, "bye\xe6\x8e");  // ends in the middle of a character
        // The two trailing bytes start a three-byte character, so while the connection lives only
        // "bye" may show. Once the end rules out a third byte, they appear as escapes.
        ASSERT_TRUE(ShowsReceived(dlg, "bye"));
        if (GetParam().reset)
            server.Reset(0);
        else
            server.Close(0);
        ASSERT_TRUE(Pump([&] { return !dlg.m_bConnected; }));
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
        EXPECT_FALSE(Enabled(dlg, IDC_DISCONNECT));
        EXPECT_EQ(dlg.m_strReceived, "bye\\xE6\\x8E");  // the cut character is not lost
        EXPECT_TRUE(Boxes().empty());

        Type(dlg, IDC_SEND_TEXT, "AT");
        Click(dlg, IDC_SEND);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"没有连接网络"});

        // And a new connection works.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        // The server numbers its connections in order, so the second one is index 1 and starts
        // with its own link line.
        EXPECT_TRUE(Pump([&] { return server.Received(1) == kDefaultLine; }));
    });
}

INSTANTIATE_TEST_SUITE_P(Server, ZavtermConnectionEnd,
                         ::testing::Values(EndCase{"Closes", false}, EndCase{"Resets", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message that ends on a whole chunk shows at once: the read never waits
// for data that has not come.
TEST_F(ZavtermWindow, MessagesOfWholeChunksShowAtOnce) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        std::string shown;
        for (size_t size : {1000u, 2000u, 3000u, 5000u, 1000u}) {
            SCOPED_TRACE(size);
            const std::string bytes = Numbered(size);
            // The messages join in one running text, so the line breaks are worked out over all
            // that was sent so far and not for each message.
            shown += bytes;
            server.Send(0, bytes);
            EXPECT_TRUE(ShowsReceived(dlg, InBoxLines(shown)));
        }
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermWindow, ServerClosingBehindAWholeChunkLosesNothing) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, Numbered(1000));
        server.Close(0);
        ASSERT_TRUE(Pump([&] { return !dlg.m_bConnected; }));
        // Read once the window has left the connected state, so the 1000 bytes must have been
        // taken in before the end was acted on. The plain text without InBoxLines holds only while
        // kReceiveLineChars is at least 1000.
        EXPECT_EQ(dlg.m_strReceived.str(), Numbered(1000));
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Boxes().empty());
    });
}

TEST_F(ZavtermWindow, DisconnectEndsTheConnectionAndDestroysTheSocket) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        Click(dlg, IDC_DISCONNECT);  // not connected: nothing happens
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));

        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Click(dlg, IDC_DISCONNECT);
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
        EXPECT_FALSE(Enabled(dlg, IDC_DISCONNECT));
        // Clearing the window's own state is not enough: the server has to see the connection end
        // as well.
        EXPECT_TRUE(Pump([&] { return server.PeerClosed(0); }));
        EXPECT_EQ(server.Received(0), kDefaultLine);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermWindow, DisconnectAfterWholeChunksKeepsWhatCame) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, Numbered(2000));
        ASSERT_TRUE(ShowsReceived(dlg, InBoxLines(Numbered(2000))));
        Click(dlg, IDC_DISCONNECT);
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Pump([&] { return server.PeerClosed(0); }));
        // Disconnecting leaves the received text as it was, line breaks included.
        EXPECT_EQ(dlg.m_strReceived.str(), InBoxLines(Numbered(2000)));
    });
    EXPECT_TRUE(Boxes().empty());
}

// Esc or Enter outside the send box ends a connected window, which closes
// its connection, also right after a message of whole chunks.
TEST_F(ZavtermWindow, ClosingAConnectedWindowEndsTheConnection) {
    struct Case {
        const char* name;
        int key;
        INT_PTR result;
    };
    for (const Case& c : {Case{"Esc", Qt::Key_Escape, IDCANCEL}, Case{"Enter", Qt::Key_Return, IDOK}}) {
        SCOPED_TRACE(c.name);
        // Declared outside the lambda so that it outlives the window; the end of the connection is
        // checked after RunDialog has returned.
        LoopbackServer server;
        const INT_PTR result = RunDialog([&](CZavtermDlg& dlg) {
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
            ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
            server.Send(0, Numbered(1000));
            ASSERT_TRUE(ShowsReceived(dlg, Numbered(1000)));
            // The key goes to the address field because Enter in the send box sends instead of
            // closing.
            PressKeyIn(dlg, IDC_SERVER_ADDRESS, c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(Pump([&] { return server.PeerClosed(0); }));
    }
    EXPECT_TRUE(Boxes().empty());
}

// Messages whose length is a whole number of 1000-byte reads, and large ones,
// show as soon as they have come, with nothing after them; a send typed
// afterwards goes out.
TEST_F(ZavtermWindow, MessagesOfEverySizeShowAtOnceAndATypedSendGoesOut) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        std::string expected;
        // Whole multiples of 1000 sit beside 5119 and 5120 and a message of a million bytes, and
        // the same connection carries them all, so a byte left over from one would shift the next.
        for (int size : {1000, 2000, 3000, 5000, 5119, 5120, 20000, 1000000}) {
            SCOPED_TRACE(size);
            const std::string message = Numbered(size);
            server.Send(0, message);
            expected += message;
            ASSERT_TRUE(ShowsReceived(dlg, InBoxLines(expected)))
                << dlg.m_strReceived.GetLength() << " of " << expected.size();
            // A socket that still waited inside a read would report blocking here, even though the
            // text already shows.
            EXPECT_FALSE(dlg.m_pSocket->IsBlocking());  // no read waits for more
        }
        Type(dlg, IDC_SEND_TEXT, "during");
        PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "during"; })) << server.Received(0);
    });
    EXPECT_TRUE(Boxes().empty());
}

// A server that sends without pause (far faster than the box can show) still
// leaves the window its turns: a timer due now fires and a typed send goes out
// while the stream goes on, "断开" then ends it, and no line of the box ever
// runs past its bound.
TEST_F(ZavtermWindow, AServerSendingWithoutPauseLeavesTheWindowItsTurns) {
    // Caps the stream at 64 MiB so that the sender ends by itself; the checks below need the
    // window to get its turn before that amount is out.
    constexpr std::size_t kStream = 64 * 1024 * 1024;
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        const std::string part = Numbered(64 * 1024);
        // Both are shared between the sender thread and the window's thread, hence atomic. The
        // count grows only after a part was sent, and the loop also ends when Send reports
        // failure.
        std::atomic<std::size_t> sent{0};
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            while (sent < kStream && server.Send(0, part)) sent += part.size();
            sending = false;
        });
        // Waits until more than 1 MiB shows, so that the timer and the send below meet a window
        // already busy with the stream.
        ASSERT_TRUE(Pump([&] { return dlg.m_strReceived.GetLength() > 1024 * 1024; }, 30000));

        bool fired = false;
        std::size_t sentWhenFired = 0;
        // A zero timeout is due at once but fires only when the event loop gets a turn. The
        // callback runs on the window's thread, so the two plain variables need no lock.
        QTimer::singleShot(0, [&] {
            fired = true;
            sentWhenFired = sent;
        });
        EXPECT_TRUE(Pump([&] { return fired; }, 30000));
        EXPECT_LT(sentWhenFired, kStream) << "the window's loop ran only after the stream had ended";
        // A send typed meanwhile goes out while the stream still comes.
        Type(dlg, IDC_SEND_TEXT, "during");
        PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "during"; }, 30000)) << server.Received(0);
        EXPECT_TRUE(sending) << "the stream ended before the send went out";
        Click(dlg, IDC_DISCONNECT);
        EXPECT_FALSE(dlg.m_bConnected);
        // The loop is pumped until the sender has stopped, so the window keeps running while the
        // thread notices the end; the join after it then has little left to wait for.
        EXPECT_TRUE(Pump([&] { return !sending; }, 30000));
        sender.join();

        const std::string& shown = dlg.m_strReceived.str();
        std::size_t longest = 0;
        for (std::size_t start = 0; start < shown.size();) {
            // For the last line find returns npos, which min turns into the text's length.
            // "abc\r\nde" gives lengths 3 and 2, and the start then lies past the end, which stops
            // the loop.
            const std::size_t end = std::min(shown.find("\r\n", start), shown.size());
            longest = std::max(longest, end - start);
            start = end + 2;
        }
        EXPECT_LE(longest, static_cast<std::size_t>(client::kReceiveLineChars));
    });
    EXPECT_TRUE(Boxes().empty());
}

// A listening socket that accepts nothing, with its queue full: a connection
// attempt to it waits (its handshake is not answered) until it gives up.
class FullListener {
public:
    FullListener() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address asks for port 0, so the system picks a free one. getsockname then
        // writes it into addr, which the filling connections below reuse as their target.
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 0);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Fill the queue: these connections complete and wait to be accepted.
        for (int i = 0; i < 4; ++i) {
            // Linux admits a connection even with a backlog of 0, so several are made. They are
            // non-blocking because one that finds the queue full would otherwise hold up the
            // constructor, and their results do not matter.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_fillers.push_back(fd);
        }
    }
    // The fillers have to stay open as long as the listener is in use, so they are closed only
    // here.
    ~FullListener() {
        for (int fd : m_fillers) close(fd);
        close(m_listen);
    }
    unsigned Port() const { return m_port; }

private:
    int m_listen = -1;
    unsigned m_port = 0;
    std::vector<int> m_fillers;
};

TEST_F(ZavtermWindow, ClosingWhileConnectWaitsEndsTheWindowAtOnce) {
    FullListener listener;
    bool pressed = false;
    QTimer closer;
    const auto started = std::chrono::steady_clock::now();
    const INT_PTR result = RunDialog([&](CZavtermDlg& dlg) {
        // Esc is pressed while "连接" waits for the handshake.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // The socket is null until the connect click and reports blocking while the handshake
            // is awaited, so the key cannot come too early. The timer can fire during that wait
            // only because the window's loop keeps running.
            if (dlg.m_pSocket && dlg.m_pSocket->IsBlocking()) {
                // Stopped before the key is pressed, so that events handled during the press
                // cannot press it a second time.
                closer.stop();
                pressed = true;
                PressKeyIn(dlg, IDC_SERVER_ADDRESS, Qt::Key_Escape);
            }
        });
        closer.start(20);
        Connect(dlg, "127.0.0.1", listener.Port());
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
    });
    // Without this check an attempt that failed at once would pass the remaining ones without
    // having tested the wait.
    EXPECT_TRUE(pressed) << "the connection attempt did not wait";
    EXPECT_EQ(result, IDCANCEL);
    // Long before the attempt itself would have given up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermWindow, EnterInTheSendBoxSendsAndElsewherePressesExit) {
    LoopbackServer server;
    const INT_PTR result = RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Type(dlg, IDC_SEND_TEXT, "AT");
        PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "AT"; })) << server.Received(0);
        // The window still exists: Enter in the send box did not also press the default button.
        EXPECT_TRUE(IsWindow(dlg.m_hWnd));
        EXPECT_EQ(Text(dlg, IDC_SEND_TEXT), "AT");

        PressKeyIn(dlg, IDC_SERVER_ADDRESS, Qt::Key_Return);  // the default button "退出"
    });
    EXPECT_EQ(result, IDOK);
}

// Enter follows the same path as the Send button: same message, and the window stays open.
TEST_F(ZavtermWindow, EnterInTheSendBoxWhileNotConnectedSaysSo) {
    RunDialog([&](CZavtermDlg& dlg) {
        Type(dlg, IDC_SEND_TEXT, "AT");
        PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"没有连接网络"});
        EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    });
}

}  // namespace
}  // namespace clienttest
