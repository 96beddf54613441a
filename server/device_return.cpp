#include "server/device_return.h"

#include <cstdio>

#include "platform/kernel/comm.h"
#include "platform/kernel/dos_devices.h"
#include "server/comm_port.h"
#include "server/engine_limits.h"

void CDeviceReturnWatch::Remember(const linkproto::LinkConfig& config) {
    m_config = config;
    m_bRemembered = TRUE;
    m_bWaiting = FALSE;
}

BOOL CDeviceReturnWatch::Begin() {
    m_bWaiting = m_bRemembered;
    return m_bWaiting;
}

void CDeviceReturnWatch::Cancel() {
    m_bRemembered = FALSE;
    m_bWaiting = FALSE;
}

BOOL CDeviceReturnWatch::DeviceReady() const {
    char portName[commport::kPortNameSize];
    std::snprintf(portName, sizeof portName, commport::kPortNameFormat, m_config.portNumber);
    // Away: a look at the file system only, nothing is opened.
    char device[512];
    if (!QueryDosDeviceA(portName, device, sizeof device)) return FALSE;

    // There: does it open, and take the settings? Asked here, not through the
    // engine, which would report every refusal.
    const HANDLE port = CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return FALSE;
    DCB state{};
    const LinkSettings settings{m_config.baudRate, m_config.parity, m_config.dataBits, m_config.stopBits};
    const BOOL ready = GetCommState(port, &state) && BuildLinkState(settings, &state) && SetCommState(port, &state);
    CloseHandle(port);
    return ready;
}
