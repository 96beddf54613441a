// "十六进制发送" and "时间戳" in Zavterm's system menu, through the real
// window offscreen against a real TCP server on loopback: hex pairs go out as
// those bytes and nothing else, a field that is not whole pairs sends nothing
// and says where; arrival times begin each line (in the hex view each
// message) in the box and never reach the log; both are kept between runs.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/client/loopback_server.h"
#include "tests/support/file_dialog_answer.h"

namespace clienttest {
namespace {

const std::string kDefaultLine = "COM1:115200,8,N,1";

class ZavtermChoices : public ClientWindowTest {
protected:
    static void Command(CZavtermDlg& dlg, UINT command) { dlg.SendMessage(WM_SYSCOMMAND, command, 0); }
    static bool Checked(CZavtermDlg& dlg, UINT command) {
        return (dlg.GetSystemMenu(FALSE)->GetMenuState(command, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    static bool ShowsAtEnd(CZavtermDlg& dlg, const std::string& expected) {
        return Pump([&] {
            const std::string& shown = dlg.m_strReceived.str();
            return shown.size() >= expected.size() &&
                   shown.compare(shown.size() - expected.size(), expected.size(), expected) == 0;
        });
    }
};

// ---- hex send ----

TEST_F(ZavtermChoices, HexSendSendsThePairsBytesAloneOrSaysWhereTheFieldIsWrong) {
    struct Case {
        std::string field;
        std::string sent;     // bytes that go out
        std::string message;  // or the message (then nothing goes out)
    };
    std::string everyPair, everyByte;
    for (int b = 0; b < 256; ++b) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", b);
        everyPair += pair;
        everyByte += static_cast<char>(b);
    }
    const std::vector<Case> cases = {
        {"41 54 0D 0A", "AT\r\n", ""},
        {"0x41540d0a", "AT\r\n", ""},
        {everyPair, everyByte, ""},
        {"41 5 0D", "", "十六进制发送：第 4 个字符“5”落单，十六进制数字要两个一组，没有发送"},
        {"41 zz", "", "十六进制发送：第 4 个字符“z”不是十六进制数字，没有发送"},
        {"   ", "", ""},
        {"7E", "~", ""},
    };
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        Command(dlg, IDM_LINE_END_CRLF);  // never added to hex sends
        Command(dlg, IDM_HEX_SEND);
        EXPECT_TRUE(Checked(dlg, IDM_HEX_SEND));
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        std::string expected = kDefaultLine;
        std::vector<std::string> messages;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Type(dlg, IDC_SEND_TEXT, cases[i].field);
            if (i % 2)
                PressKeyIn(dlg, IDC_SEND_TEXT, Qt::Key_Return);
            else
                Click(dlg, IDC_SEND);
            expected += cases[i].sent;
            if (!cases[i].message.empty()) messages.push_back(cases[i].message);
            EXPECT_EQ(Boxes(), messages) << cases[i].field;
        }
        ASSERT_TRUE(Pump([&] { return server.Received(0).size() >= expected.size(); }));
        PumpFor(100);
        EXPECT_TRUE(server.Received(0) == expected) << "hex sends differ from their pairs' bytes";

        // Off again: the field is text, with its ending.
        Command(dlg, IDM_HEX_SEND);
        Type(dlg, IDC_SEND_TEXT, "41");
        Click(dlg, IDC_SEND);
        ASSERT_TRUE(Pump([&] { return server.Received(0) == expected + "41\r\n"; })) << server.Received(0);
    });
}

// ---- timestamps ----

// Seconds since midnight of a stamp's "hh:mm:ss.mmm".
double SecondsOfDay(const std::string& hhmmss) {
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 + std::stod(hhmmss.substr(6));
}

double NowSecondsOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm local = *std::localtime(&t);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + millis / 1000.0;
}

// The box's text with every stamp taken out, after checking that each line
// begins with one taken between `from` and `to` (seconds of the day).
std::string WithoutStamps(const std::string& shown, double from, double to) {
    static const std::regex stamp(R"(\[(\d\d:\d\d:\d\d\.\d\d\d)\] )");
    std::string rest;
    std::istringstream lines(shown);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_search(line, match, stamp) && match.position(0) == 0) << "unstamped line: " << line;
        if (match.empty()) continue;
        const double at = SecondsOfDay(match[1]);
        if (to >= from) {  // not across midnight
            EXPECT_GE(at, from - 0.002) << line;
            EXPECT_LE(at, to + 0.002) << line;
        }
        rest += line.substr(match.length(0)) + (lines.eof() ? "" : "\n");
    }
    return rest;
}

TEST_F(ZavtermChoices, TimestampsBeginEachLineAndEachHexMessageButNeverReachTheLog) {
    LoopbackServer server;
    const std::string logPath = ConfigHome() + "/stamped.log";
    const std::string textPart = "first line\r\nsecond ";
    const std::string textRest = "line\r\n\r\nthird\r\n";
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        ASSERT_TRUE(Pump([&] { return server.Connections() == 1; }));
        {
            testsupport::FileDialogAnswer answer(logPath);
            Command(dlg, IDM_LOG_TO_FILE);
            ASSERT_TRUE(answer.answered);
        }
        server.Send(0, "unstamped ");
        ASSERT_TRUE(ShowsAtEnd(dlg, "unstamped "));
        Command(dlg, IDM_TIMESTAMPS);
        EXPECT_TRUE(Checked(dlg, IDM_TIMESTAMPS));
        const double from = NowSecondsOfDay();
        // Turned on mid-line: that line goes on without a stamp.
        server.Send(0, "still\r\n");
        ASSERT_TRUE(ShowsAtEnd(dlg, "unstamped still\r\n"));
        Command(dlg, IDM_CLEAR_RECEIVED);
        // A line whose bytes come in two messages has one stamp, at its start.
        server.Send(0, textPart);
        ASSERT_TRUE(ShowsAtEnd(dlg, "second "));
        server.Send(0, textRest);
        ASSERT_TRUE(ShowsAtEnd(dlg, "third\r\n"));
        Command(dlg, IDM_HEX_VIEW);
        server.Send(0, "OK");
        ASSERT_TRUE(ShowsAtEnd(dlg, "4F 4B \r\n"));
        server.Send(0, std::string("\0\n", 2));
        ASSERT_TRUE(ShowsAtEnd(dlg, "00 0A \r\n"));
        const double to = NowSecondsOfDay();

        const std::string shown = dlg.m_strReceived.str();
        EXPECT_EQ(shown, Text(dlg, IDC_RECEIVE_TEXT));
        EXPECT_EQ(WithoutStamps(shown, from, to), "first line\r\nsecond line\r\n\r\nthird\r\n4F 4B \r\n00 0A \r\n");
        Command(dlg, IDM_LOG_TO_FILE);  // closed
        std::ifstream log(logPath, std::ios::binary);
        std::ostringstream logged;
        logged << log.rdbuf();
        EXPECT_EQ(logged.str(), "unstamped still\r\n" + textPart + textRest + "OK" + std::string("\0\n", 2));

        // Off: no more stamps.
        Command(dlg, IDM_TIMESTAMPS);
        Command(dlg, IDM_HEX_VIEW);
        Command(dlg, IDM_CLEAR_RECEIVED);
        server.Send(0, "plain\r\n");
        ASSERT_TRUE(ShowsAtEnd(dlg, "plain\r\n"));
        EXPECT_EQ(dlg.m_strReceived.str(), "plain\r\n");
    });
    EXPECT_TRUE(Boxes().empty());
}

// ---- remembered ----

TEST_F(ZavtermChoices, HexSendAndTimestampsAreKeptBetweenRuns) {
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_FALSE(dlg.m_bHexSend);
        EXPECT_FALSE(dlg.m_bTimestamps);
        Command(dlg, IDM_HEX_SEND);
        Command(dlg, IDM_TIMESTAMPS);
    });
    std::ifstream profile(ProfileFile());
    std::ostringstream kept;
    kept << profile.rdbuf();
    EXPECT_NE(kept.str().find("HexSend=1"), std::string::npos) << kept.str();
    EXPECT_NE(kept.str().find("Timestamps=1"), std::string::npos) << kept.str();
    LoopbackServer server;
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_TRUE(Checked(dlg, IDM_HEX_SEND));
        EXPECT_TRUE(Checked(dlg, IDM_TIMESTAMPS));
        // And they act.
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
        Type(dlg, IDC_SEND_TEXT, "4F 4B");
        Click(dlg, IDC_SEND);
        EXPECT_TRUE(Pump([&] { return server.Received(0) == kDefaultLine + "OK"; })) << server.Received(0);
        server.Send(0, "x\n");
        ASSERT_TRUE(ShowsAtEnd(dlg, "] x\n"));
        EXPECT_EQ(dlg.m_strReceived.str().front(), '[');
        Command(dlg, IDM_HEX_SEND);
        Command(dlg, IDM_TIMESTAMPS);
    });
    RunDialog([&](CZavtermDlg& dlg) {
        EXPECT_FALSE(dlg.m_bHexSend);
        EXPECT_FALSE(dlg.m_bTimestamps);
    });
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace clienttest
