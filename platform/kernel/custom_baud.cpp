// Only the kernel's own terminal definitions here (no <termios.h>, no <sys/ioctl.h>).
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "platform/kernel/custom_baud.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace platform::kernel {

bool SetAnyBaudRate(int fd, DWORD baud, unsigned controlFlags) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // No input speed of its own: input speed follows output speed.
    settings.c_cflag = (controlFlags & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER;
    settings.c_ospeed = baud;
    settings.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &settings) == 0;
}

bool ReadBaudRate(int fd, DWORD* baud) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    *baud = settings.c_ospeed;
    return true;
}

}  // namespace platform::kernel
