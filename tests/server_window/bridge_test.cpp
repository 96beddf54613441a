// The bridge through the real window: configuration lines, data both ways,
// several clients, closing the port, the device going away, the lamps.
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "server/link_socket.h"
#include "server/resources/resource.h"
#include "tests/server_window/bridge_fixture.h"

namespace hosttest {
namespace {

TEST_F(BridgeTest, DefaultLineOpensCom1WithItsSettings) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "COM1:115200,8,N,1");
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_FALSE(device.PortReleased());

        const termios settings = device.SlaveSettings();
        EXPECT_EQ(cfgetispeed(&settings), B115200);
        EXPECT_EQ(cfgetospeed(&settings), B115200);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & PARENB, 0u);
        EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);  // raw: bytes pass unchanged
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BridgeTest, AnyThreeCharacterPrefixNamesTheSamePort) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1, "abc1:9600,8,N,1");
        EXPECT_EQ(OutputSpeed(device), B9600);
    });
}

struct Payload {
    const char* name;
    std::string bytes;
};

class BridgeDataTest : public BridgeTest, public ::testing::WithParamInterface<Payload> {};

TEST_P(BridgeDataTest, ArrivesWholeInBothDirections) {
    const std::string& bytes = GetParam().bytes;
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const std::string toDevice = ClientToDevice(client, device, bytes);
        EXPECT_EQ(toDevice.size(), bytes.size());
        EXPECT_TRUE(toDevice == bytes) << "client to device differs";
        const std::string toClient = DeviceToClient(device, client, bytes);
        EXPECT_EQ(toClient.size(), bytes.size());
        EXPECT_TRUE(toClient == bytes) << "device to client differs";
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Payloads, BridgeDataTest,
                         ::testing::Values(Payload{"Text", "AT\r"},
                                           Payload{"ZeroAndHighBytes", std::string("\0A\0\xff\x80\xfe\0Z\xff", 9)},
                                           Payload{"AllByteValues",
                                                   [] {
                                                       std::string all;
                                                       for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
                                                       return all;
                                                   }()},
                                           Payload{"TextOver511Bytes", std::string(700, 'x') + "end"},
                                           Payload{"WholeChunksAndOneByte", Pattern(3001)},
                                           Payload{"MessageOver5120Bytes", Pattern(6500)},
                                           Payload{"LargeTransfer", Pattern(200003)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client sends whole chunks and leaves at once: its bytes still reach the
// device, and its connection is closed and freed without a word.
TEST_F(BridgeTest, AClientThatSendsWholeChunksAndLeavesIsClosedAndItsBytesKept) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const std::string bytes = Pattern(2000);
        client.Send(bytes);
        ASSERT_TRUE(Pump([&] { return client.Flush(); }));
        client.Close();
        ASSERT_TRUE(Pump([&] { return dlg.m_connections.IsEmpty(); }));
        std::string got;
        EXPECT_TRUE(Pump([&] {
            got += device.ReadWaiting();
            return got.size() >= bytes.size();
        }));
        EXPECT_TRUE(got == bytes) << got.size() << " bytes reached the device";
        EXPECT_TRUE(dlg.PortOpen());
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

struct UnopenableCase {
    const char* name;
    bool busy;  // COM1 held by another program; else a COMn with no device behind it
    const char* line;
};

class UnopenablePortTest : public BridgeTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePortTest, SaysSoAndLeavesThePortClosed) {
    const UnopenableCase& c = GetParam();
    devices.Map(7, "/nonexistent/zavlink-test-device");
    if (c.busy) {
        ASSERT_EQ(flock(device.Slave(), LOCK_EX | LOCK_NB), 0);
    }
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ASSERT_TRUE(ConnectClient(dlg, client, port, 1));
        EXPECT_FALSE(Configure(dlg, client, c.line));
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), c.line);
        EXPECT_FALSE(dlg.PortOpen());
        EXPECT_FALSE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortClosed);

        // Later messages are data, lighting the lamp and going nowhere.
        client.Send("COM1:9600,8,N,1");
        ASSERT_TRUE(
            Pump([&] { return client.Flush() && dlg.m_ctlNetToSerial.GetIcon() == dlg.m_hIconNetToSerialActive; }));
        EXPECT_FALSE(dlg.PortOpen());
    });
    if (c.busy) flock(device.Slave(), LOCK_UN);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "没有发现此串口或被占用");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
}

INSTANTIATE_TEST_SUITE_P(Ports, UnopenablePortTest,
                         ::testing::Values(UnopenableCase{"Busy", true, "COM1:115200,8,N,1"},
                                           UnopenableCase{"Missing", false, "COM7:115200,8,N,1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, AFailedOpenAfterAnOpenPortShowsNoPortOpen) {
    // COM1 is open; a second client names a port with no device. Trying it
    // closes COM1, so the lamp and "关闭串口" must show no port open.
    devices.Map(7, "/nonexistent/zavlink-test-device");
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient first;
        ConnectAndConfigure(dlg, first, 1);
        ASSERT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);

        TestClient second;
        ASSERT_TRUE(ConnectClient(dlg, second, port, 2));
        EXPECT_FALSE(Configure(dlg, second, "COM7:9600,8,N,1"));
        ASSERT_TRUE(WaitForBoxes(1));
        EXPECT_TRUE(Pump([&] { return device.PortReleased(); })) << "COM1 is closed";
        EXPECT_FALSE(dlg.PortOpen());
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortClosed);
        EXPECT_FALSE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "COM7:9600,8,N,1");

        // A third client's line opens COM1 again, and the window says so.
        TestClient third;
        ConnectAndConfigure(dlg, third, 3);
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(DeviceToClient(device, third, "back"), "back");
    });
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "没有发现此串口或被占用");
}

TEST_F(BridgeTest, MalformedLinesOpenNothingAndChangeNothing) {
    // Lines that do not give all six items, or whose values the settings text cannot hold.
    const char* const lines[] = {
        "COM1:115200,8,N",                          // no stop bits
        "COM1234:9600,8,N,1",                       // four-digit port number
        "COM1:115200,8, N,1",                       // blank taken as parity, then no comma
        "COM1;115200,8,N,1",                        // no colon
        "hello",                                    //
        "COM1:99999999999,8,N,1",                   // baud rate beyond an integer
        "COM1:2000000000,2000000000,N,2000000000",  // settings text longer than 49 characters
    };
    RunBridge([&](CZavhostDlg& dlg) {
        // With the port closed, a bad line leaves it closed ...
        TestClient first;
        ASSERT_TRUE(ConnectClient(dlg, first, port, 1));
        EXPECT_FALSE(Configure(dlg, first, lines[0]));
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortClosed);
        EXPECT_FALSE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_TRUE(device.PortReleased());

        // ... and with it open, open, lamp and button as they were.
        TestClient good;
        ConnectAndConfigure(dlg, good, 2, "COM1:9600,8,N,1");
        int connections = 2;
        std::vector<std::unique_ptr<TestClient>> clients;
        for (const char* line : lines) {
            SCOPED_TRACE(line);
            clients.push_back(std::make_unique<TestClient>());
            ASSERT_TRUE(ConnectClient(dlg, *clients.back(), port, ++connections));
            const size_t boxesBefore = Boxes().size();
            EXPECT_TRUE(Configure(dlg, *clients.back(), line));  // true: the port is still open
            EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), line);
            EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
            EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
            ASSERT_EQ(Boxes().size(), boxesBefore + 1);
            EXPECT_EQ(Boxes().back().text, "串口配置格式错误");
            EXPECT_EQ(Boxes().back().type, static_cast<UINT>(MB_OK));
        }
        // The port kept its settings and still carries data.
        EXPECT_EQ(OutputSpeed(device), B9600);
        EXPECT_EQ(ClientToDevice(good, device, "ok?"), "ok?");
    });
}

TEST_F(BridgeTest, TwoClientsBytesGoToTheNewestAndBothReachThePort) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient older, newer;
        ConnectAndConfigure(dlg, older, 1);
        ASSERT_TRUE(ConnectClient(dlg, newer, port, 2));
        // The newer client's arrival does not make the older one's next
        // message a configuration line: it is data, written to the port.
        EXPECT_EQ(ClientToDevice(older, device, "COM2:9600,7,E,2"), "COM2:9600,7,E,2");
        EXPECT_EQ(OutputSpeed(device), B115200);

        ASSERT_TRUE(Configure(dlg, newer, "COM1:115200,8,N,1"));
        EXPECT_EQ(ClientToDevice(newer, device, "from newer"), "from newer");
        EXPECT_EQ(ClientToDevice(older, device, "from older"), "from older");

        EXPECT_EQ(DeviceToClient(device, newer, "to the newest"), "to the newest");
        PumpFor(100);
        EXPECT_EQ(older.Received(), "");
    });
    EXPECT_TRUE(Boxes().empty());
}

struct LeavingCase {
    const char* name;
    bool reset;  // the newest client resets its connection rather than closing it
};

class NewestLeavesTest : public BridgeTest, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(NewestLeavesTest, BytesGoToTheOlderOneWithoutABox) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient older, newer;
        ConnectAndConfigure(dlg, older, 1);
        ConnectAndConfigure(dlg, newer, 2);
        GetParam().reset ? newer.Reset() : newer.Close();
        ASSERT_TRUE(Pump([&] { return dlg.m_connections.GetCount() == 1; }));
        EXPECT_EQ(DeviceToClient(device, older, "for the one left"), "for the one left");
        EXPECT_TRUE(dlg.PortOpen());

        // The last one leaving too: bytes from the device go nowhere, harmlessly.
        older.Close();
        ASSERT_TRUE(Pump([&] { return dlg.m_connections.IsEmpty(); }));
        ASSERT_TRUE(device.Write("nobody listens"));
        ASSERT_TRUE(Pump([&] { return dlg.m_ctlSerialToNet.GetIcon() == dlg.m_hIconSerialToNetActive; }));
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

INSTANTIATE_TEST_SUITE_P(Ways, NewestLeavesTest,
                         ::testing::Values(LeavingCase{"Close", false}, LeavingCase{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, ClosePortAndWhatFollows) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        Click(dlg, IDC_CLOSE_PORT);
        EXPECT_FALSE(dlg.PortOpen());
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortClosed);
        EXPECT_FALSE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "COM1:115200,8,N,1");
        ASSERT_TRUE(Pump([&] { return device.PortReleased(); }));

        // A line on the existing connection is data now, and the port is closed: dropped.
        client.Send("COM1:115200,8,N,1");
        ASSERT_TRUE(
            Pump([&] { return client.Flush() && dlg.m_ctlNetToSerial.GetIcon() == dlg.m_hIconNetToSerialActive; }));
        PumpFor(100);
        EXPECT_FALSE(dlg.PortOpen());
        EXPECT_TRUE(device.PortReleased());
        EXPECT_EQ(device.ReadWaiting(), "");

        // A new connection's line opens it again.
        TestClient next;
        ConnectAndConfigure(dlg, next, 2);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
        EXPECT_EQ(ClientToDevice(next, device, "again"), "again");
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BridgeTest, DeviceGoingAwayShowsThePortClosed) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        device.CloseMaster();
        // The engine closes the port first; the window shows it at the engine's notice.
        ASSERT_TRUE(Pump([&] { return !dlg.PortOpen() && dlg.m_ctlPortState.GetIcon() == dlg.m_hIconPortClosed; }));
        // The device is waited for: "关闭串口" stays enabled to end the wait.
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        // The connection stays; its data goes nowhere now.
        EXPECT_EQ(dlg.m_connections.GetCount(), 1);
    });
    // The engine's own report of the failure, once at most; never the read-error box.
    for (const Box& box : Boxes()) EXPECT_NE(box.text, "接收数据中出错");
    EXPECT_LE(Boxes().size(), 1u);
}

TEST_F(BridgeTest, LampsLightWithTrafficAndGoBackToIdle) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);

        // Bytes from the device every 20 ms keep the serial-to-network lamp lit.
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            for (int i = 0; i < 500 && !stop; ++i) {
                device.Write(std::string("s"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        EXPECT_TRUE(Pump([&] { return dlg.m_ctlSerialToNet.GetIcon() == dlg.m_hIconSerialToNetActive; }));
        stop = true;
        feeder.join();
        EXPECT_TRUE(Pump([&] { return dlg.m_ctlSerialToNet.GetIcon() == dlg.m_hIconSerialToNetIdle; }));

        client.Send("n");
        EXPECT_TRUE(Pump([&] { return dlg.m_ctlNetToSerial.GetIcon() == dlg.m_hIconNetToSerialActive; }));
        EXPECT_TRUE(Pump([&] { return dlg.m_ctlNetToSerial.GetIcon() == dlg.m_hIconNetToSerialIdle; }));
        // The lamps show their direction only.
        EXPECT_EQ(dlg.m_ctlSerialToNet.GetIcon(), dlg.m_hIconSerialToNetIdle);
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
    });
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// A send to a client that reads nothing waits inside the engine's notification
// and lets other connections' messages in. A configuration line among them
// must not reopen the port right there: reopening waits for the engine's
// watcher, which waits for that very notification. The line is shown at once
// and opens the port once the send is done.
TEST_F(BridgeTest, ALineArrivingWhileASendToASlowClientWaitsOpensThePortAfterThatSend) {
    alarm(180);  // a deadlock would otherwise hold the suite until its time-out
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient slow, other;
        ConnectAndConfigure(dlg, slow, 1);

        std::atomic<bool> stopFlood{false};
        std::thread flood([&] {
            const std::string chunk(4096, 'f');
            while (!stopFlood) {
                if (write(device.Master(), chunk.data(), chunk.size()) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        // The test's steps run from a timer, since the window's send runs a
        // loop of its own below which the test's body waits.
        enum class Step { WaitForBlockedSend, WaitForLineShown, Drain, Done };
        Step step = Step::WaitForBlockedSend;
        bool lineShownWhileBlocked = false;
        const std::string line = "COM1:9600,8,N,1";
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* pOldest =
                dlg.m_connections.IsEmpty() ? nullptr : static_cast<CLinkSocket*>(dlg.m_connections.GetHead());
            switch (step) {
            case Step::WaitForBlockedSend:
                if (pOldest && pOldest->IsBlocking() && other.Connect(port)) {
                    other.Send(line);
                    step = Step::WaitForLineShown;
                }
                break;
            case Step::WaitForLineShown:
                other.Flush();
                if (ControlText(dlg, IDC_PORT_STATUS) == line) {
                    lineShownWhileBlocked = pOldest && pOldest->IsBlocking();
                    stopFlood = true;
                    step = Step::Drain;
                }
                break;
            case Step::Drain:
                slow.Received();
                other.Received();
                if (OutputSpeed(device) == B9600) step = Step::Done;
                break;
            case Step::Done:
                slow.Received();
                other.Received();
                break;
            }
        });
        driver.start(10);

        EXPECT_TRUE(Pump([&] { return step == Step::Done; }, 120000));
        stopFlood = true;
        flood.join();
        driver.stop();
        EXPECT_TRUE(lineShownWhileBlocked);
        EXPECT_TRUE(dlg.PortOpen());
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
    });
    alarm(0);
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace hosttest
