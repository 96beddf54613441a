// The server window with its network service running and COM1 on a
// pseudo-terminal: what the bridge's end-to-end tests start from.
#pragma once

#include <termios.h>

#include <functional>
#include <string>

#include "tests/server_window/host_test_support.h"

namespace hosttest {

class BridgeTest : public HostWindowTest {
protected:
    void SetUp() override {
        HostWindowTest::SetUp();
        devices.Map(1, device.SlavePath());
        port = FreePort();
    }
    // Runs the window with the service started.
    void RunBridge(const std::function<void(CZavhostDlg&)>& body) {
        RunDialog([&](CZavhostDlg& dlg) {
            ASSERT_TRUE(StartService(dlg, port));
            body(dlg);
        });
    }
    // A client that connected (as the window's connection number `connections`)
    // and opened COM1, with the engine's watcher running.
    void ConnectAndConfigure(CZavhostDlg& dlg, TestClient& client, int connections,
                             const std::string& line = "COM1:115200,8,N,1") {
        ASSERT_TRUE(ConnectClient(dlg, client, port, connections));
        ASSERT_TRUE(Configure(dlg, client, line));
        // The engine's watcher empties the port's input as it starts, so bytes
        // the device sends before that are gone. A byte from the client that
        // reaches the device shows that the watcher runs.
        ASSERT_EQ(ClientToDevice(client, device, "\x7f"), "\x7f");
    }

    testsupport::PtyDevice device;
    UINT port = 0;
};

inline speed_t OutputSpeed(const testsupport::PtyDevice& device) {
    const termios settings = device.SlaveSettings();
    return cfgetospeed(&settings);
}

// Byte `index` of a test stream: every value occurs, and the pattern does not
// repeat with any short period, so a lost, doubled or moved byte shows.
inline char PatternByte(size_t index) { return static_cast<char>((index * 7 + index / 251) & 0xFF); }

inline std::string Pattern(size_t size, size_t from = 0) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(from + i);
    return bytes;
}

}  // namespace hosttest
