// Zavterm's RFC 2217 link against real servers on a pseudo-terminal device,
// through the real window offscreen: ser2net's telnet(rfc2217) accepter and
// Zavhost's own service (headless). Each agrees, sets the device's line as
// the field asks, passes a byte typed to the device and shows the device's
// bytes, 0xFF among them, as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

using testsupport::ChildProcess;

constexpr const char kSer2net[] = "/usr/sbin/ser2net";

class ZavtermRfc2217Servers : public ClientWindowTest {
protected:
    // ser2net serving the device as a telnet(rfc2217) port on loopback.
    void StartSer2net() {
        const std::string config = ConfigHome() + "/ser2net.yaml";
        std::ofstream(config) << "connection: &zavterm\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << m_port << "\n"
                              << "  connector: serialdev," << m_device.SlavePath() << ",115200n81,local\n"
                              << "  options:\n"
                              << "    kickolduser: true\n";
        Start({kSer2net, "-n", "-u", "-c", config, "-P", ConfigHome() + "/ser2net.pid"});
    }

    // Zavhost, headless, its COM1 the device (in the devices folder that
    // XDG_CONFIG_HOME names while m_devices lives).
    void StartZavhost() {
        m_devices.Link("com1", m_device.SlavePath());
        Start({ZAVHOST_PATH, "--headless", "--listen", std::to_string(m_port), "--link", "COM1:115200,8,N,1"});
    }

    // Connects on RFC 2217 asking for 9600 8N2, then checks both ways and the
    // device's line (a pseudo-terminal keeps 8 data bits and no parity
    // whatever is asked, so the rate and the stop bits tell).
    void CheckLink() {
        ASSERT_TRUE(m_server && m_server->Started());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::Accepts("127.0.0.1", m_port); }))
            << "the server does not listen";
        RunDialog([&](CZavtermDlg& dlg) {
            dlg.SendMessage(WM_SYSCOMMAND, IDM_KIND_RFC2217, 0);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_HEX_VIEW, 0);
            Type(dlg, IDC_LINK_CONFIG, "COM1:9600,8,N,2");
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", m_port));
            ASSERT_TRUE(Pump([&] { return dlg.ComPortAgreed(); })) << "the server did not agree";

            termios line{};
            EXPECT_TRUE(Pump([&] {
                line = m_device.SlaveSettings();
                return cfgetospeed(&line) == B9600 && (line.c_cflag & CSTOPB);
            })) << "the device's line is at speed "
                << cfgetospeed(&line) << ", flags " << std::oct << line.c_cflag;

            Type(dlg, IDC_SEND_TEXT, "A");
            Click(dlg, IDC_SEND);
            std::string atDevice;
            ASSERT_TRUE(Pump([&] {
                atDevice += m_device.ReadWaiting();
                return !atDevice.empty();
            })) << "nothing reached the device";
            EXPECT_EQ(atDevice, "A");

            const std::string fromDevice = "ok\xFF\r\n";
            ASSERT_TRUE(m_device.Write(fromDevice));
            ASSERT_TRUE(Pump([&] { return dlg.ReceivedByteCount() >= fromDevice.size(); })) << "nothing showed";
            EXPECT_EQ(dlg.m_strReceived.str().substr(0, client::HexPairs(fromDevice).size()),
                      client::HexPairs(fromDevice));
            EXPECT_EQ(dlg.ReceivedByteCount(), fromDevice.size());
        });
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    }

private:
    void Start(const std::vector<std::string>& argv) {
        m_server = std::make_unique<ChildProcess>(argv, ChildProcess::Options{.output = ChildProcess::Stream::Discard});
    }

    testsupport::DevicesFolder m_devices;  // before the device: it goes after the server
    testsupport::PtyDevice m_device;
    unsigned m_port = testsupport::FreePort();
    std::unique_ptr<ChildProcess> m_server;
};

TEST_F(ZavtermRfc2217Servers, Ser2net) {
    if (access(kSer2net, X_OK) != 0) GTEST_SKIP() << kSer2net << " is not installed";
    StartSer2net();
    CheckLink();
}

TEST_F(ZavtermRfc2217Servers, Zavhost) {
    StartZavhost();
    CheckLink();
}

}  // namespace
}  // namespace clienttest
