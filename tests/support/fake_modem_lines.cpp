// A library that tests preload (LD_PRELOAD) into a program so that a
// pseudo-terminal has modem lines, and so that the test sees what the program
// asked of its serial device. It wraps ioctl, tcsendbreak (here) and tcsetattr
// (fake_modem_lines_termios.cpp):
//  - TIOCMGET / TIOCMSET / TIOCMBIS / TIOCMBIC go to the device first; a
//    terminal that has no modem lines (ENOTTY, EINVAL) gets them from
//    fake_modem_lines_record.h: output lines kept here, input lines from a file.
//  - Break on and off, breaks sent, line settings and each DTR / RTS set are
//    logged; a break a terminal cannot make succeeds all the same.
// Only the kernel's own terminal definitions here (no <termios.h>).
#include <asm/termios.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include "fake_modem_lines_record.h"

extern "C" int ioctl(int fd, unsigned long request, ...);
extern "C" int tcsendbreak(int fd, int duration);

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);
using SendBreakFunction = int (*)(int, int);

std::atomic<IoctlFunction> g_realIoctl{nullptr};
std::atomic<SendBreakFunction> g_realSendBreak{nullptr};

template <class Function>
Function Next(std::atomic<Function>& cache, const char* name) {
    Function function = cache.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

int RealIoctl(int fd, unsigned long request, void* argument) {
    const IoctlFunction real = Next(g_realIoctl, "ioctl");
    if (real == nullptr) return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
    return real(fd, request, argument);
}

// Resolved while the program starts, before any of its threads call them.
__attribute__((constructor)) void ResolveRealFunctions() {
    Next(g_realIoctl, "ioctl");
    Next(g_realSendBreak, "tcsendbreak");
}

bool NoSuchFeature(int error) { return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP; }

// The outcome of a break call that the device may not know: hidden on a terminal.
int HideRefusal(int result, int fd, int savedErrno) {
    if (result != 0 && NoSuchFeature(errno) && isatty(fd)) {
        errno = savedErrno;
        return 0;
    }
    return result;
}

int ModemLinesCall(int fd, unsigned long request, int* bits) {
    const int savedErrno = errno;
    const int result = RealIoctl(fd, request, bits);
    const bool emulated = result != 0 && NoSuchFeature(errno) && isatty(fd);
    if (result != 0 && !emulated) return result;
    if (bits == nullptr) {
        errno = EFAULT;
        return -1;
    }
    errno = savedErrno;
    switch (request) {
    case TIOCMGET:
        if (emulated) *bits = fakemodem::OutputLines() | fakemodem::InputLines();
        break;
    case TIOCMSET: fakemodem::SetOutputLines(*bits); break;
    case TIOCMBIS: fakemodem::RaiseOutputLines(*bits); break;
    case TIOCMBIC: fakemodem::DropOutputLines(*bits); break;
    default: break;
    }
    return 0;
}

int BreakCall(int fd, unsigned long request, void* argument) {
    const int savedErrno = errno;
    const unsigned long value = reinterpret_cast<unsigned long>(argument);
    // TCSBRK with a nonzero argument only drains the output.
    if (request == TCSBRK && value != 0) return RealIoctl(fd, request, argument);
    const int result = HideRefusal(RealIoctl(fd, request, argument), fd, savedErrno);
    if (result != 0) return result;
    switch (request) {
    case TIOCSBRK: fakemodem::Record("BREAK", 1L); break;
    case TIOCCBRK: fakemodem::Record("BREAK", 0L); break;
    case TCSBRK: fakemodem::Record("SENDBREAK", 0L); break;
    default: fakemodem::Record("SENDBREAK", static_cast<long>(value * 100)); break;  // TCSBRKP: deciseconds
    }
    return 0;
}

unsigned RateOf(unsigned cflag, unsigned customRate) {
    const unsigned code = cflag & CBAUD;
    return code == BOTHER ? customRate : fakemodem::RateOfSpeedCode(code);
}

int SettingsCall(int fd, unsigned long request, void* argument) {
    if (argument != nullptr && isatty(fd)) {
        if (request == TCSETS2 || request == TCSETSW2 || request == TCSETSF2) {
            const auto* settings = static_cast<const termios2*>(argument);
            fakemodem::RecordLine(settings->c_cflag, RateOf(settings->c_cflag, settings->c_ospeed));
        } else {
            const auto* settings = static_cast<const termios*>(argument);
            fakemodem::RecordLine(settings->c_cflag, RateOf(settings->c_cflag, fakemodem::CurrentOutputRate(fd)));
        }
    }
    return RealIoctl(fd, request, argument);
}

}  // namespace

namespace fakemodem {

unsigned CurrentOutputRate(int fd) {
    termios2 settings{};
    const int savedErrno = errno;
    const int result = RealIoctl(fd, TCGETS2, &settings);
    errno = savedErrno;
    return result == 0 ? settings.c_ospeed : 0;
}

}  // namespace fakemodem

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: return ModemLinesCall(fd, request, static_cast<int*>(argument));
    case TIOCSBRK:
    case TIOCCBRK:
    case TCSBRK:
    case TCSBRKP: return BreakCall(fd, request, argument);
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2: return SettingsCall(fd, request, argument);
    default: return RealIoctl(fd, request, argument);
    }
}

extern "C" int tcsendbreak(int fd, int duration) {
    const int savedErrno = errno;
    const SendBreakFunction real = Next(g_realSendBreak, "tcsendbreak");
    const int result = real != nullptr ? real(fd, duration) : RealIoctl(fd, TCSBRK, nullptr);
    if (HideRefusal(result, fd, savedErrno) != 0) return -1;
    fakemodem::Record("SENDBREAK", static_cast<long>(duration));
    return 0;
}
