// A serial port under test: a pseudo-terminal mapped as COM3 through a
// temporary port folder, opened the way the engine opens ports.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/last_error.h"
#include "platform/kernel/comm.h"
#include "tests/support/pty_device.h"
#include "tests/support/wait_until.h"

namespace kernel_test {

inline HANDLE OpenComPort(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// An OVERLAPPED record with its own manual-reset event.
struct Overlapped {
    Overlapped() { record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(record.hEvent); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    bool Signalled() const { return WaitForSingleObject(record.hEvent, 0) == WAIT_OBJECT_0; }
    bool WaitSignalled(DWORD ms = 10000) const { return WaitForSingleObject(record.hEvent, ms) == WAIT_OBJECT_0; }
    OVERLAPPED record{};
};

class PortTest : public testing::Test {
protected:
    // The line's own slave descriptor (line.Slave()), open before the port,
    // reads settings back while the port holds the device.
    void SetUp() override { folder.Map(3, line.SlavePath()); }

    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE && port != nullptr) {
            CloseHandle(port);
        }
    }

    // Opens COM3 and makes it a raw 8N1 line at 115200 baud with the given event mask.
    void OpenRawPort(DWORD mask = EV_RXCHAR) {
        port = OpenComPort("COM3");
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        ASSERT_TRUE(BuildCommDCB("baud=115200 parity=N data=8 stop=1", &dcb));
        dcb.EvtChar = 'q';
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
        COMMTIMEOUTS timeouts{};  // reads wait for their whole count
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
        ASSERT_TRUE(SetCommMask(port, mask));
        ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    }

    DWORD InQueue() {
        COMSTAT status{};
        DWORD errors = 0;
        return ClearCommError(port, &errors, &status) ? status.cbInQue : 0xFFFFFFFFu;
    }

    testsupport::DevicesFolder folder;
    testsupport::PtyDevice line;
    HANDLE port = INVALID_HANDLE_VALUE;
};

}  // namespace kernel_test
