// A serial device that goes away while open and comes back under the same
// COMn entry (here: the pseudo-terminal's far side closed, then a new
// pseudo-terminal linked as com1), and what ends the wait for it. The real
// window, real TCP clients on loopback.
#include <sys/file.h>

#include "server/resources/resource.h"
#include "tests/server_window/bridge_fixture.h"

namespace hosttest {
namespace {

using DeviceReturnTest = BridgeTest;

// How long a test gives a returned device to be opened again (far beyond the
// watch's pace), and how long it watches for something that must not happen.
constexpr int kReturnDeadlineMs = 20000;
constexpr int kWatchMs = 2500;

// The device goes away; waits until the window has seen it (one report).
void LoseDevice(CZavhostDlg& dlg, testsupport::PtyDevice& device) {
    device.CloseMaster();
    // The engine closes the port first; the window has noticed once it shows it.
    ASSERT_TRUE(Pump([&] { return !dlg.PortOpen() && dlg.m_ctlPortState.GetIcon() == dlg.m_hIconPortClosed; }))
        << "the loss was not noticed";
}

TEST_F(DeviceReturnTest, ADeviceThatComesBackIsReopenedAsItWasForTheSameClient) {
    testsupport::PtyDevice returned;
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1, "COM1:9600,8,N,1");
        ASSERT_EQ(ClientToDevice(client, device, Pattern(1000)), Pattern(1000));
        ASSERT_EQ(DeviceToClient(device, client, Pattern(1001, 3)), Pattern(1001, 3));

        LoseDevice(dlg, device);
        ASSERT_TRUE(WaitForBoxes(1));
        // Waiting: the lamp is out, "关闭串口" still ends the wait.
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortClosed);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        // Stopping the service leaves the port, the connection and the watch alone.
        Click(dlg, IDC_STOP_SERVICE);
        ASSERT_FALSE(dlg.m_bListening);
        // Text while the device is away is dropped, not kept for it.
        client.Send("lost while away");
        PumpFor(200);

        devices.Map(1, returned.SlavePath());
        ASSERT_TRUE(Pump([&] { return dlg.PortOpen() == TRUE; }, kReturnDeadlineMs)) << "not reopened";
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(OutputSpeed(returned), B9600) << "not the settings it was opened with";

        // The same connection, both ways, every byte.
        ASSERT_EQ(ClientToDevice(client, returned, "\x7f"), "\x7f");
        size_t offset = 0;
        for (size_t size : {999, 1000, 1001, 5119, 5120}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(ClientToDevice(client, returned, Pattern(size, offset)), Pattern(size, offset));
            EXPECT_EQ(DeviceToClient(returned, client, Pattern(size, offset + 1)), Pattern(size, offset + 1));
            offset += size;
        }
        EXPECT_EQ(dlg.m_connections.GetCount(), 1);

        // Gone again: watched for again.
        LoseDevice(dlg, returned);
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        ASSERT_TRUE(WaitForBoxes(2));
    });
    // One report for each loss, none for the return.
    ASSERT_EQ(Boxes().size(), 2u);
    for (const Box& box : Boxes()) EXPECT_EQ(box.caption, "Application Error");
}

enum class EndOfWait { ClosePort, NewConfigurationLine };

class EndOfWaitTest : public BridgeTest, public ::testing::WithParamInterface<EndOfWait> {};

TEST_P(EndOfWaitTest, TheWaitEndsAndTheDeviceIsNotTakenWhenItReturns) {
    testsupport::PtyDevice other;  // COM2
    testsupport::PtyDevice returned;
    devices.Map(2, other.SlavePath());
    const BOOL openAfter = GetParam() == EndOfWait::NewConfigurationLine;
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        LoseDevice(dlg, device);
        ASSERT_TRUE(WaitForBoxes(1));

        TestClient second;
        if (GetParam() == EndOfWait::ClosePort) {
            Click(dlg, IDC_CLOSE_PORT);
        } else {
            ASSERT_TRUE(ConnectClient(dlg, second, port, 2));
            ASSERT_TRUE(Configure(dlg, second, "COM2:115200,8,N,1"));
            EXPECT_FALSE(other.PortReleased());
        }
        EXPECT_EQ(dlg.PortOpen(), openAfter);
        EXPECT_EQ(Enabled(dlg, IDC_CLOSE_PORT), openAfter == TRUE);

        devices.Map(1, returned.SlavePath());
        PumpFor(kWatchMs);
        EXPECT_TRUE(returned.PortReleased()) << "the returned device was opened";
        EXPECT_EQ(dlg.PortOpen(), openAfter);
        if (openAfter) {
            EXPECT_FALSE(other.PortReleased()) << "COM2 was let go";
        }
    });
    EXPECT_EQ(Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndOfWaitTest, ::testing::Values(EndOfWait::ClosePort, EndOfWait::NewConfigurationLine),
                         [](const ::testing::TestParamInfo<EndOfWait>& info) {
                             return info.param == EndOfWait::ClosePort ? "ClosePort" : "NewConfigurationLine";
                         });

TEST_F(DeviceReturnTest, ADeviceBackButHeldElsewhereIsRetriedQuietly) {
    testsupport::PtyDevice returned;
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        LoseDevice(dlg, device);
        ASSERT_TRUE(WaitForBoxes(1));

        // Back, but another program holds it: several looks, no word.
        ASSERT_EQ(flock(returned.Slave(), LOCK_EX | LOCK_NB), 0);
        devices.Map(1, returned.SlavePath());
        PumpFor(kWatchMs);
        EXPECT_FALSE(dlg.PortOpen());
        EXPECT_TRUE(Enabled(dlg, IDC_CLOSE_PORT));
        EXPECT_EQ(Boxes().size(), 1u);

        // Let go: opened at a later look.
        flock(returned.Slave(), LOCK_UN);
        ASSERT_TRUE(Pump([&] { return dlg.PortOpen() == TRUE; }, kReturnDeadlineMs));
        EXPECT_EQ(ClientToDevice(client, returned, "again"), "again");
    });
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace hosttest
