// Faults at the edges of a link through the real window: a line that comes in
// while the engine's report of a refused setting is up, a notice of a loss
// that a reopen has overtaken, and a newest client whose connection fails
// while the device's bytes go to it.
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "server/port_messages.h"
#include "server/resources/resource.h"
#include "tests/server_window/bridge_fixture.h"

namespace hosttest {
namespace {

TEST_F(BridgeTest, ALineArrivingWhileAReportIsUpWaitsForTheOpenBeforeIt) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient first, second;
        ASSERT_TRUE(ConnectClient(dlg, first, port, 1));
        ASSERT_TRUE(ConnectClient(dlg, second, port, 2));
        // The report of the refused setting runs the window's loop, as a real
        // box does; the second client's line comes in meanwhile.
        std::vector<std::string> reports;
        const auto previous = platform::SetMessageBoxSink([&](const platform::MessageBoxRequest& box) {
            reports.push_back(box.text);
            if (reports.size() == 1) {
                second.Send("COM1:9600,8,N,1\r\nafter");
                Pump([&] { return second.Flush() && ControlText(dlg, IDC_PORT_STATUS) == "COM1:9600,8,N,1"; });
                PumpFor(300);
            }
            return IDOK;
        });
        first.Send("COM1:115200,9,N,1");  // nine data bits: the port refuses them
        EXPECT_TRUE(Pump([&] { return OutputSpeed(device) == B9600 && dlg.PortOpen(); }));
        platform::SetMessageBoxSink(previous);

        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("BuildCommDCB()"), std::string::npos) << reports[0];
        // The second line opened the port after the first open had ended, with
        // its own settings, and its first data came through.
        EXPECT_EQ(device.Read(5), "after");
        EXPECT_EQ(dlg.m_port.CurrentLineSettings().baudRate, 9600u);
        EXPECT_EQ(ClientToDevice(second, device, "more"), "more");
        EXPECT_EQ(DeviceToClient(device, second, "back"), "back");
    });
}

TEST_F(BridgeTest, ANoticeOfALossThatAReopenOvertookIsIgnored) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient client;
        ConnectAndConfigure(dlg, client, 1);
        const WPARAM current = dlg.m_port.Opening();
        // A loss of the opening before this one arrives late.
        dlg.SendMessage(WM_PORT_CLOSED, current - 1, 1);
        EXPECT_TRUE(dlg.PortOpen());
        EXPECT_EQ(dlg.m_ctlPortState.GetIcon(), dlg.m_hIconPortOpen);
        EXPECT_EQ(ClientToDevice(client, device, "still"), "still");
    });
}

TEST_F(BridgeTest, ANewestClientThatFailsHandsTheDeviceBytesToTheOneBefore) {
    RunBridge([&](CZavhostDlg& dlg) {
        TestClient older, newest;
        ConnectAndConfigure(dlg, older, 1);
        ConnectAndConfigure(dlg, newest, 2);
        // The device streams; the newest client vanishes with a reset midway.
        const std::string stream = Pattern(2 << 20, 5);
        std::atomic<bool> written{false};
        std::thread writer([&] {
            device.Write(stream, 60000);
            written = true;
        });
        ASSERT_TRUE(Pump([&] { return newest.Received().size() > 100000; }, 60000));
        newest.Reset();
        // The older client gets the rest of the stream, from where the newest
        // stopped, without a gap: no batch went nowhere.
        const std::string end = stream.substr(stream.size() - 64);
        EXPECT_TRUE(Pump(
            [&] {
                const std::string& got = older.Received();
                return written && got.size() >= end.size() &&
                       got.compare(got.size() - end.size(), end.size(), end) == 0;
            },
            60000));
        writer.join();
        const std::string& got = older.Received();
        ASSERT_FALSE(got.empty());
        const std::size_t from = stream.size() - got.size();
        EXPECT_EQ(got, stream.substr(from)) << "the older client's bytes are not the stream's end in order";
        EXPECT_EQ(dlg.m_connections.GetCount(), 1);
    });
}

}  // namespace
}  // namespace hosttest
