// CDeviceReturnWatch: the main window's watch for a serial device that went
// away while open (an adapter pulled, a board that resets) to come back.
//
// States:
//   idle      no port remembered, or the remembered port is open or closed
//             on purpose; nothing is watched.
//   waiting   the open device went away (Begin); the window looks once per
//             kDeviceReturnCheckMs whether it is back (DeviceReady) and then
//             reopens it with the remembered settings.
// "关闭串口", a new configuration line and the window's end cancel the watch
// (Cancel); stopping the network service does not.
//
// A device that is back but cannot be opened yet (held by another program,
// settings refused) is tried again at the next look, quietly: DeviceReady
// opens it on its own, without the engine, so that no failure is reported.
#pragma once

#include "link/link_config.h"
#include "platform/core/win_types.h"

class CDeviceReturnWatch {
public:
    // The port was opened with `config`: that is what a return reopens.
    void Remember(const linkproto::LinkConfig& config);
    // The open device went away: waiting from now on (when a port was
    // remembered); TRUE when the watch waits.
    BOOL Begin();
    // Back to idle; the remembered port is forgotten.
    void Cancel();
    // Back to idle after the device has been reopened; it stays remembered.
    void Returned() { m_bWaiting = FALSE; }

    BOOL Waiting() const { return m_bWaiting; }
    const linkproto::LinkConfig& Config() const { return m_config; }

    // TRUE when the remembered device is there and takes its settings now.
    BOOL DeviceReady() const;

private:
    linkproto::LinkConfig m_config;
    BOOL m_bRemembered = FALSE;
    BOOL m_bWaiting = FALSE;
};
