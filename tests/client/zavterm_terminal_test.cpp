// The terminal's choices in Zavterm's system menu, against a real TCP server
// on loopback and the real window offscreen: line endings, the hex view, the
// log file, clearing, the remembered settings and the keyboard; and sending
// that never loses a send, in the system's character set. (Hex send and
// timestamps: terminal_choices_test.cpp; sending files: file_send_test.cpp.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "client/client_defaults.h"
#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "client/zavterm_dlg.h"
#include "platform/ui/dialog_window.h"
#include "tests/client/client_test_support.h"
#include "tests/client/loopback_server.h"
#include "tests/support/file_dialog_answer.h"

namespace clienttest {
namespace {

// The line ending chosen in the menu is not added to this text, so expected strings join it
// directly to the first send.
const std::string kDefaultLine = "COM1:115200,8,N,1";

// Reads in binary, so zero bytes and line ends come back unchanged. A file that cannot be opened
// gives an empty string, which lets callers poll for a log that does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces an existing file and creates its folders first. The stream is a temporary that closes
// at the end of its statement, so the bytes are in the file on return.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every byte value, then every value again in reverse.
std::string AllBytes() {
    // 512 bytes in all: the rising half ends in FF and the falling half begins with it, so that
    // value comes twice in a row. The counters are ints, which can step past 255 and below 0 to
    // end the loops.
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    for (int b = 255; b >= 0; --b) bytes += static_cast<char>(b);
    return bytes;
}

// The helpers drive the window through its system menu and read the choices back from the same
// menu, so a test covers the command, its effect and the check mark together.
class ZavtermTerminal : public ClientWindowTest {
protected:
    // A system-menu command, as the menu delivers it.
    static void Command(CZavtermDlg& dlg, UINT command) { dlg.SendMessage(WM_SYSCOMMAND, command, 0); }

    // Looked up by command id, which also finds items inside a popup, such as the line endings.
    // FALSE asks for the window's current menu; TRUE would reset it to the default one.
    static UINT MenuState(CZavtermDlg& dlg, UINT command) {
        return dlg.GetSystemMenu(FALSE)->GetMenuState(command, MF_BYCOMMAND);
    }
    static bool Checked(CZavtermDlg& dlg, UINT command) { return (MenuState(dlg, command) & MF_CHECKED) != 0; }

    // Waits until the box and the window's copy show `expected` at their end.
    static bool ShowsAtEnd(CZavtermDlg& dlg, const std::string& expected) {
        // Comparing only the end lets a test ignore earlier text. The size is checked first
        // because the subtraction is unsigned and would wrap on a shorter text. An ending that is
        // already there returns at once, so a caller should wait for text that was not at the end
        // before.
        return Pump([&] {
            const std::string& shown = dlg.m_strReceived.str();
            return shown.size() >= expected.size() &&
                   shown.compare(shown.size() - expected.size(), expected.size(), expected) == 0;
        });
    }

    // Checks "记录到文件" and answers its file dialog with `path` (cancels it
    // when empty). Returns the dialog's title and texts.
    static std::vector<std::string> ChooseLogFile(CZavtermDlg& dlg, const std::string& path) {
        // Set up before the command, because the file dialog is modal: Command returns only when
        // the dialog has been answered.
        testsupport::FileDialogAnswer answer(path);
        Command(dlg, IDM_LOG_TO_FILE);
        EXPECT_TRUE(answer.answered) << "no file dialog";
        std::vector<std::string> texts = answer.texts;
        texts.insert(texts.begin(), answer.title);
        return texts;
    }
};

// ---- line endings ----

struct EndingCase {
    const char* name;
    UINT command;
    std::string ending;
};

class ZavtermLineEnding : public ZavtermTerminal, public ::testing::WithParamInterface<EndingCase> {};

// The link line goes out while the ending is already chosen, which is what shows that it stays
// without one. With CR the server must hold the link line followed by "AT\rAT\rATZ\r".
TEST_P(ZavtermLineEnding, AppendedOnceToEverySendAndNeverToTheLinkLine) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        Command(dlg, GetParam().command);
        EXPECT_TRUE(Checked(dlg, GetParam().command));
        EXPECT_TRUE(MenuState(dlg, GetParam().command) & MFT_RADIOCHECK);
        // The four endings exclude one another, so choosing one must have cleared the mark of the
        // other three.
        for (UINT other : {IDM_LINE_END_NONE, IDM_LINE_END_CR, IDM_LINE_END_LF, IDM_LINE_END_CRLF})
            if (other != GetParam().command) {
                EXPECT_FALSE(Checked(dlg, other)) << other;
            }

        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Type(dlg, IDC_SEND_TEXT, "AT");
        Click(dlg, IDC_SEND);                            // the button
        PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);  // Enter in the send box
        Type(dlg, IDC_SEND_TEXT, "ATZ");
        Click(dlg, IDC_SEND);
        const std::string e = GetParam().ending;
        const std::string expected = kDefaultLine + "AT" + e + "AT" + e + "ATZ" + e;
        // The wait ends at the expected length, and the pause after it lets an ending added twice
        // arrive before the exact comparison.
        EXPECT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }));
        PumpFor(100);
        EXPECT_EQ(server.Received(0), expected);
        EXPECT_EQ(Text(dlg, IDC_SEND_TEXT), "ATZ");  // the box keeps its text, without the ending
    });
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, ZavtermLineEnding,
                         ::testing::Values(EndingCase{"None", IDM_LINE_END_NONE, ""},
                                           EndingCase{"Cr", IDM_LINE_END_CR, "\r"},
                                           EndingCase{"Lf", IDM_LINE_END_LF, "\n"},
                                           EndingCase{"CrLf", IDM_LINE_END_CRLF, "\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the menu and the keyboard ----

TEST_F(ZavtermTerminal, MenuHoldsTheItemsWithMnemonicsAndDefaults) {
    RunDialog([&](CZavtermDlg& dlg) {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        const auto& items = menu->Items();
        const std::vector<std::string> expected = {"连接方式",          "发送结尾(&E)",     "十六进制发送(&X)",
                                                   "发送文件(&F)...",   "十六进制显示(&H)", "时间戳(&T)",
                                                   "记录到文件(&L)...", "清除接收数据(&D)"};
        // The window's items are counted back from the end of the menu, so the number of system
        // items before them does not matter. With 15 items and 8 expected texts the first is index
        // 7 and the separator index 6; the one extra item asked for here keeps that index valid.
        ASSERT_GE(items.size(), expected.size() + 1);
        const std::size_t first = items.size() - expected.size();
        EXPECT_TRUE(items[first - 1].flags & MF_SEPARATOR);
        EXPECT_TRUE(items[first].flags & MF_POPUP);
        EXPECT_TRUE(items[first + 1].flags & MF_POPUP);
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(items[first + i].text, expected[i]);
        // Popups are fetched by position and not by id, which is why the index found above is
        // reused.
        CMenu* kinds = menu->GetSubMenu(static_cast<int>(first));
        ASSERT_NE(kinds, nullptr);
        std::vector<std::string> kindTexts;
        for (const auto& item : kinds->Items()) kindTexts.push_back(item.text);
        EXPECT_EQ(kindTexts, (std::vector<std::string>{"Zavlink", "RFC 2217", "原始 TCP"}));
        CMenu* endings = menu->GetSubMenu(static_cast<int>(first + 1));
        ASSERT_NE(endings, nullptr);
        std::vector<std::string> texts;
        for (const auto& item : endings->Items()) texts.push_back(item.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"无(&N)", "CR(&C)", "LF(&L)", "CR+LF(&B)"}));
        // The defaults: no ending, Zavlink, text both ways, no times, no log; no file
        // to send while not connected.
        EXPECT_TRUE(Checked(dlg, IDM_LINE_END_NONE));
        EXPECT_TRUE(Checked(dlg, IDM_KIND_ZAVLINK));
        for (UINT off : {IDM_HEX_SEND, IDM_HEX_VIEW, IDM_TIMESTAMPS, IDM_LOG_TO_FILE}) EXPECT_FALSE(Checked(dlg, off));
        EXPECT_TRUE(MenuState(dlg, IDM_SEND_FILE) & MF_GRAYED);
    });
}

// The popup menu in front, once it shows.
QMenu* FrontMenu(QMenu* other = nullptr) {
    QMenu* menu = nullptr;
    Pump(
        [&] {
            // While a submenu opens, its parent can still be the active popup. Passing the parent
            // as other makes the wait go on until a different menu is in front; null accepts
            // whichever menu shows.
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu != other && menu->isVisible();
        },
        5000);
    return menu;
}

TEST_F(ZavtermTerminal, EveryItemWorksFromAltSpaceByItsMnemonic) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        QWidget* sendBox = platform::WidgetOf(::GetDlgItem(dlg.m_hWnd, IDC_SEND_TEXT));
        auto openMenu = [&] {
            // Focus is put back in the send box each time, so that Alt+Space starts from the same
            // control whatever the previous choice did.
            dlg.GotoDlgCtrl(dlg.GetDlgItem(IDC_SEND_TEXT));
            QTest::keyClick(sendBox, Qt::Key_Space, Qt::AltModifier);
            return FrontMenu();
        };
        // Alt+Space, E (发送结尾), C (CR).
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_E);
        // The parent is excluded here, otherwise the wait could end at once with the menu that is
        // already open.
        QMenu* endings = FrontMenu(menu);
        ASSERT_NE(endings, nullptr);
        QTest::keyClick(endings, Qt::Key_C);
        ASSERT_TRUE(Pump([&] { return dlg.m_nLineEnding == CZavtermDlg::LineEndCr; }));
        EXPECT_TRUE(Checked(dlg, IDM_LINE_END_CR));

        // The next popup shows the choice as checked.
        menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_E);
        endings = FrontMenu(menu);
        ASSERT_NE(endings, nullptr);
        ASSERT_EQ(endings->actions().size(), 4);
        // The actions follow the order of the submenu: none, CR, LF, CR+LF. Index 1 is therefore
        // the CR chosen a moment ago, and index 0 the default it replaced.
        EXPECT_TRUE(endings->actions()[1]->isChecked());
        EXPECT_FALSE(endings->actions()[0]->isChecked());
        QTest::keyClick(endings, Qt::Key_B);  // CR+LF
        ASSERT_TRUE(Pump([&] { return dlg.m_nLineEnding == CZavtermDlg::LineEndCrLf; }));

        // H: the hex view; X: hex send; T: timestamps (and T again: off).
        for (auto [key, choice] : {std::pair{Qt::Key_H, &dlg.m_bHexView}, std::pair{Qt::Key_X, &dlg.m_bHexSend},
                                   std::pair{Qt::Key_T, &dlg.m_bTimestamps}}) {
            menu = openMenu();
            ASSERT_NE(menu, nullptr);
            QTest::keyClick(menu, key);
            ASSERT_TRUE(Pump([&] { return *choice != FALSE; })) << key;
        }
        menu = openMenu();
        ASSERT_NE(menu, nullptr);
        // T works as a switch: this second press turns the times off again, before the received
        // text is compared below.
        QTest::keyClick(menu, Qt::Key_T);
        ASSERT_TRUE(Pump([&] { return dlg.m_bTimestamps == FALSE; }));

        // D: clear.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, "OK");
        // The hex view is still on from the loop above, so the bytes of "OK" show as 4F and 4B,
        // each followed by a space, and then a line break.
        ASSERT_TRUE(ShowsAtEnd(dlg, "4F 4B \r\n"));
        menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_D);
        ASSERT_TRUE(Pump([&] { return Text(dlg, IDC_RECEIVE_TEXT).empty(); }));

        // F: the file dialog of a file to send (cancelled here: nothing goes).
        menu = openMenu();
        ASSERT_NE(menu, nullptr);
        // Prepared before the key is pressed, since the dialog it answers opens as a result of
        // that key.
        testsupport::FileDialogAnswer cancelFile("");
        QTest::keyClick(menu, Qt::Key_F);
        ASSERT_TRUE(Pump([&] { return cancelFile.answered; }));
        EXPECT_EQ(dlg.SendFileWindow(), nullptr);

        // L: the log's file dialog (cancelled here: logging stays off).
        menu = openMenu();
        ASSERT_NE(menu, nullptr);
        testsupport::FileDialogAnswer cancel("");
        QTest::keyClick(menu, Qt::Key_L);
        ASSERT_TRUE(Pump([&] { return cancel.answered; }));
        // Gives the command time to finish after its dialog was cancelled, before the state of the
        // log is read.
        PumpFor(50);
        EXPECT_FALSE(Checked(dlg, IDM_LOG_TO_FILE));
        EXPECT_EQ(dlg.LogPath(), "");
    });
    EXPECT_TRUE(Boxes().empty());
}

// ---- hex view and clear ----

TEST_F(ZavtermTerminal, HexViewShowsEachMessagesExactBytesOnALineAndTextComesBack) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, "text ");
        ASSERT_TRUE(ShowsAtEnd(dlg, "text "));

        Command(dlg, IDM_HEX_VIEW);
        EXPECT_TRUE(Checked(dlg, IDM_HEX_VIEW));
        // The length 5 is given because the message starts with a zero byte. The CR and LF in it
        // must show as 0D and 0A and not break the line.
        server.Send(0, std::string("\0\r\nA\xff", 5));
        ASSERT_TRUE(ShowsAtEnd(dlg, "00 0D 0A 41 FF \r\n"));
        server.Send(0, "OK");
        ASSERT_TRUE(ShowsAtEnd(dlg, "00 0D 0A 41 FF \r\n4F 4B \r\n"));

        Command(dlg, IDM_HEX_VIEW);
        EXPECT_FALSE(Checked(dlg, IDM_HEX_VIEW));
        server.Send(0, "back");
        // Text and hex share one running text: the first hex line continues behind "text ", which
        // had no line end, while "back" starts a new line because the hex view ended the one
        // before.
        const std::string all = "text 00 0D 0A 41 FF \r\n4F 4B \r\nback";
        ASSERT_TRUE(ShowsAtEnd(dlg, all));
        // What was shown stays as it was.
        EXPECT_EQ(dlg.m_strReceived.str(), all);
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), all);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermTerminal, HexViewOfALongMessageBreaksTheLineOnlyAtItsEnd) {
    LoopbackServer server;
    std::string bytes;
    // Steps of 7 run through all 256 values before repeating, so the message holds CR and LF bytes
    // many times over, as data.
    for (int i = 0; i < 6001; ++i) bytes += static_cast<char>(i * 7);
    std::string hex;
    char pair[4];
    for (char c : bytes) {
        // The cast keeps bytes from 80 up from being sign-extended, which would print FFFFFF80
        // instead of 80.
        std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
        hex += pair;
    }
    RunDialog([&](CZavtermDlg& dlg) {
        Command(dlg, IDM_HEX_VIEW);
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, bytes);
        // Thirty characters are the last ten bytes, three characters each, so this waits for the
        // end of the message without comparing the whole of it.
        ASSERT_TRUE(ShowsAtEnd(dlg, hex.substr(hex.size() - 30) + "\r\n"));
        const std::string& shown = dlg.m_strReceived.str();
        // Every byte once, in order; line breaks only where a message ended.
        std::string pairsOnly;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != '\r' && shown[i] != '\n') pairsOnly += shown[i];
        // TCP keeps no message boundaries, so the 6001 bytes may be taken in several pieces that
        // each end a line. With the breaks removed, what must match is every pair, once and in
        // order.
        EXPECT_EQ(pairsOnly, hex);
        EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
    });
}

TEST_F(ZavtermTerminal, ClearEmptiesTheBoxAndWhatComesNextShowsAlone) {
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, "line 1\r\nline 2\r\n");
        ASSERT_TRUE(ShowsAtEnd(dlg, "line 2\r\n"));
        Command(dlg, IDM_CLEAR_RECEIVED);
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), "");
        EXPECT_EQ(dlg.m_strReceived.str(), "");
        // Received after the clear, this must show alone: text kept back in either the box or the
        // member would come up again in front of it.
        server.Send(0, "next");
        ASSERT_TRUE(ShowsAtEnd(dlg, "next"));
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), "next");
    });
}

// ---- the log file ----

TEST_F(ZavtermTerminal, LogHoldsExactlyTheBytesReceivedWhileItWasOn) {
    LoopbackServer server;
    const std::string path = ConfigHome() + "/received.log";
    // Eight bytes, which is the 8 in the size checks below.
    WriteFile(path, "earlier|");  // a log is appended to
    // 512 bytes of all values, two zero bytes and "end" with a line end: 519 bytes, so the
    // finished log is 527 bytes long with what was there before.
    const std::string during = AllBytes() + std::string("\0\0", 2) + "end\r\n";
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        server.Send(0, "before");
        ASSERT_TRUE(ShowsAtEnd(dlg, "before"));

        const std::vector<std::string> texts = ChooseLogFile(dlg, path);
        // The framework's file dialog, in Chinese.
        for (const char* expected : {"另存为", "文件名(&N):", "保存(&S)", "取消"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
        ASSERT_EQ(dlg.LogPath(), path);
        EXPECT_TRUE(Checked(dlg, IDM_LOG_TO_FILE));

        // As text and as hex alike.
        server.Send(0, during.substr(0, 300));
        // The first 300 bytes have to be in the log before the view is switched, otherwise they
        // might still be waiting and be handled under the hex view too.
        ASSERT_TRUE(Pump([&] { return ReadFile(path).size() >= 8 + 300; }));
        Command(dlg, IDM_HEX_VIEW);
        server.Send(0, during.substr(300));
        ASSERT_TRUE(Pump([&] { return ReadFile(path).size() >= 8 + during.size(); }));
        Command(dlg, IDM_HEX_VIEW);

        Command(dlg, IDM_LOG_TO_FILE);  // off: the file is closed, no dialog
        EXPECT_FALSE(Checked(dlg, IDM_LOG_TO_FILE));
        EXPECT_EQ(dlg.LogPath(), "");
        // Waiting for "after" to show proves that it was received and handled, so its absence from
        // the log is not just a matter of time.
        server.Send(0, "after");
        ASSERT_TRUE(ShowsAtEnd(dlg, "after"));
        EXPECT_EQ(ReadFile(path), "earlier|" + during);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermTerminal, LargeTransferIsLoggedWholeAtChunkBoundaries) {
    LoopbackServer server;
    const std::string path = ConfigHome() + "/large.log";
    std::string data;
    // Sizes just below, at and just above 1000 stand beside 5119, 5120 and large ones, 335239
    // bytes in total. Each byte depends on its position in the whole stream, so a chunk lost,
    // doubled or swapped shows up in the comparison.
    for (std::size_t size : {999u, 1000u, 1001u, 2000u, 5119u, 5120u, 20000u, 300000u}) {
        const std::size_t start = data.size();
        for (std::size_t i = 0; i < size; ++i) data += static_cast<char>((start + i) * 131 % 256);
    }
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        ChooseLogFile(dlg, path);
        ASSERT_EQ(dlg.LogPath(), path);
        // From a thread of its own, with pauses: the window reads while it sends.
        std::thread sender([&] {
            std::size_t at = 0;
            // This list has to stay the same as the one that built the data, since it cuts the
            // data into the same messages again.
            for (std::size_t size : {999u, 1000u, 1001u, 2000u, 5119u, 5120u, 20000u, 300000u}) {
                server.Send(0, data.substr(at, size));
                at += size;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // One byte behind the large message, so the log is complete only at 335240 bytes.
            server.Send(0, "!");
        });
        const bool complete = Pump([&] { return ReadFile(path).size() >= data.size() + 1; });
        // Joined before the assertion: a failing ASSERT_TRUE returns from the lambda, and
        // destroying a thread that was not joined ends the whole program.
        sender.join();
        ASSERT_TRUE(complete);
        // Compared inside EXPECT_TRUE so that a failure prints this one sentence and not hundreds
        // of thousands of bytes.
        EXPECT_TRUE(ReadFile(path) == data + "!") << "the log differs from the bytes sent";
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermTerminal, LogThatCannotBeWrittenSaysSoAndUnchecksItself) {
    struct Case {
        const char* name;
        std::string path;
        std::string message;  // the box's text: the platform's Chinese system texts, never strerror's
    };
    const std::string missing = ConfigHome() + "/no-such-folder/x.log";
    const std::string full = ConfigHome() + "/full.log";  // a link to /dev/full
    // The two cases fail at different moments. The missing folder already stops the file from
    // being opened, while /dev/full opens normally and fails on writing with no space left, so its
    // message comes only once data has arrived.
    const std::vector<Case> cases = {
        {"FolderMissing", missing, "无法打开记录文件：" + missing + "\n系统找不到指定的文件。"},
        {"DeviceFull", full, "写入记录文件失败，记录已停止：" + full + "\n磁盘空间不足。"},
    };
    std::filesystem::create_symlink("/dev/full", ConfigHome() + "/full.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // The boxes of both cases gather in one list, so each case counts from where the one
        // before it stopped.
        const std::size_t boxesBefore = Boxes().size();
        RunConnected(server, [&](CZavtermDlg& dlg) {
            ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
            ChooseLogFile(dlg, c.path);
            server.Send(0, "data");
            ASSERT_TRUE(ShowsAtEnd(dlg, "data"));  // shown whatever happens to the log
            ASSERT_TRUE(Pump([&] { return Boxes().size() > boxesBefore; }, 5000));
            EXPECT_EQ(Boxes().back(), c.message);
            EXPECT_FALSE(Checked(dlg, IDM_LOG_TO_FILE));
            EXPECT_EQ(dlg.LogPath(), "");
            server.Send(0, "more");
            ASSERT_TRUE(ShowsAtEnd(dlg, "datamore"));
            // The second message arrives after logging has stopped, so it raises no further box.
            EXPECT_EQ(Boxes().size(), boxesBefore + 1);  // one message, not one per message
        });
    }
}

// ---- remembered choices ----

TEST_F(ZavtermTerminal, ChoicesSurviveARestartButTheLogDoesNot) {
    const std::string logPath = ConfigHome() + "/kept.log";
    // Each RunDialog is a new window, and only what the first one stored can reach the next. The
    // log is still on when this window ends, which makes its being off in the second one
    // meaningful.
    RunDialog([&](CZavtermDlg& dlg) {
        Command(dlg, IDM_LINE_END_LF);
        Command(dlg, IDM_HEX_VIEW);
        ChooseLogFile(dlg, logPath);
        ASSERT_EQ(dlg.LogPath(), logPath);
    });
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_EQ(dlg.m_nLineEnding, CZavtermDlg::LineEndLf);
        EXPECT_TRUE(Checked(dlg, IDM_LINE_END_LF));
        EXPECT_FALSE(Checked(dlg, IDM_LINE_END_NONE));
        EXPECT_TRUE(dlg.m_bHexView);
        EXPECT_TRUE(Checked(dlg, IDM_HEX_VIEW));
        EXPECT_FALSE(Checked(dlg, IDM_LOG_TO_FILE));
        EXPECT_EQ(dlg.LogPath(), "");
        // And they act: LF after the send, hex on what comes.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Type(dlg, IDC_SEND_TEXT, "AT");
        Click(dlg, IDC_SEND);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "AT\n"; })) << server.Received(0);
        server.Send(0, "OK");
        EXPECT_TRUE(ShowsAtEnd(dlg, "4F 4B \r\n"));
        Command(dlg, IDM_LINE_END_NONE);
        // The command switches, and the view is on here, so this turns it off. The third window
        // then shows that going back to the defaults is stored too, and not only the move away
        // from them.
        Command(dlg, IDM_HEX_VIEW);
    });
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_EQ(dlg.m_nLineEnding, CZavtermDlg::LineEndNone);
        EXPECT_FALSE(dlg.m_bHexView);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermTerminal, DamagedOrMissingSettingsStartWithTheDefaults) {
    struct Case {
        const char* name;
        std::string content;  // of the settings file; "<dir>": a folder stands there
    };
    std::string junk;
    // The step of 97 reaches all 256 values, so the junk holds zero bytes and line ends as well as
    // bytes that are no text.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 97 + 13) % 256);
    // The oversized file starts with two valid settings, yet the defaults are expected, so its
    // size alone makes the whole file count as damaged. The cut-off one ends before any value, and
    // the numeric cases lie outside the choices on both sides.
    const std::vector<Case> cases = {
        {"Junk", junk},
        {"ValuesOutOfRange", "[Terminal]\nLineEnding=7\nHexView=2\n"},
        {"NegativeValues", "[Terminal]\nLineEnding=-1\nHexView=-1\n"},
        {"NotNumbers", "[Terminal]\nLineEnding=CR\nHexView=yes\n"},
        {"CutOff", "[Terminal]\nLineEnding="},
        {"TooLarge", "[Terminal]\nLineEnding=1\nHexView=1\n" + std::string(200000, '#')},
        {"AFolder", "<dir>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes away a file or a folder alike and does nothing if neither is there, so
        // the case before leaves no trace.
        std::filesystem::remove_all(ProfileFile());
        if (c.content == "<dir>")
            std::filesystem::create_directories(ProfileFile());
        else
            WriteFile(ProfileFile(), c.content);
        RunDialog([&](CZavtermDlg& dlg) {
            EXPECT_EQ(dlg.m_nLineEnding, CZavtermDlg::LineEndNone);
            EXPECT_FALSE(dlg.m_bHexView);
            EXPECT_TRUE(Checked(dlg, IDM_LINE_END_NONE));
            EXPECT_FALSE(Checked(dlg, IDM_HEX_VIEW));
            // A choice still works in this run (and is kept where the file can be written).
            Command(dlg, IDM_LINE_END_CR);
            EXPECT_EQ(dlg.m_nLineEnding, CZavtermDlg::LineEndCr);
        });
        if (c.content != "<dir>") {
            // A second window proves that the choice was written over the damaged content. The
            // folder case is left out because nothing can be stored under a name that a folder
            // holds.
            RunDialog([&](CZavtermDlg& dlg) { EXPECT_EQ(dlg.m_nLineEnding, CZavtermDlg::LineEndCr); });
        }
    }
    std::filesystem::remove_all(ProfileFile());
    RunDialog([&](CZavtermDlg& dlg) { EXPECT_EQ(dlg.m_nLineEnding, CZavtermDlg::LineEndNone); });  // missing
    EXPECT_TRUE(Boxes().empty());
}

// ---- sending never loses a send ----

// A text of `size` characters that says which send it is.
std::string Numbered(int index, std::size_t size) {
    // Numbered(7, 6) gives "<7>klm": the tag is three characters long, and the first letter is 'a'
    // plus (7 + 3) % 26, the eleventh. The letters shift with the index, so a piece of one send
    // inside another would not match.
    std::string text = "<" + std::to_string(index) + ">";
    while (text.size() < size) text += static_cast<char>('a' + (index + text.size()) % 26);
    return text;
}

TEST_F(ZavtermTerminal, LargeSendsToAServerThatReadsLateAllArriveWholeAndInOrder) {
    LoopbackServer server(false, 4096);
    // While the server does not read, the system's buffers fill up and the remaining sends have to
    // wait in the window's own queue.
    server.SetReading(false);
    std::string expected = kDefaultLine;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        int mostWaiting = 0;
        for (int i = 0; i < 150; ++i) {
            const std::string text = Numbered(i, 32000);
            Type(dlg, IDC_SEND_TEXT, text);
            // Button and Enter take turns, so both ways of sending go through the same queue and
            // their order is checked as well.
            if (i % 2)
                PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
            else
                Click(dlg, IDC_SEND);
            expected += text;
            ASSERT_NE(dlg.m_pSocket, nullptr);
            // The highest value is kept, because the queue may shrink between sends as the system
            // takes some bytes. The 150 sends come to 4,800,000 bytes, of which more than a
            // million must have waited at once.
            mostWaiting = std::max(mostWaiting, dlg.m_pSocket->UnsentBytes());
        }
        // The sends really waited in the window's queue (the server took little).
        EXPECT_GT(mostWaiting, 1000000);
        EXPECT_TRUE(Boxes().empty());
        server.SetReading(true);
        // The wait is on length only, which avoids comparing millions of bytes on every poll; the
        // content is compared once afterwards.
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }, 60000))
            << server.Received(0).size() << " of " << expected.size();
        PumpFor(100);
        EXPECT_TRUE(server.Received(0) == expected) << "the sends arrived out of order or changed";
        EXPECT_EQ(dlg.m_pSocket->UnsentBytes(), 0);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ZavtermTerminal, SendThatDoesNotFitTheQueueIsRefusedWholeWithAMessage) {
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    std::string accepted = kDefaultLine;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        int refused = -1;
        // Enough to fill the queue, however much the system's buffers take.
        const int attempts = client::kSendQueueLimit / 32000 + 400;
        for (int i = 0; i < attempts && refused < 0; ++i) {
            const std::string text = Numbered(i, 32000);
            Type(dlg, IDC_SEND_TEXT, text);
            Click(dlg, IDC_SEND);
            // The box list is read right after the click, so the send just made is the one
            // refused. Its text stays out of the accepted bytes.
            if (!Boxes().empty())
                refused = i;
            else
                accepted += text;
        }
        ASSERT_GE(refused, 0) << "the queue never filled";
        EXPECT_EQ(Boxes(), std::vector<std::string>{"发送缓冲区已满，这次的数据没有发送"});
        EXPECT_LE(dlg.m_pSocket->UnsentBytes(), client::kSendQueueLimit);
        EXPECT_TRUE(dlg.m_bConnected);
        // A shorter send fits again once the server has read.
        server.SetReading(true);
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= accepted.size(); }, 60000));
        Type(dlg, IDC_SEND_TEXT, "tail");
        Click(dlg, IDC_SEND);
        accepted += "tail";
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= accepted.size(); }, 10000));
        PumpFor(100);
        // Exact equality covers both directions: no part of the refused text was sent, and each
        // accepted one arrived whole, with the tail directly behind the last.
        EXPECT_TRUE(server.Received(0) == accepted) << "a refused send went out, or an accepted one did not";
    });
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ZavtermTerminal, SendsLostWithABrokenConnectionAreReported) {
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        // 100 sends of 32000 bytes are 3,200,000 bytes, enough to leave some waiting while the
        // server does not read; the assertion below makes sure of it.
        for (int i = 0; i < 100; ++i) {
            Type(dlg, IDC_SEND_TEXT, Numbered(i, 32000));
            Click(dlg, IDC_SEND);
        }
        ASSERT_GT(dlg.m_pSocket->UnsentBytes(), 0);
        server.Reset(0);
        ASSERT_TRUE(Pump([&] { return !dlg.m_bConnected; }));
        ASSERT_EQ(Boxes().size(), 1u);
        // rfind with position 0 tests whether the text starts with this prefix. What follows it is
        // not pinned down.
        EXPECT_EQ(Boxes()[0].rfind("发送数据失败：", 0), 0u) << Boxes()[0];
        EXPECT_EQ(dlg.m_pSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_CONNECT));
    });
}

TEST_F(ZavtermTerminal, DisconnectWithSendsStillWaitingSaysHowMuchWasNotSent) {
    LoopbackServer server(false, 4096);
    server.SetReading(false);
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        for (int i = 0; i < 100; ++i) {
            Type(dlg, IDC_SEND_TEXT, Numbered(i, 32000));
            Click(dlg, IDC_SEND);
        }
        // Read immediately before the click, with no pumping in between, so that the number named
        // in the message can be compared exactly.
        const int waiting = dlg.m_pSocket->UnsentBytes();
        ASSERT_GT(waiting, 0);
        Click(dlg, IDC_DISCONNECT);
        EXPECT_FALSE(dlg.m_bConnected);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"发送数据失败：" + std::to_string(waiting) + " 字节没有发出"});
    });
}

TEST_F(ZavtermTerminal, TypedSendGoesOutWhileALargeMessageArrives) {
    LoopbackServer server;
    std::string data;
    // Each line carries its own number, so text that is lost, repeated or out of order makes the
    // final comparison fail.
    for (int i = 0; data.size() < 400000; ++i) data += "line " + std::to_string(i) + "\r\n";
    data += "end";
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        bool typed = false;
        QTimer typer;
        QObject::connect(&typer, &QTimer::timeout, [&] {
            // Part of the data is shown, the rest still to come.
            const std::size_t shown = dlg.m_strReceived.str().size();
            // The timer keeps firing every millisecond, so this lets the typing happen once, and
            // only while part of the data shows and part is still to come.
            if (typed || shown == 0 || shown >= data.size()) return;
            // Set before the typing, so that a timer event handled during the key press cannot
            // type a second time.
            typed = true;
            Type(dlg, IDC_SEND_TEXT, "during");
            PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
        });
        typer.start(1);
        // In parts with pauses, as a device's output comes.
        std::thread sender([&] {
            // Parts of 20001 bytes do not line up with the lines, so a part can end in the middle
            // of one. substr shortens the last part to what is left.
            for (std::size_t at = 0; at < data.size(); at += 20001) {
                server.Send(0, data.substr(at, 20001));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // The result is kept and asserted only after the join, so a failed wait does not leave the
        // lambda with the thread still running.
        const bool shown = ShowsAtEnd(dlg, data.substr(data.size() - 40));
        sender.join();
        ASSERT_TRUE(shown);
        // Without this the test could pass its text comparison although nothing was typed while
        // data was arriving.
        EXPECT_TRUE(typed);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "during"; })) << server.Received(0);
        EXPECT_TRUE(dlg.m_strReceived.str() == data) << "received text differs";
    });
    EXPECT_TRUE(Boxes().empty());
}

// ---- the scrollback bound ----

TEST_F(ZavtermTerminal, ReceiveBoxKeepsTheLatestTextUpToItsBound) {
    LoopbackServer server;
    std::string data;
    for (int i = 0; data.size() < 3500000; ++i) data += "received line " + std::to_string(i) + "\r\n";
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        // The server sends from a thread of its own, so the window can go on reading while the 3.5
        // million bytes are on their way.
        std::thread sender([&] { server.Send(0, data); });
        ASSERT_TRUE(ShowsAtEnd(dlg, data.substr(data.size() - 40)));
        sender.join();
        const int length = dlg.m_ctlReceived.GetWindowTextLength();
        EXPECT_LE(length, client::kReceiveScrollbackChars + client::kReceiveTrimSlack);
        // The lower bound matters as much as the upper one: a trim may cut at most the slack below
        // the bound, so the box cannot have been emptied to make room.
        EXPECT_GE(length, client::kReceiveScrollbackChars - client::kReceiveTrimSlack);
        // The box holds the newest text, from the start of a line, every byte of it.
        const std::string box = Text(dlg, IDC_RECEIVE_TEXT);
        // Strictly shorter than the data, so a trim did take place. It also keeps the subtraction
        // in the next comparison from wrapping.
        ASSERT_LT(box.size(), data.size());
        EXPECT_TRUE(data.compare(data.size() - box.size(), box.size(), box) == 0) << "the box is not the tail";
        // The oldest text kept starts with a whole line, so the trim cut at a line start and not
        // in the middle.
        EXPECT_EQ(box.rfind("received line ", 0), 0u);
        // The window's copy too.
        const std::string& copy = dlg.m_strReceived.str();
        EXPECT_LE(copy.size(), static_cast<std::size_t>(client::kReceiveScrollbackChars + client::kReceiveTrimSlack));
        EXPECT_TRUE(data.compare(data.size() - copy.size(), copy.size(), copy) == 0);
    });
}

// ---- the system's character set ----

// Makes the zh_CN.GBK locale available: the system's own, or one built into a
// folder of the test's (LOCPATH) from Debian's locale sources.
bool GbkLocaleAvailable() {
    // A static initialised by a lambda that is called at once: the search and the build run once
    // in the process, and later calls return the stored answer.
    static const bool available = [] {
        // Copied into a string because the pointer from setlocale may no longer be valid after the
        // next call to it.
        const std::string saved = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, "zh_CN.GBK")) {
            std::setlocale(LC_CTYPE, saved.c_str());
            return true;
        }
        const std::string folder = std::filesystem::temp_directory_path() / "zavlink-test-locales";
        std::filesystem::create_directories(folder);
        const std::string command = "localedef -i zh_CN -f GBK '" + folder + "/zh_CN.GBK' >/dev/null 2>&1";
        // An earlier run's locale is used again if it is there. The command's result is ignored
        // because the setlocale call below decides whether the locale can be used.
        if (!std::filesystem::exists(folder + "/zh_CN.GBK/LC_CTYPE")) (void)std::system(command.c_str());
        // glibc looks for locales in this folder, so the variable must be set before the next
        // setlocale. It stays set for the rest of the process, which later tests need in order to
        // select the locale.
        setenv("LOCPATH", folder.c_str(), 1);
        const bool made = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
        std::setlocale(LC_CTYPE, saved.c_str());
        return made;
    }();
    return available;
}

// The locale's character set for the length of a test.
class CharacterSet {
public:
    // The old locale is saved before the new one is set, and the destructor puts it back. An
    // object declared ahead of RunDialog thus covers the whole life of the window. If the locale
    // is missing, ok() is false and the character set stays as it was.
    explicit CharacterSet(const char* locale) : m_saved(std::setlocale(LC_CTYPE, nullptr)) {
        m_ok = std::setlocale(LC_CTYPE, locale) != nullptr;
    }
    ~CharacterSet() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_ok = false;
};

TEST_F(ZavtermTerminal, UnderAGbkLocaleTextsTravelInGbk) {
    ASSERT_TRUE(GbkLocaleAvailable()) << "zh_CN.GBK could not be made (Debian package locales)";
    CharacterSet gbk("zh_CN.GBK");
    ASSERT_TRUE(gbk.ok());
    // 936 is the code page of GBK, so this confirms that the platform layer follows the C locale
    // before any text is compared.
    ASSERT_EQ(GetACP(), 936u);
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        // A GBK device's "你好": in one message, then one byte per message.
        server.Send(0, "\xc4\xe3\xba\xc3\r\n");
        ASSERT_TRUE(ShowsAtEnd(dlg, "你好\r\n"));
        // Each character is two bytes here, C4 E3 and BA C3, so every other message ends on a lead
        // byte that has to be held until its second byte comes.
        for (char c : std::string("\xc4\xe3\xba\xc3")) {
            server.Send(0, std::string(1, c));
            PumpFor(20);
        }
        ASSERT_TRUE(ShowsAtEnd(dlg, "你好\r\n你好"));
        // Bytes that are no GBK stay visible.
        server.Send(0, "\xff|\xfe\x7f");
        ASSERT_TRUE(ShowsAtEnd(dlg, "\\xFF|\\xFE\\x7F"));
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), "你好\r\n你好\\xFF|\\xFE\\x7F");

        // Typed Chinese goes out in GBK.
        Type(dlg, IDC_SEND_TEXT, "中文AT");
        Click(dlg, IDC_SEND);
        // D6 D0 and CE C4 are the two characters in GBK. "AT" is a literal of its own because A is
        // a hex digit and would otherwise be read as part of the escape before it.
        EXPECT_TRUE(Pump([&] {
            return server.Received(0) == kDefaultLine +
                                             "\xd6\xd0\xce\xc4"
                                             "AT";
        })) << server.Received(0);
        // A character GBK lacks: said, and nothing of that text goes out.
        Type(dlg, IDC_SEND_TEXT, "x\xf0\x9f\x98\x80");
        // The "x" in front could be sent in GBK, but it must stay back too: a text is converted as
        // a whole or not sent.
        Click(dlg, IDC_SEND);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"要发送的文字中有本机字符集不能表示的字符，没有发送"});
        PumpFor(100);
        EXPECT_EQ(server.Received(0), kDefaultLine +
                                          "\xd6\xd0\xce\xc4"
                                          "AT");
    });
}

TEST_F(ZavtermTerminal, UnderAUtf8LocaleTextsTravelInUtf8) {
    CharacterSet utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        // The same C4 E3 that is one character under GBK is no character here: C4 needs a
        // continuation byte and E3 is none, so both show as escapes. The six bytes before the bar
        // are the two characters in UTF-8.
        server.Send(0, "\xe4\xbd\xa0\xe5\xa5\xbd|\xc4\xe3!");
        ASSERT_TRUE(ShowsAtEnd(dlg, "你好|\\xC4\\xE3!"));
        Type(dlg, IDC_SEND_TEXT, "中文");
        Click(dlg, IDC_SEND);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "中文"; })) << server.Received(0);
    });
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace clienttest
