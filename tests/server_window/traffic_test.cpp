// Every byte through the real window under the traffic users make: single
// sends at and around every chunk and buffer size, both directions at once,
// bursts and pauses, a configuration line with data behind it, device bytes
// that arrive while a large message is taken in, and a device slower than its
// client. Each transfer is checked byte for byte and in order, and each has a
// deadline with nothing sent behind it, so a byte that waits for later data
// fails the test.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "server/link_socket.h"
#include "server/resources/resource.h"
#include "tests/server_window/bridge_fixture.h"

namespace hosttest {
namespace {

// Where the first differing byte is, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
    const size_t common = std::min(got.size(), want.size());
    for (size_t i = 0; i < common; ++i)
        if (got[i] != want[i]) return "first difference at byte " + std::to_string(i);
    return std::to_string(got.size()) + " bytes of " + std::to_string(want.size());
}

// Runs the window, the client sending what it still holds, until the device
// has read as much as `up` and the client has received as much as `down` (and
// `done` holds); then checks both byte for byte.
void ExpectBothWays(
    TestClient& client, testsupport::PtyDevice& device, std::string& atDevice, const std::string& up,
    const std::string& down, const std::function<bool()>& done = [] { return true; }) {
    Pump([&] {
        client.Flush();
        atDevice += device.ReadWaiting();
        return done() && atDevice.size() >= up.size() && client.Received().size() >= down.size();
    });
    EXPECT_TRUE(atDevice == up) << "client to device: " << FirstDifference(atDevice, up);
    EXPECT_TRUE(client.Received() == down) << "device to client: " << FirstDifference(client.Received(), down);
}

class SingleSend : public BridgeTest, public ::testing::WithParamInterface<size_t> {};

// One send of the size each way, and nothing behind it: all of it arrives.
TEST_P(SingleSend, ArrivesWholeEachWayWithoutMoreData) {
    const size_t size = GetParam();
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const std::string bytes = Pattern(size);
        const std::string toDevice = ClientToDevice(client, device, bytes);
        EXPECT_TRUE(toDevice == bytes) << "client to device: " << FirstDifference(toDevice, bytes);
        const std::string toClient = DeviceToClient(device, client, bytes);
        EXPECT_TRUE(toClient == bytes) << "device to client: " << FirstDifference(toClient, bytes);
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SingleSend,
                         ::testing::Values(1, 999, 1000, 1001, 2000, 5119, 5120, 5121, 10000, 20000, 1000000));

// A megabyte each way at the same time.
TEST_F(BridgeTest, BothDirectionsAtOnceLoseNothing) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const std::string up = Pattern(1000000);
        const std::string down = Pattern(1000000, 12345);
        std::atomic<bool> written{false};
        std::thread writer([&] {
            device.Write(down);
            written = true;
        });
        std::string atDevice;
        client.Send(up);
        ExpectBothWays(client, device, atDevice, up, down, [&] { return written.load(); });
        writer.join();
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

// Many sends of every small size and of whole thousands, with pauses between
// some of them, while the device answers in bursts of its own.
TEST_F(BridgeTest, BurstsAndPausesBothWaysLoseNothing) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        std::mt19937 random(20261216);
        std::string up;
        std::string down;
        std::string atDevice;
        for (int round = 0; round < 300; ++round) {
            const int kind = static_cast<int>(random() % 10);
            const size_t size = kind == 0   ? 1000 * (1 + random() % 3)
                                : kind == 1 ? 5119 + random() % 3
                                            : 1 + random() % 64;
            const std::string bytes = Pattern(size, up.size());
            up += bytes;
            client.Send(bytes);
            if (round % 7 == 0) {
                const std::string answer = Pattern(1 + random() % 300, down.size() + 777);
                down += answer;
                device.Write(answer);
            }
            if (round % 5 == 0) PumpFor(static_cast<int>(random() % 4));
            client.Flush();
            atDevice += device.ReadWaiting();
        }
        ExpectBothWays(client, device, atDevice, up, down);
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

// While the window takes in a large message, the device speaks: its bytes
// reach the client, and the client's message reaches the device whole.
TEST_F(BridgeTest, DeviceBytesDuringALargeClientMessageAreNotLost) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const std::string up = Pattern(1000000);
        std::string atDevice;
        client.Send(up);
        bool pinged = false;
        Pump([&] {
            client.Flush();
            atDevice += device.ReadWaiting();
            if (!pinged && atDevice.size() >= 20000) {
                device.Write("PING");
                pinged = true;
            }
            return atDevice.size() >= up.size() && client.Received().size() >= 4;
        });
        EXPECT_TRUE(atDevice == up) << FirstDifference(atDevice, up);
        EXPECT_EQ(client.Received(), "PING");
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

// A configuration line with data behind it in the same send is one message:
// the line is its last chunk. Nothing waits for more data.
TEST_F(BridgeTest, AConfigurationLineWithDataBehindItIsTakenAtOnce) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ASSERT_TRUE(ConnectClient(dlg, client, port, 1));
        // Exactly one chunk: the line and the bytes behind it.
        const std::string line = "COM1:115200,8,N,1";
        const std::string padding(1000 - line.size(), ' ');
        client.Send(line + padding);
        ASSERT_TRUE(Pump([&] { return dlg.PortOpen(); }));
        EXPECT_TRUE(static_cast<CLinkSocket*>(dlg.m_connections.GetTail())->m_bLinkConfigured);
        // The bytes behind the line are the port's first data; what follows comes after them.
        std::string got;
        Pump([&] { return (got += device.ReadWaiting()).size() >= padding.size(); });
        EXPECT_EQ(got, padding);
        ASSERT_EQ(ClientToDevice(client, device, "after"), "after");
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

TEST_F(BridgeTest, ALongFirstMessageIsReadFromItsStart) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ASSERT_TRUE(ConnectClient(dlg, client, port, 1));
        // Ten whole chunks: the line at the start, then the first data.
        const std::string data = Pattern(9983, 3);
        client.Send("COM1:115200,8,N,1" + data);
        ASSERT_TRUE(Pump([&] { return client.Flush() && dlg.PortOpen(); }));
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "COM1:115200,8,N,1");
        std::string got;
        Pump([&] { return (got += device.ReadWaiting()).size() >= data.size(); });
        EXPECT_EQ(got, data);
    });
    EXPECT_TRUE(Boxes().empty());
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A client sends as fast as TCP takes it to a device that reads about 5 KB a
// second. The window stops reading the client while the port's write queue is
// full, so memory stays bounded; what the device reads is right and in order.
// "关闭串口" drops the queue at once and the client is read (and its bytes
// dropped) again.
TEST_F(BridgeTest, ASlowDevicePushesBackOnAFastClient) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const long residentBefore = ResidentKilobytes();

        size_t generated = 0;  // bytes of the stream handed to the client so far
        auto feed = [&] {
            // The stream is made as it goes: the test holds no large buffer.
            while (client.Flush() && generated < 50'000'000) {
                client.Send(Pattern(65536, generated));
                generated += 65536;
            }
        };
        std::atomic<bool> reading{true};
        std::atomic<size_t> deviceRead{0};
        std::atomic<bool> inOrder{true};
        std::thread slowDevice([&] {
            while (reading) {
                const std::string got = device.Read(500, 50);
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != PatternByte(deviceRead + i)) inOrder = false;
                deviceRead += got.size();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const auto runFor = [&](int ms) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            Pump([&] {
                feed();
                return std::chrono::steady_clock::now() >= end;
            });
        };
        runFor(2000);
        const size_t sentAfterTwoSeconds = generated - client.Pending();
        runFor(1500);
        const size_t sentAfterThreeAndAHalf = generated - client.Pending();
        const long residentGrowth = ResidentKilobytes() - residentBefore;
        reading = false;
        slowDevice.join();

        EXPECT_TRUE(inOrder) << "the device read bytes out of order";
        EXPECT_GT(deviceRead.load(), 0u);
        // Held back: far less than the 50 MB went out, and the last 1.5 s moved
        // little more than the device read meanwhile.
        EXPECT_LT(sentAfterThreeAndAHalf, 30'000'000u);
        EXPECT_LT(sentAfterThreeAndAHalf - sentAfterTwoSeconds, 2'000'000u);
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer keeps freed memory in quarantine: no bound to see there.)
        EXPECT_LT(residentGrowth, 8 * 1024) << "resident memory grew by " << residentGrowth << " KB";
#else
        (void)residentGrowth;
#endif
        auto* connection = static_cast<CLinkSocket*>(dlg.m_connections.GetTail());
        EXPECT_TRUE(connection->m_bHeld) << "the client is read while the queue waits to drain";

        Click(dlg, IDC_CLOSE_PORT);
        EXPECT_FALSE(dlg.m_port.IsWriteQueueFull()) << "the queue outlived the close";
        EXPECT_FALSE(connection->m_bHeld);
        // The client is read again; with the port closed its bytes go nowhere.
        const size_t sentAtClose = generated - client.Pending();
        runFor(1000);
        EXPECT_GT(generated - client.Pending(), sentAtClose + 1'000'000);
    });
}

}  // namespace
}  // namespace hosttest
