// Baud rates of any value, through the kernel's termios2 interface. Kept apart
// because its kernel header cannot share a file with <termios.h>.
#pragma once

#include "platform/core/win_types.h"

namespace platform::kernel {

// Sets input and output speed of the terminal `fd` to `baud` bits per second,
// with the control flags (termios c_cflag: character format, flow control)
// `controlFlags`, whose speed bits are ignored; errno on failure. The flags go
// with the rate so that the device is asked for the whole format in this one
// call, not for the format it held before.
bool SetAnyBaudRate(int fd, DWORD baud, unsigned controlFlags);

// The terminal's output speed in bits per second; errno on failure.
bool ReadBaudRate(int fd, DWORD* baud);

}  // namespace platform::kernel
