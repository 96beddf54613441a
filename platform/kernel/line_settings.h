// A port's line settings (DCB) on a Linux terminal device (termios).
#pragma once

#include "platform/core/win_types.h"
#include "platform/kernel/comm.h"

namespace platform::kernel {

// The state a port reports before anything was set: RTS and DTR on,
// XON/XOFF characters 0x11/0x13, no event character.
DCB DefaultPortState();

// Puts the terminal in raw mode with the settings of `dcb` and sets RTS / DTR
// as it asks. ERROR_SUCCESS when what the device can hold was applied (read
// back), ERROR_INVALID_PARAMETER for settings out of range or a speed the
// device refused, else the device's error.
DWORD ApplyLineSettings(int fd, const DCB& dcb);

// Overwrites the fields of `dcb` that the device reports (speed, character
// format, flow control, XON/XOFF characters) with its current settings.
DWORD ReadLineSettings(int fd, DCB* dcb);

}  // namespace platform::kernel
