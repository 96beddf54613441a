// Only the kernel's own terminal definitions here (no <termios.h>).
#include "fake_modem_lines_test_termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace fakemodem_test {

int SetWithTermios2(int fd, unsigned formatFlags, unsigned rate) {
    termios2 settings{};
    // Starts from the current settings, so that everything but format and speed is written back
    // unchanged.
    if (ioctl(fd, TCGETS2, &settings) != 0) return -1;
    // CBAUD << IBSHIFT is the input speed's code; cleared, it makes the input follow the output
    // rate.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the number in c_ospeed instead of a speed code.
    settings.c_cflag |= formatFlags | BOTHER;
    settings.c_ospeed = rate;
    settings.c_ispeed = rate;
    return ioctl(fd, TCSETS2, &settings);
}

unsigned Termios2OutputSpeed(int fd) {
    termios2 settings{};
    return ioctl(fd, TCGETS2, &settings) == 0 ? settings.c_ospeed : 0;
}

}  // namespace fakemodem_test
