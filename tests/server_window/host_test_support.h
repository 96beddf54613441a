// What the server window's tests share: the real CZavhostDlg run modally with
// the test's body inside its loop, with message boxes recorded, plain
// non-blocking TCP clients on loopback, and pseudo-terminal devices mapped as
// COMn (tests/support/pty_device.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/event_pump.h"
#include "platform/ui/afx.h"
#include "server/zavhost_dlg.h"
#include "tests/support/pty_device.h"
#include "tests/support/loopback.h"
#include "tests/support/recording_sink.h"

namespace hosttest {

void EnsureApplication();

// Runs events until `done` holds; false after `timeoutMs`.
bool Pump(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs events for about `ms` (to see that something does NOT happen).
void PumpFor(int ms);

// Open descriptors of this process (/proc/self/fd).
int OpenDescriptorCount();
using testsupport::FreePort;

// A plain POSIX TCP client (IPv4 loopback), non-blocking so that the test's
// thread, which is also the window's thread, never waits on it.
class TestClient {
public:
    TestClient() = default;
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects to 127.0.0.1:port; false when refused.
    bool Connect(UINT port);
    // Queues bytes and sends what fits now; Flush sends more.
    void Send(const std::string& bytes);
    // Sends what fits; true when nothing is left to send.
    bool Flush();
    // Bytes queued by Send and not yet taken by the connection.
    size_t Pending() const { return m_out.size(); }
    // Reads what has arrived; returns everything received so far.
    const std::string& Received();
    // The server closed the connection (read gave 0 or an error).
    bool PeerClosed();
    // Orderly close, or a reset (SO_LINGER 0).
    void Close();
    void Reset();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_out;
    std::string m_in;
    bool m_peerClosed = false;
};

using Box = platform::MessageBoxRequest;

class HostWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override;
    void TearDown() override;

    // Builds the real main window and runs it modally; `body` runs inside the
    // modal loop once the window is shown, then the window is closed with OK.
    // `prepare`, when given, runs on the window after it is made and before it runs.
    void RunDialog(const std::function<void(CZavhostDlg&)>& body,
                   const std::function<void(CZavhostDlg&)>& prepare = {});

    std::vector<Box> Boxes();
    // Waits until `count` boxes have been shown.
    bool WaitForBoxes(size_t count, int timeoutMs = 20000);

    // Presses a button of the window (as a click does).
    static void Click(CZavhostDlg& dlg, int id);
    static bool Enabled(CZavhostDlg& dlg, int id);
    static std::string ControlText(CZavhostDlg& dlg, int id);
    // Types `port` into the port box, presses "启动网络服务"; true when the service runs.
    static bool StartService(CZavhostDlg& dlg, UINT port);
    // Connects `client` and waits until the window lists `connections` connections.
    static bool ConnectClient(CZavhostDlg& dlg, TestClient& client, UINT port, int connections);
    // Sends `line` as the newest client's first message; true when it opened the port.
    static bool Configure(CZavhostDlg& dlg, TestClient& client, const std::string& line);
    // Sends `bytes` from the client and waits until `device` has read them all.
    static std::string ClientToDevice(TestClient& client, testsupport::PtyDevice& device, const std::string& bytes);
    // Writes `bytes` on the device side (on a thread of its own) and waits
    // until `client` has received that many more bytes; returns what came.
    static std::string DeviceToClient(testsupport::PtyDevice& device, TestClient& client, const std::string& bytes);

    testsupport::DevicesFolder devices;

private:
    std::optional<testsupport::RecordingSink> m_sink;
};

}  // namespace hosttest
