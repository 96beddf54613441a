// The whole system, from the client's window to a serial device and back:
// the real Zavterm window (offscreen, in this process) -> TCP -> the real
// Zavhost window (offscreen, its own process) -> the demonstration device on
// a pseudo-terminal, mapped as COM1 in a private devices folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/client/loopback_server.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"

namespace {

using namespace std::chrono_literals;
using clienttest::Pump;
using testsupport::ChildProcess;

class EndToEnd : public clienttest::ClientWindowTest {
protected:
    void SetUp() override {
        ClientWindowTest::SetUp();
        m_dir =
            std::filesystem::temp_directory_path() / ("zavlink-e2e-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_device = std::make_unique<ChildProcess>(std::vector<std::string>{
            ZAVLINK_DEMO_DEVICE, "--link", (m_dir / "zavlink" / "devices" / "com1").string(), "--log", LogPath()});
        std::string devicePath;
        ASSERT_TRUE(m_device->ReadLine(devicePath, 10s)) << "the demonstration device did not start";

        m_port = testsupport::FreePort();
        m_host = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAVHOST_HARNESS, std::to_string(m_port)},
            ChildProcess::Options{.env = {"XDG_CONFIG_HOME=" + m_dir.string(), "QT_QPA_PLATFORM=offscreen"},
                                  .stopBy = ChildProcess::StopBy::ClosingInput});
        std::string state;
        ASSERT_TRUE(m_host->ReadLine(state, 30s)) << "Zavhost did not start";
        ASSERT_EQ(state, "listening");
    }

    void TearDown() override {
        if (m_host) {
            EXPECT_EQ(m_host->Stop(), 0) << "Zavhost did not end cleanly";
        }
        m_device.reset();
        std::filesystem::remove_all(m_dir);
        ClientWindowTest::TearDown();
    }

    std::string LogPath() const { return (m_dir / "device.log").string(); }
    std::string DeviceLog() const {
        std::ifstream log(LogPath());
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    }

    // Presses "连接" with `address` and waits until the server has opened the
    // port the link line names: text sent before that would join the line in
    // the server's first message and go nowhere.
    bool ConnectAndOpenPort(CZavtermDlg& dlg, const std::string& address) {
        if (!Connect(dlg, address, m_port)) return false;
        std::string line;
        while (m_host->ReadLine(line, 30s)) {
            if (line == "port: open") return true;
            ADD_FAILURE() << "Zavhost: " << line;
        }
        return false;
    }

    // Types `text` into the send box, presses "发送数据", and waits until the
    // receive box has grown by `answer`; returns what it shows.
    std::string Exchange(CZavtermDlg& dlg, const std::string& text, const std::string& answer) {
        const std::string before = dlg.m_strReceived.str();
        Type(dlg, IDC_SEND_TEXT, text);
        Click(dlg, IDC_SEND);
        Pump([&] { return dlg.m_strReceived.str().size() >= before.size() + answer.size(); }, 30000);
        return dlg.m_strReceived.str().substr(before.size());
    }

    unsigned m_port = 0;
    std::filesystem::path m_dir;
    std::unique_ptr<ChildProcess> m_device;
    std::unique_ptr<ChildProcess> m_host;
};

TEST_F(EndToEnd, AttentionFromTheClientIsAnsweredInItsReceiveBox) {
    RunDialog([&](CZavtermDlg& dlg) {
        ASSERT_TRUE(ConnectAndOpenPort(dlg, "127.0.0.1"));
        EXPECT_EQ(Exchange(dlg, "AT", "OK\r\n"), "OK\r\n");
        EXPECT_EQ(Exchange(dlg, "hello", "hello\r\n"), "hello\r\n");
        // Chinese text: the server sends it back one byte per message, and it still shows whole.
        EXPECT_EQ(Exchange(dlg, "你好", "你好\r\n"), "你好\r\n");
        EXPECT_EQ(Text(dlg, IDC_RECEIVE_TEXT), "OK\r\nhello\r\n你好\r\n");
        Click(dlg, IDC_DISCONNECT);
    });
    const std::string log = DeviceLog();
    EXPECT_NE(log.find("rx \"AT\" at 115200 8N1"), std::string::npos) << log;
    EXPECT_NE(log.find("rx \"hello\" at 115200 8N1"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(EndToEnd, TheLinkLineSetsTheDevicesLine) {
    RunDialog([&](CZavtermDlg& dlg) {
        Type(dlg, IDC_LINK_CONFIG, "com1:9600,8,N,2");
        ASSERT_TRUE(ConnectAndOpenPort(dlg, "localhost"));
        EXPECT_EQ(Exchange(dlg, "at", "OK\r\n"), "OK\r\n");
    });
    const std::string log = DeviceLog();
    EXPECT_NE(log.find("rx \"at\" at 9600 8N2"), std::string::npos) << log;
}

}  // namespace
