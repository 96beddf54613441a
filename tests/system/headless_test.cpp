// The real Zavhost run as a service runs it: --headless --listen PORT, with
// no display of any kind in its environment. A pseudo-terminal plays the
// serial device (COM1 in a private devices folder); clients are plain TCP
// sockets on loopback. Message boxes must arrive as lines on standard error,
// a stop signal must end it cleanly, --bind must keep other addresses out,
// and a device that goes away and comes back must be served again.
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_device.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/system/service_test_support.h"

namespace {

using namespace std::chrono_literals;
using systemtest::TcpClient;
using testsupport::ChildProcess;

// A stream in which every byte value occurs and no short period repeats.
std::string Pattern(std::size_t size, std::size_t from) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((from + i) * 7 + (from + i) / 251) & 0xFF);
    return bytes;
}

// Sizes around the message read's 1000-byte reads and other buffer edges.
const std::size_t kSizes[] = {1, 999, 1000, 1001, 2000, 5119, 5120};

bool ExitedWith(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

class HeadlessZavhost : public ::testing::Test {
protected:
    void SetUp() override {
        devices.Map(1, device.SlavePath());
        port = testsupport::FreePort();
    }

    // Starts it with no display in its environment, or with `display` set
    // (which it must not use).
    void Start(const std::vector<std::string>& extra = {}, const std::string& display = "") {
        std::vector<std::string> argv{ZAVHOST_PROGRAM, "--headless", "--listen", std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<std::string> env = systemtest::NoDisplay();
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        // A runtime folder of its own, as its service manager gives it.
        env.push_back("XDG_RUNTIME_DIR=" + runtime.Path());
        host = std::make_unique<ChildProcess>(
            argv, ChildProcess::Options{.env = env, .error = ChildProcess::Stream::Capture});
    }

    // Waits for the line of a message box with `text` (other lines, such as
    // the toolkit's own warnings, are kept but skipped).
    bool BoxLine(const std::string& text, std::chrono::milliseconds within = 30s) {
        // A box of a bridge names it by its TCP port.
        const std::regex form("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Zavhost: (?:服务端口 (\\d+): )?(.*)");
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::string line;
        while (std::chrono::steady_clock::now() < deadline &&
               host->ReadErrorLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now()))) {
            std::smatch match;
            if (!std::regex_match(line, match, form)) {
                otherLines.push_back(line);
                continue;
            }
            boxes.push_back(match[2]);
            boxBridges.push_back(match[1].matched ? std::stoul(match[1].str()) : 0);
            if (match[2].str().find(text) != std::string::npos) return true;
        }
        return false;
    }

    // The client's configuration line opens COM1.
    bool Configure(TcpClient& client, testsupport::PtyDevice& on, const std::string& line = "COM1:115200,8,N,1") {
        return client.Send(line) && Serving(client, on);
    }

    // The device's lock is taken, and the engine's watcher runs.
    bool Serving(TcpClient& client, testsupport::PtyDevice& on) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (on.PortReleased()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        // A byte that reaches the device shows that the engine's watcher runs
        // (it empties the port as it starts, so earlier device bytes would go).
        return client.Send("\x7f") && on.Read(1) == "\x7f";
    }

    // Every size both ways through `client` and `on`, each byte checked.
    void Exchange(TcpClient& client, testsupport::PtyDevice& on) {
        std::size_t offset = 0;
        for (std::size_t size : kSizes) {
            SCOPED_TRACE(size);
            const std::string up = Pattern(size, offset);
            ASSERT_TRUE(client.Send(up));
            ASSERT_EQ(on.Read(size, 30000), up);
            const std::string down = Pattern(size, offset + 7);
            ASSERT_TRUE(on.Write(down));
            ASSERT_EQ(client.Receive(size), down);
            offset += size;
        }
    }

    testsupport::DevicesFolder devices;
    systemtest::TempFolder runtime;  // its runtime folder
    testsupport::PtyDevice device;
    unsigned port = 0;
    std::unique_ptr<ChildProcess> host;
    std::vector<std::string> boxes;         // texts of the box lines seen
    std::vector<unsigned long> boxBridges;  // the TCP port each names (0: none)
    std::vector<std::string> otherLines;    // other standard error lines
};

TEST_F(HeadlessZavhost, ServesAClientAndEndsCleanlyOnAStopSignal) {
    for (int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
        // The second run has a DISPLAY that leads nowhere: it must not be used.
        Start({}, stopSignal == SIGTERM ? "" : ":4711");

        // Boxes are lines: a malformed line, then a port that is not there.
        TcpClient malformed;
        ASSERT_TRUE(malformed.Connect("127.0.0.1", port));
        ASSERT_TRUE(malformed.Send("hello"));
        EXPECT_TRUE(BoxLine("串口配置格式错误"));
        TcpClient missing;
        ASSERT_TRUE(missing.Connect("127.0.0.1", port));
        ASSERT_TRUE(missing.Send("COM0:9600,8,N,1"));
        EXPECT_TRUE(BoxLine("没有发现此串口或被占用"));
        EXPECT_EQ(boxes, (std::vector<std::string>{"串口配置格式错误", "没有发现此串口或被占用"}));
        EXPECT_EQ(boxBridges, (std::vector<unsigned long>{port, port}));

        // A client end to end.
        TcpClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", port));
        ASSERT_TRUE(Configure(client, device));
        Exchange(client, device);

        host->Signal(stopSignal);
        EXPECT_TRUE(ExitedWith(host->WaitForExit(30s), 0));
        EXPECT_TRUE(device.PortReleased()) << "the port's lock is still held";
        EXPECT_TRUE(client.PeerCloses());
        EXPECT_FALSE(testsupport::Accepts("127.0.0.1", port));
        for (const auto& line : otherLines) ADD_FAILURE() << "unexpected on standard error: " << line;
        boxes.clear();
        boxBridges.clear();
        otherLines.clear();
    }
}

TEST_F(HeadlessZavhost, BindTakesConnectionsOnThatAddressOnly) {
    if (!testsupport::HasAddress("::1")) GTEST_SKIP() << "no IPv6 loopback here";
    struct Case {
        const char* bind;
        const char* other;
    };
    for (const Case& c : {Case{"127.0.0.1", "::1"}, Case{"::1", "127.0.0.1"}}) {
        SCOPED_TRACE(c.bind);
        Start({"--bind", c.bind});
        TcpClient client;
        ASSERT_TRUE(client.Connect(c.bind, port));
        EXPECT_FALSE(testsupport::Accepts(c.other, port));
        ASSERT_TRUE(Configure(client, device));
        Exchange(client, device);
        host->Signal(SIGTERM);
        EXPECT_TRUE(ExitedWith(host->WaitForExit(30s), 0));
        EXPECT_TRUE(device.PortReleased());
    }
}

TEST_F(HeadlessZavhost, AServiceThatCannotListenSaysSoAndEnds) {
    testsupport::Listener taken("0.0.0.0", port);
    ASSERT_TRUE(taken.Listening());
    Start();
    EXPECT_TRUE(BoxLine("创建监听Socket失败"));
    // Nobody could press "启动网络服务" again: it ends, for its service manager to restart it.
    EXPECT_TRUE(ExitedWith(host->WaitForExit(30s), 1));
}

TEST_F(HeadlessZavhost, ADeviceThatComesBackIsServedAgainWithOneReportForTheLoss) {
    Start();
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(Configure(client, device, "COM1:9600,8,N,1"));
    Exchange(client, device);

    // The adapter is pulled: one report, on one line.
    device.CloseMaster();
    ASSERT_TRUE(BoxLine("Application Error: WARNING:"));
    // Text while the device is away is dropped, not kept for it.
    ASSERT_TRUE(client.Send("lost while away"));

    testsupport::PtyDevice returned;
    devices.Map(1, returned.SlavePath());
    ASSERT_TRUE(Serving(client, returned)) << "the device was not opened again";
    const termios settings = returned.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&settings), B9600) << "not the settings it was opened with";
    Exchange(client, returned);
    EXPECT_EQ(returned.ReadWaiting(), "");

    // Nothing more was reported: the return is silent.
    EXPECT_FALSE(BoxLine("", 1500ms));
    EXPECT_EQ(boxes.size(), 1u);
    host->Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(host->WaitForExit(30s), 0));
    EXPECT_TRUE(returned.PortReleased());
}

TEST_F(HeadlessZavhost, DataSentWithTheLineIsThePortsFirstData) {
    Start();
    std::size_t offset = 0;
    for (const char* end : {"", "\r", "\n", "\r\n"}) {
        for (std::size_t size : {1, 1000, 5000, 100000}) {
            SCOPED_TRACE(testing::Message() << "line end " << std::string(end).size() << ", " << size << " bytes");
            // One send: the line, its end and the first data (a script cannot
            // keep TCP from joining two sends anyway).
            const std::string data = Pattern(size, offset += 13);
            TcpClient client;
            ASSERT_TRUE(client.Connect("127.0.0.1", port));
            ASSERT_TRUE(client.Send("COM1:115200,8,N,1" + std::string(end) + data));
            ASSERT_EQ(device.Read(size, 30000), data);
            // What comes later follows it.
            ASSERT_TRUE(client.Send("later"));
            ASSERT_EQ(device.Read(5), "later");
        }
    }
    // A line that does not parse lets nothing of its message through.
    TcpClient malformed;
    ASSERT_TRUE(malformed.Connect("127.0.0.1", port));
    ASSERT_TRUE(malformed.Send("COM1:115200,8, N,1\r\nnot for the device"));
    EXPECT_TRUE(BoxLine("串口配置格式错误"));
    EXPECT_EQ(device.Read(1, 1000), "");
}

TEST(ZavhostListenOption, StartsTheServiceWithAWindow) {
    testsupport::DevicesFolder devices;
    testsupport::PtyDevice device;
    devices.Map(1, device.SlavePath());
    const unsigned port = testsupport::FreePort();
    // A window, drawn offscreen: not headless.
    ChildProcess host({ZAVHOST_PROGRAM, "--listen", std::to_string(port)}, {.env = {"QT_QPA_PLATFORM=offscreen"}});
    TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Send("COM1:115200,8,N,1"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (device.PortReleased() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(client.Send("AT"));
    EXPECT_EQ(device.Read(2), "AT");
    ASSERT_TRUE(device.Write("OK"));
    EXPECT_EQ(client.Receive(2), "OK");
}

}  // namespace
