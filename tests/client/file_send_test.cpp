// "发送文件" in Zavterm's system menu, through the real window offscreen
// against a real TCP server on loopback: files arrive byte-exact after what
// was sent before, a progress window shows while they go, and cancelling, a
// server that stops reading or goes away, an empty and an unreadable file each
// end with a message that says what happened and how much went.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include <string>
#include <vector>

#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/client/file_send_support.h"
#include "tests/client/loopback_server.h"

namespace clienttest {
namespace {

// The client sends this on connecting, before anything a test sends, so each expected stream here
// starts with it.
const std::string kDefaultLine = "COM1:115200,8,N,1";
// Larger than the system's buffers take from a server that does not read
// (the sending side's grows to 4 MB on loopback): part of it stays behind.
constexpr std::uint64_t kStalledSize = 12'000'000;
// Messages are compared in full, so this number must change together with kStalledSize.
const std::string kStalledTotal = "共 12000000 字节";

// Gives the tests their files, the state of a system menu item, and a common way to reach the
// moment when a send is stuck halfway.
class ZavtermFileSend : public ClientWindowTest {
protected:
    // The digest is dropped: these tests keep the received bytes and compare them whole.
    std::string MakeFile(const std::string& name, std::uint64_t size) {
        const std::string path = ConfigHome() + "/" + name;
        WritePatternFile(path, size);
        return path;
    }

    // Returns the item's flags; the tests mask them with MF_GRAYED to see whether the command is
    // offered.
    static UINT MenuState(CZavtermDlg& dlg, UINT command) {
        return dlg.GetSystemMenu(FALSE)->GetMenuState(command, MF_BYCOMMAND);
    }

    // Connected, with the server not reading and its buffers small, and a file
    // of `size` bytes started: returns once the connection has stopped taking it.
    static void StartStalledSend(CZavtermDlg& dlg, LoopbackServer& server, const std::string& path) {
        // The caller must have turned the server's reading off first, or the file may run through
        // before the stall is seen. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        // Wait for the accept as well: callers address the connection as index 0, which exists
        // only once the server thread has recorded it.
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        ASSERT_TRUE(SendFileFromMenu(dlg, path));
        ASSERT_NE(dlg.SendFileWindow(), nullptr) << "the file ended before the server stopped it";
        // Stalled: part of the file waits in the window's queue and stays there.
        ASSERT_TRUE(Pump([&] { return dlg.m_pSocket && dlg.m_pSocket->UnsentBytes() > 0; }));
    }
};

// ---- whole files, byte-exact ----

TEST_F(ZavtermFileSend, FilesOfEverySizeArriveExactlyAfterWhatWasSentBefore) {
    // Each size gets its own server and dialog run, so connection 0 holds just that file and the
    // texts around it.
    for (std::uint64_t size : {1u, 1000u, 5119u, 1000000u}) {
        SCOPED_TRACE(size);
        const std::string path = MakeFile("file-" + std::to_string(size) + ".bin", size);
        // Text on both sides of the file shows order as well as content: a byte lost, doubled or
        // overtaken by "after" breaks the comparison.
        const std::string expected = kDefaultLine + "before" + PatternBytes(size) + "after";
        LoopbackServer server;
        RunDialog([&](CZavtermDlg& dlg) {
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
            Type(dlg, IDC_SEND_TEXT, "before");
            Click(dlg, IDC_SEND);
            ASSERT_TRUE(SendFileFromMenu(dlg, path));
            ASSERT_TRUE(Pump([&] { return dlg.SendFileWindow() == nullptr; })) << "the file never ended";
            Type(dlg, IDC_SEND_TEXT, "after");
            Click(dlg, IDC_SEND);
            // Waiting for at least the expected size, then a little longer, lets surplus bytes
            // turn up too; the exact comparison below then catches them.
            ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }));
            PumpFor(50);
            // Comparing inside EXPECT_TRUE keeps a failure from printing up to a megabyte of
            // binary data.
            EXPECT_TRUE(server.Received(0) == expected) << "the file arrived changed, cut or out of order";
            EXPECT_EQ(dlg.m_pSocket->UnsentBytes(), 0);
        });
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    }
}

// The send is held in the stalled state while the window, the menu, receiving and typing are
// checked; then reading resumes and the same file must finish whole.
TEST_F(ZavtermFileSend, ProgressWindowShowsWhileTheFileGoesAndTheMainWindowStaysUsable) {
    const std::uint64_t size = kStalledSize;
    const std::string path = MakeFile("progress.bin", size);
    // IPv4, with a receive buffer of 4096 bytes requested so that the client's sends back up soon.
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_TRUE(MenuState(dlg, IDM_SEND_FILE) & MF_GRAYED) << "enabled while not connected";
        StartStalledSend(dlg, server, path);
        EXPECT_TRUE(MenuState(dlg, IDM_SEND_FILE) & MF_GRAYED) << "enabled while a file goes";

        // find gives 0 while the text still starts with a zero count, so this waits for the
        // display to show the first progress.
        ASSERT_TRUE(Pump([&] { return ReadProgress(dlg).count.find("已发送 0 ") != 0; }));
        const ProgressTexts shown = ReadProgress(dlg);
        EXPECT_TRUE(shown.visible);
        EXPECT_EQ(shown.name, "文件：progress.bin");
        // Skips the label; stoll then reads the digits and stops at the first other character.
        const long long sent = std::stoll(shown.count.substr(std::string("已发送 ").size()));
        EXPECT_GT(sent, 0);
        EXPECT_LT(sent, static_cast<long long>(size));
        EXPECT_EQ(shown.count, SentOfTotalText(sent, size));
        // Multiplying before dividing keeps the fraction: 3000000 of 12000000 sent gives 250. The
        // division rounds down.
        EXPECT_EQ(shown.permille, static_cast<int>(sent * 1000 / static_cast<long long>(size)));
        // rfind from position 0 is a "starts with" test; the speed itself varies from run to run
        // and is left open.
        EXPECT_EQ(shown.rate.rfind("速度：", 0), 0u) << shown.rate;

        // Receiving goes on; typed text waits for the file's end.
        server.Send(0, "device says hi\r\n");
        ASSERT_TRUE(Pump([&] { return dlg.m_strReceived.str() == "device says hi\r\n"; }));
        // This text must be refused, not queued: "typed" is missing from the expected stream
        // below, so sending it later would fail the test.
        Type(dlg, IDC_SEND_TEXT, "typed");
        Click(dlg, IDC_SEND);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"正在发送文件，发送完毕或取消后才能发送数据"});

        server.SetReading(true);
        // The whole remainder has to go through the small buffer, hence the longer limit.
        ASSERT_TRUE(Pump([&] { return dlg.SendFileWindow() == nullptr; }, 60000)) << "the file never ended";
        EXPECT_FALSE(MenuState(dlg, IDM_SEND_FILE) & MF_GRAYED);
        const std::string expected = kDefaultLine + PatternBytes(size);
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }));
        PumpFor(50);
        EXPECT_TRUE(server.Received(0) == expected) << "the file arrived changed, cut or out of order";
    });
    // The single box is the refusal of the typed text; a file that ends normally adds none.
    EXPECT_EQ(Boxes().size(), 1u);
}

// ---- ends before the whole file went ----

TEST_F(ZavtermFileSend, CancelStopsAtOnceAndSaysHowMuchWentWhichIsWhatArrives) {
    // The count in the message is held against what the server really gets: bytes already handed
    // to the connection still arrive after the cancel, and bytes still queued in the client must
    // not.
    const std::uint64_t size = kStalledSize;
    const std::string path = MakeFile("cancelled.bin", size);
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    RunDialog([&](CZavtermDlg& dlg) {
        StartStalledSend(dlg, server, path);
        ClickCancel(dlg);
        ASSERT_TRUE(Pump([&] { return !Boxes().empty(); }));
        EXPECT_EQ(dlg.SendFileWindow(), nullptr);
        // The number cannot be known beforehand, so it is taken from the message and put back into
        // the expected text; this fixes every other character. A message without a count gives -1
        // and fails the comparison.
        const long long sent = SentCountOf(Boxes()[0]);
        EXPECT_EQ(Boxes()[0],
                  "已取消发送文件：" + path + "\n已发出 " + std::to_string(sent) + " 字节，" + kStalledTotal);
        // Must stop the test here: -1 converted to an unsigned size below would ask PatternBytes
        // for an enormous string.
        ASSERT_GE(sent, 0);
        EXPECT_LT(sent, static_cast<long long>(size));
        // Nothing more of the file waits; the connection goes on.
        EXPECT_EQ(dlg.m_pSocket->UnsentBytes(), 0);
        EXPECT_TRUE(dlg.m_bConnected);
        EXPECT_FALSE(MenuState(dlg, IDM_SEND_FILE) & MF_GRAYED);

        // Reading resumes only after the cancel has been checked, so the part that went was fixed
        // while the server was still stuck.
        server.SetReading(true);
        Type(dlg, IDC_SEND_TEXT, "next");
        Click(dlg, IDC_SEND);
        // "next" directly behind the sent part shows that no leftover piece of the file slips in
        // between.
        const std::string expected = kDefaultLine + PatternBytes(static_cast<std::uint64_t>(sent)) + "next";
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }));
        PumpFor(100);
        EXPECT_TRUE(server.Received(0) == expected) << "what arrived is not the part said to have gone";
    });
    EXPECT_EQ(Boxes().size(), 1u);
}

// Here the user ends the connection itself, so the file's message has to stand in for any separate
// notice of the disconnect.
TEST_F(ZavtermFileSend, DisconnectWhileTheServerDoesNotReadSaysHowMuchWentWhichIsWhatArrives) {
    const std::uint64_t size = kStalledSize;
    const std::string path = MakeFile("stalled.bin", size);
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    RunDialog([&](CZavtermDlg& dlg) {
        StartStalledSend(dlg, server, path);
        // Nothing is pumped between the click and the checks: the disconnect, the closing of the
        // progress window and the message must all be done when the click returns.
        Click(dlg, IDC_DISCONNECT);
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(dlg.SendFileWindow(), nullptr);
        // One message: the file's, which counts every byte that went.
        ASSERT_EQ(Boxes().size(), 1u);
        const long long sent = SentCountOf(Boxes()[0]);
        EXPECT_EQ(Boxes()[0],
                  "连接已断开，文件没有发完：" + path + "\n已发出 " + std::to_string(sent) + " 字节，" + kStalledTotal);
        // The server does not poll connections while reading is off, so it would neither drain the
        // waiting bytes nor notice the close.
        server.SetReading(true);
        ASSERT_TRUE(Pump([&] { return server.PeerClosed(0); }));
        // PeerClosed turns true only after recv has returned everything before the end of the
        // stream, so no further waiting is needed. On failure the two counts are printed, less the
        // default line.
        EXPECT_TRUE(server.Received(0) == kDefaultLine + PatternBytes(static_cast<std::uint64_t>(sent)))
            << server.Received(0).size() - kDefaultLine.size() << " file bytes arrived, " << sent << " said";
    });
}

// One way for the server to end a connection: a member function taking the connection's index, and
// the name that becomes the test's suffix.
struct ServerEnd {
    const char* name;
    void (LoopbackServer::*end)(int);
};

// Adds the parameter to the fixture above, so both ways of ending share its helpers.
class ZavtermFileSendServerEnds : public ZavtermFileSend, public ::testing::WithParamInterface<ServerEnd> {};

TEST_P(ZavtermFileSendServerEnds, MidwaySaysHowMuchWentAndTheWindowStaysUsable) {
    const std::uint64_t size = kStalledSize;
    const std::string path = MakeFile("server-ends.bin", size);
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    RunDialog([&](CZavtermDlg& dlg) {
        StartStalledSend(dlg, server, path);
        (server.*GetParam().end)(0);
        // The end comes from the other side this time, so the client learns of it through its
        // event loop and the test has to pump.
        ASSERT_TRUE(Pump([&] { return !dlg.m_bConnected; }));
        EXPECT_EQ(dlg.SendFileWindow(), nullptr);
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        ASSERT_EQ(Boxes().size(), 1u);
        // Only the range and the wording are checked: once the server has closed or reset a
        // connection it records no more of its bytes, so there is nothing to compare the count
        // with.
        const long long sent = SentCountOf(Boxes()[0]);
        EXPECT_GE(sent, 0);
        EXPECT_LT(sent, static_cast<long long>(size));
        EXPECT_EQ(Boxes()[0],
                  "连接已断开，文件没有发完：" + path + "\n已发出 " + std::to_string(sent) + " 字节，" + kStalledTotal);
        // Usable: it connects and sends again.
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
        // Without this the new connection would be accepted but its first line never read.
        server.SetReading(true);
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        // The ended connection keeps its place in the server's list, so the new one has index 1.
        ASSERT_TRUE(Pump([&] { return server.Received(1) == kDefaultLine; }));
    });
    // Connecting again must not add a box to the one about the file.
    EXPECT_EQ(Boxes().size(), 1u);
}

// The suffixes Closes and Resets show in the test names which ending failed.
INSTANTIATE_TEST_SUITE_P(Ways, ZavtermFileSendServerEnds,
                         ::testing::Values(ServerEnd{"Closes", &LoopbackServer::Close},
                                           ServerEnd{"Resets", &LoopbackServer::Reset}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files that send nothing ----

TEST_F(ZavtermFileSend, EmptyOrUnreadableFileSendsNothingAndSaysWhy) {
    // The message is only a beginning because the text after it, such as the reason for a failed
    // read, is not fixed here.
    struct Case {
        const char* name;
        std::string path;
        std::string message;  // the start of the box's text
    };
    const std::string empty = MakeFile("empty.bin", 0);
    const std::string fifo = ConfigHome() + "/a-pipe";
    // Opening a pipe for reading normally blocks until a writer comes, and none does here; the
    // client has to refuse it without hanging.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opens, but no byte of it can be read.
    const std::string memory = "/proc/" + std::to_string(getpid()) + "/mem";
    const std::vector<Case> cases = {
        {"Empty", empty, "文件是空的，没有发送：" + empty},
        {"Pipe", fifo, "无法读取文件：" + fifo + "\n这不是一个普通文件"},
        {"NoByteReadable", memory, "无法读取文件：" + memory + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // Boxes pile up over the cases, so each case counts from where the last one stopped.
        const std::size_t boxesBefore = Boxes().size();
        RunConnected(server, [&](CZavtermDlg& dlg) {
            ASSERT_TRUE(SendFileFromMenu(dlg, c.path));
            // Checked without pumping: the message must have appeared by the time the menu command
            // returns.
            ASSERT_EQ(Boxes().size(), boxesBefore + 1);
            EXPECT_EQ(Boxes().back().rfind(c.message, 0), 0u) << Boxes().back();
            EXPECT_EQ(dlg.SendFileWindow(), nullptr);
            EXPECT_TRUE(dlg.m_bConnected);
            // The connection must still work, with nothing of the refused file ahead of the text.
            Type(dlg, IDC_SEND_TEXT, "next");
            Click(dlg, IDC_SEND);
            // The 4 is the length of "next".
            ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= kDefaultLine.size() + 4; }));
            PumpFor(50);
            EXPECT_EQ(server.Received(0), kDefaultLine + "next");
        });
    }
}

}  // namespace
}  // namespace clienttest
