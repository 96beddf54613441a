/*
 * Each function makes one ioctl or tcflow call on the caller's descriptor and turns the outcome
 * into an error code, keeping no state between calls. SetOutputLine and SetBreak go through
 * LineCallResult, which forgives ENOTTY and EINVAL; SetOutputFlow reports every failure.
 * ReadModemStatus substitutes fixed lines for those two errors, then translates them through
 * kInputLines.
 */
#include "platform/kernel/modem_lines.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/kernel/comm.h"
#include "platform/kernel/errno_map.h"

namespace platform::kernel {
namespace {

bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

// The outcome of a modem-line call that returned `result`.
DWORD LineCallResult(int result) {
    if (result == 0 || NoModemLines(errno)) {
        return ERROR_SUCCESS;
    }
    return ErrorFromErrno(errno);
}

struct StatusBit {
    int line;
    DWORD status;
};

constexpr StatusBit kInputLines[] = {
    {TIOCM_CTS, MS_CTS_ON},
    {TIOCM_DSR, MS_DSR_ON},
    {TIOCM_RNG, MS_RING_ON},
    {TIOCM_CD, MS_RLSD_ON},
};

}  // namespace

DWORD SetOutputLine(int fd, OutputLine line, bool raise) {
    // TIOCMBIS and TIOCMBIC change just the bits in this mask, so the other output line keeps its
    // level.
    const int bits = line == OutputLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    return LineCallResult(ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &bits));
}

DWORD SetBreak(int fd, bool on) { return LineCallResult(ioctl(fd, on ? TIOCSBRK : TIOCCBRK)); }

DWORD SetOutputFlow(int fd, bool resume) {
    return tcflow(fd, resume ? TCOON : TCOOFF) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
}

DWORD ReadModemStatus(int fd, DWORD* status) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) {
        if (!NoModemLines(errno)) {
            return ErrorFromErrno(errno);
        }
        lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
    }
    // `*status` is written on success alone; after an error the caller's value is untouched.
    DWORD bits = 0;
    for (const StatusBit& input : kInputLines) {
        if ((lines & input.line) != 0) {
            bits |= input.status;
        }
    }
    *status = bits;
    return ERROR_SUCCESS;
}

}  // namespace platform::kernel
