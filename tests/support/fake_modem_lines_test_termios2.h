// Settings through the kernel's termios2 interface for the fake modem lines
// library's test; kept apart because its kernel header cannot share a file
// with <termios.h>.
#pragma once

namespace fakemodem_test {

// TCSETS2 on `fd` with its current settings, the control flags' character
// format bits replaced by `formatFlags` and any rate `rate`; the ioctl's result.
int SetWithTermios2(int fd, unsigned formatFlags, unsigned rate);

// The output speed `fd` reports through TCGETS2.
unsigned Termios2OutputSpeed(int fd);

}  // namespace fakemodem_test
