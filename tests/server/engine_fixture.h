// What the engine's tests share: a private devices folder, an owner window that
// records the engine's notifications, and message boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/event_pump.h"
#include "platform/core/wnd.h"
#include "server/comm_port.h"
#include "server/port_messages.h"
#include "tests/support/pty_device.h"
#include "tests/support/recording_sink.h"

namespace enginetest {

// The engine's owner: records every notification, on its own (the test's) thread.
class RecordingOwner : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        lParams.push_back(lParam);
        messages.push_back(message);
        switch (message) {
        case WM_PORT_RXCHAR: {
            const auto* data = reinterpret_cast<const PortRxData*>(wParam);
            received.append(reinterpret_cast<const char*>(data->bytes), data->count);
            ++rxMessages;
            if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
            break;
        }
        case WM_PORT_CLOSED: ++closed; break;
        case WM_PORT_TXROOM: ++txRoom; break;
        default: ++others; break;
        }
        return 0;
    }
    // True when every notification so far carried `portNumber`.
    bool AllFrom(LPARAM portNumber) const {
        for (LPARAM l : lParams)
            if (l != portNumber) return false;
        return true;
    }

    std::string received;
    std::vector<LPARAM> lParams;
    std::vector<UINT> messages;  // every notification, in order
    int rxMessages = 0, closed = 0, txRoom = 0;
    int others = 0;  // notifications a window would not take: there must be none
    int slowMs = 0;  // time each WM_PORT_RXCHAR takes
};

using Box = platform::MessageBoxRequest;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.CreateMessageWindow());
        m_sink.emplace();
    }
    void TearDown() override { m_sink.reset(); }

    std::vector<Box> Boxes() { return m_sink ? m_sink->Boxes() : std::vector<Box>{}; }

    // Runs the owner thread's events until `done` holds; false after `timeoutMs`.
    template <class Done>
    bool PumpUntil(Done done, int timeoutMs = 20000) {
        return platform::ProcessEventsUntil([&] { return static_cast<bool>(done()); }, timeoutMs);
    }
    // Runs the owner thread's events for `ms` (to see that nothing more happens).
    void PumpFor(int ms) {
        platform::ProcessEventsUntil([] { return false; }, ms);
    }

    // Opens COM<n> on `device` with "baud=115200 parity=N data=8 stop=1" and the server's mask.
    BOOL OpenDefault(CCommPort& port, int portNumber) {
        return port.Open(&owner, portNumber, 115200, 'N', 8, 1, EV_RXCHAR | EV_RXFLAG, 512);
    }

    // The watcher purges the port as it starts. A byte written through it shows
    // that it has, so that bytes the device sends from then on are all received.
    void WaitUntilWatching(CCommPort& port, testsupport::PtyDevice& device) {
        port.QueueWrite("S");
        ASSERT_EQ(device.Read(1), "S");
        owner.lParams.clear();
    }

    testsupport::DevicesFolder devices;
    RecordingOwner owner;

private:
    std::optional<testsupport::RecordingSink> m_sink;
};

// Bytes of every value, 0x00 and 0x80..0xFF included, in a long cycle.
inline std::string Pattern(size_t size, unsigned seed = 0) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256 + seed) & 0xFF);
    return bytes;
}

}  // namespace enginetest
