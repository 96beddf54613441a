// A terminal device's modem lines, break condition and output flow (ioctl
// TIOCM*, TIOCSBRK / TIOCCBRK, tcflow).
//
// A device without modem lines (a pseudo-terminal answers ENOTTY, some
// adapters EINVAL) is not an error here: setting a line succeeds without
// effect, and the input lines read as a null-modem cable that loops them back
// would show them: CTS, DSR and RLSD on, RI off.
#pragma once

#include "platform/core/win_types.h"

namespace platform::kernel {

enum class OutputLine { Dtr, Rts };

// Raises or drops `line`. ERROR_SUCCESS, or the device's error.
DWORD SetOutputLine(int fd, OutputLine line, bool raise);

// Starts or ends a break condition on the line.
DWORD SetBreak(int fd, bool on);

// Suspends (as if XOFF came) or resumes the device's output.
DWORD SetOutputFlow(int fd, bool resume);

// The input lines as MS_CTS_ON, MS_DSR_ON, MS_RING_ON and MS_RLSD_ON bits.
DWORD ReadModemStatus(int fd, DWORD* status);

}  // namespace platform::kernel
