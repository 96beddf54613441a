// Port numbers of one to three digits through the real Zavhost (--headless):
// a client's configuration line "COM12:..." or "COM123:..." opens the entry
// com12 or com123 of the devices folder, and "COM1:..." still opens com1.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/system/service_test_support.h"

namespace {

using namespace std::chrono_literals;
using systemtest::TcpClient;
using testsupport::ChildProcess;

// Polls every 20 ms until PortReleased() turns false, so true means the port is in use; after 30 s
// of waiting the result is false. The wait is needed because Send() returns before the host has
// acted on the line.
bool Held(const testsupport::PtyDevice& device) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (device.PortReleased()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(PortNumbers, EachLineOpensTheEntryOfItsNumber) {
    testsupport::DevicesFolder devices;
    testsupport::PtyDevice com1, com12, com123;
    devices.Map(1, com1.SlavePath());
    devices.Map(12, com12.SlavePath());
    devices.Map(123, com123.SlavePath());
    systemtest::TempFolder runtime;
    const unsigned port = testsupport::FreePort();
    std::vector<std::string> env = systemtest::NoDisplay();
    env.push_back("XDG_RUNTIME_DIR=" + runtime.Path());
    ChildProcess host({ZAVHOST_PROGRAM, "--headless", "--listen", std::to_string(port)}, {.env = env});

    struct Case {
        const char* line;
        testsupport::PtyDevice* device;
    };
    // The longer numbers would expose a parser that stops at one digit: "COM12" would then open
    // com1, and Held(com12) would time out.
    for (const Case& c : {Case{"COM12:115200,8,N,1", &com12}, Case{"COM123:9600,8,N,1\r\n", &com123},
                          Case{"COM1:115200,8,N,1", &com1}}) {
        SCOPED_TRACE(c.line);
        TcpClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", port));
        ASSERT_TRUE(client.Send(c.line));
        // TCP keeps no message boundaries, so without this wait "AT\r" could arrive joined to the
        // configuration line.
        ASSERT_TRUE(Held(*c.device));
        // The bytes go to that device and no other.
        ASSERT_TRUE(client.Send("AT\r"));
        // For COM123 this also shows that the "\r\n" ending the configuration line is not passed
        // on, since the first three bytes must be "AT\r".
        EXPECT_EQ(c.device->Read(3), "AT\r");
        ASSERT_TRUE(c.device->Write("OK"));
        EXPECT_EQ(client.Receive(2), "OK");
        // Checked after the reply has come back, when the host has already handled "AT\r".
        for (auto* other : {&com1, &com12, &com123}) {
            if (other == c.device) continue;
            EXPECT_EQ(other->ReadWaiting(), "");
        }
        client.Close();
    }
    host.Signal(SIGTERM);
    const int status = host.WaitForExit(30s);
    // Death by an unhandled SIGTERM would fail WIFEXITED, so the host must catch the signal and
    // return 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
