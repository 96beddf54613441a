// The network service: start, stop, restart, refused ports, what stopping
// leaves alone, and descriptors over many connections.
#include <sys/socket.h>

#include <optional>

#include "server/link_socket.h"
#include "server/resources/resource.h"
#include "tests/server_window/host_test_support.h"

namespace hosttest {
namespace {

using ServiceTest = HostWindowTest;

TEST_F(ServiceTest, StartsIdleWithOnlyStartAndExitEnabled) {
    RunDialog([&](CZavhostDlg& dlg) {
        EXPECT_EQ(ControlText(dlg, IDC_LISTEN_PORT), "5050");
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "");
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortClosed);
        EXPECT_EQ(dlg.m_ctlSerialToNet.GetIcon(), dlg.m_hIconSerialToNetIdle);
        EXPECT_EQ(dlg.m_ctlNetToSerial.GetIcon(), dlg.m_hIconNetToSerialIdle);
        // Two null handles would also compare equal, so the closed-port icon has to exist for the
        // comparison above to mean anything; the open icon must differ from it for other tests to
        // tell the two states apart.
        EXPECT_NE(dlg.m_hIconPortClosed, nullptr);
        EXPECT_NE(dlg.m_hIconPortOpen, dlg.m_hIconPortClosed);
        EXPECT_TRUE(Enabled(dlg, IDC_START_SERVICE));
        EXPECT_FALSE(Enabled(dlg, IDC_STOP_SERVICE));
        EXPECT_FALSE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_TRUE(Enabled(dlg, IDOK));
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ServiceTest, StartStopAndRestartOnTheSamePort) {
    const UINT port = FreePort();
    RunDialog([&](CZavhostDlg& dlg) {
        ASSERT_TRUE(StartService(dlg, port));
        EXPECT_EQ(dlg.m_nListenPort, port);
        EXPECT_FALSE(Enabled(dlg, IDC_START_SERVICE));
        EXPECT_TRUE(Enabled(dlg, IDC_STOP_SERVICE));
        TestClient first;
        ASSERT_TRUE(ConnectClient(dlg, first, port, 1));

        Click(dlg, IDC_STOP_SERVICE);
        EXPECT_FALSE(dlg.m_bListening);
        EXPECT_EQ(dlg.m_pListenSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_START_SERVICE));
        EXPECT_FALSE(Enabled(dlg, IDC_STOP_SERVICE));
        TestClient refused;
        EXPECT_FALSE(refused.Connect(port));

        // A new listening socket on the same port, right after the stop.
        Click(dlg, IDC_START_SERVICE);
        ASSERT_TRUE(dlg.m_bListening);
        TestClient second;
        // The first client is still in scope and the stop left its connection open, so this one
        // brings the count to 2, where the first connect passed 1.
        EXPECT_TRUE(ConnectClient(dlg, second, port, 2));
    });
    EXPECT_TRUE(Boxes().empty());
}

struct RefusedPortCase {
    const char* name;
    bool occupied;  // another socket listens on a free port
    // Used only when occupied is false; otherwise the test overwrites it with a free port, which
    // is why the InUse case passes 0.
    UINT port;      // or this number is typed
};

class RefusedPortTest : public HostWindowTest, public ::testing::WithParamInterface<RefusedPortCase> {};

TEST_P(RefusedPortTest, ShowsCreateFailureAndStaysStopped) {
    const RefusedPortCase& c = GetParam();
    UINT port = c.port;
    std::optional<testsupport::Listener> holder;
    if (c.occupied) {
        port = FreePort();
        // The holder has to be listening before the dialog tries the port, and it is reset only
        // after the dialog has ended, so the port is taken for the whole attempt.
        holder.emplace("0.0.0.0", port);
        ASSERT_TRUE(holder->Listening());
    }
    RunDialog([&](CZavhostDlg& dlg) {
        EXPECT_FALSE(StartService(dlg, port));
        EXPECT_EQ(dlg.m_pListenSocket, nullptr);
        EXPECT_TRUE(Enabled(dlg, IDC_START_SERVICE));
        EXPECT_FALSE(Enabled(dlg, IDC_STOP_SERVICE));
    });
    holder.reset();
    const auto boxes = Boxes();
    // Exactly one box: a second message for the same refusal fails here, and stopping on a wrong
    // count keeps boxes[0] valid.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "创建监听Socket失败");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
}

// FarAbove is 70586. Cut to 16 bits it would become 5050, an ordinary port that could be opened,
// so wrapping would turn the refusal into a start.
INSTANTIATE_TEST_SUITE_P(Ports, RefusedPortTest,
                         ::testing::Values(RefusedPortCase{"InUse", true, 0},
                                           // 65536 must not wrap to 0 (any free port).
                                           RefusedPortCase{"Above65535", false, 65536},
                                           RefusedPortCase{"FarAbove", false, 65536 + 5050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, StoppingLeavesConnectionsAndThePortWorking) {
    testsupport::PtyDevice device;
    // The 1 is the number in COM1, so the configuration line sent below opens this pseudo-terminal
    // instead of a real serial port.
    devices.Map(1, device.SlavePath());
    const UINT port = FreePort();
    RunDialog([&](CZavhostDlg& dlg) {
        ASSERT_TRUE(StartService(dlg, port));
        TestClient client;
        ASSERT_TRUE(ConnectClient(dlg, client, port, 1));
        ASSERT_TRUE(Configure(dlg, client, "COM1:9600,8,N,1"));
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "COM1:9600,8,N,1");

        Click(dlg, IDC_STOP_SERVICE);
        // The stop clears the status text although COM1 is still open; the open icon and the
        // enabled close button are what still show the port's state.
        EXPECT_EQ(ControlText(dlg, IDC_PORT_STATUS), "");
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        TestClient late;
        EXPECT_FALSE(late.Connect(port));

        EXPECT_EQ(ClientToDevice(client, device, "still here"), "still here");
        EXPECT_EQ(DeviceToClient(device, client, "and back"), "and back");
        EXPECT_EQ(dlg.m_connections.GetCount(), 1);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ServiceTest, ManyConnectionsComeAndGoWithoutDescriptorGrowth) {
    const UINT port = FreePort();
    RunDialog([&](CZavhostDlg& dlg) {
        ASSERT_TRUE(StartService(dlg, port));
        // One round first, so that whatever the loop makes once is already there.
        {
            TestClient warmup;
            ASSERT_TRUE(ConnectClient(dlg, warmup, port, 1));
            warmup.Close();
            ASSERT_TRUE(Pump([&] { return dlg.m_connections.IsEmpty(); }));
        }
        // Both counts are taken with no connection open: here after the warm-up has drained, and
        // at the end after the last round's wait for an empty list. That allows an exact
        // comparison, in which a single descriptor left behind per connection would show as 1000
        // extra.
        const int before = OpenDescriptorCount();
        constexpr int kRounds = 125, kPerRound = 8;  // 1000 connections, fewer at once than the backlog
        for (int round = 0; round < kRounds; ++round) {
            TestClient clients[kPerRound];
            for (auto& client : clients) ASSERT_TRUE(client.Connect(port)) << "round " << round;
            ASSERT_TRUE(Pump([&] { return dlg.m_connections.GetCount() == kPerRound; })) << "round " << round;
            // Half of them leave in order, half by reset.
            for (int i = 0; i < kPerRound; ++i) i % 2 ? clients[i].Reset() : clients[i].Close();
            // Even indexes closed and odd ones reset, four of each; both endings must take the
            // connection off the list, or this wait fails and the descriptor count is never
            // compared.
            ASSERT_TRUE(Pump([&] { return dlg.m_connections.IsEmpty(); })) << "round " << round;
        }
        EXPECT_EQ(OpenDescriptorCount(), before);
    });
    // The streamed text is evaluated only when the check fails, so Boxes()[0] is read only when
    // there is a box.
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
}

TEST_F(ServiceTest, ConnectionsAreKeptAliveSoThatVanishedPeersAreFound) {
    const UINT port = FreePort();
    RunDialog([&](CZavhostDlg& dlg) {
        ASSERT_TRUE(StartService(dlg, port));
        TestClient client;
        ASSERT_TRUE(ConnectClient(dlg, client, port, 1));
        auto* connection = static_cast<CLinkSocket*>(dlg.m_connections.GetTail());
        // Starts at zero so that the final check can pass only on a value the kernel wrote.
        int keepAlive = 0;
        socklen_t length = sizeof keepAlive;
        ASSERT_EQ(::getsockopt(static_cast<int>(connection->m_hSocket), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length),
                  0);
        EXPECT_NE(keepAlive, 0);
    });
}

TEST_F(ServiceTest, EndingTheWindowClosesEverything) {
    testsupport::PtyDevice device;
    devices.Map(1, device.SlavePath());
    const UINT port = FreePort();
    // Declared outside the lambda so that they outlive the window; inside it they would be
    // destroyed before the window ends, leaving no client to see its peer close.
    TestClient first, second;
    RunDialog([&](CZavhostDlg& dlg) {
        ASSERT_TRUE(StartService(dlg, port));
        ASSERT_TRUE(ConnectClient(dlg, first, port, 1));
        ASSERT_TRUE(Configure(dlg, first, "COM1:115200,8,N,1"));
        ASSERT_TRUE(ConnectClient(dlg, second, port, 2));
    });
    // The window is gone: both connections and the listening socket are closed,
    // and the engine has let the device go.
    EXPECT_TRUE(first.PeerClosed());
    EXPECT_TRUE(second.PeerClosed());
    TestClient late;
    EXPECT_FALSE(late.Connect(port));
    EXPECT_TRUE(device.PortReleased());
}

}  // namespace
}  // namespace hosttest
