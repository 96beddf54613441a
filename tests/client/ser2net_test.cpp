// Zavterm's RFC 2217 link against the real ser2net (its telnet(rfc2217)
// accepter on a pseudo-terminal device), through the real window offscreen:
// the link is agreed, a byte typed reaches the device and the device's bytes,
// 0xFF among them, show in the receive box as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/receive_text.h"
#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "tests/client/client_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/support/wait_until.h"

namespace clienttest {
namespace {

constexpr const char kSer2net[] = "/usr/sbin/ser2net";

class ZavtermWithSer2net : public ClientWindowTest {
protected:
    void SetUp() override {
        if (access(kSer2net, X_OK) != 0) GTEST_SKIP() << kSer2net << " is not installed";
        ClientWindowTest::SetUp();
    }

    // ser2net serving `device` as a telnet(rfc2217) port on loopback; returns the port.
    unsigned StartSer2net(const testsupport::PtyDevice& device) {
        const unsigned port = testsupport::FreePort();
        const std::string config = ConfigHome() + "/ser2net.yaml";
        std::ofstream(config) << "connection: &zavterm\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                              << "  connector: serialdev," << device.SlavePath() << ",115200n81,local\n"
                              << "  options:\n"
                              << "    kickolduser: true\n";
        m_ser2net = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{kSer2net, "-n", "-u", "-c", config, "-P", ConfigHome() + "/ser2net.pid"},
            testsupport::ChildOptions{{},
                                      testsupport::ChildStopBy::Signal,
                                      testsupport::ChildStream::Discard,
                                      testsupport::ChildStream::Discard});
        return port;
    }

    std::unique_ptr<testsupport::ChildProcess> m_ser2net;
};

TEST_F(ZavtermWithSer2net, TypedBytesReachTheDeviceAndTheDevicesBytesShow) {
    testsupport::PtyDevice device;
    const unsigned port = StartSer2net(device);
    ASSERT_TRUE(m_ser2net->Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::Accepts("127.0.0.1", port); }))
        << "ser2net does not listen";
    RunDialog([&](CZavtermDlg& dlg) {
        dlg.SendMessage(WM_SYSCOMMAND, IDM_KIND_RFC2217, 0);
        dlg.SendMessage(WM_SYSCOMMAND, IDM_HEX_VIEW, 0);
        Type(dlg, IDC_LINK_CONFIG, "COM1:9600,8,N,2");
        ASSERT_TRUE(Connect(dlg, "127.0.0.1", port));
        ASSERT_TRUE(Pump([&] { return dlg.ComPortAgreed(); })) << "ser2net did not agree";

        Type(dlg, IDC_SEND_TEXT, "A");
        Click(dlg, IDC_SEND);
        std::string atDevice;
        ASSERT_TRUE(Pump([&] {
            atDevice += device.ReadWaiting();
            return !atDevice.empty();
        })) << "nothing reached the device";
        EXPECT_EQ(atDevice, "A");

        const std::string fromDevice = "ok\xFF\r\n";
        ASSERT_TRUE(device.Write(fromDevice));
        ASSERT_TRUE(Pump([&] { return dlg.ReceivedByteCount() >= fromDevice.size(); })) << "nothing showed";
        std::string shown = dlg.m_strReceived.str();
        EXPECT_EQ(shown.substr(0, client::HexPairs(fromDevice).size()), client::HexPairs(fromDevice)) << shown;
        EXPECT_EQ(dlg.ReceivedByteCount(), fromDevice.size());

        // The line settings asked for are the device's now: 9600 8N2 (a
        // pseudo-terminal keeps 8 data bits and no parity whatever is asked).
        termios now{};
        EXPECT_TRUE(Pump([&] {
            now = device.SlaveSettings();
            return cfgetospeed(&now) == B9600 && (now.c_cflag & CSTOPB);
        })) << "the device's line is at speed "
            << cfgetospeed(&now) << ", flags " << std::oct << now.c_cflag;
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

}  // namespace
}  // namespace clienttest
