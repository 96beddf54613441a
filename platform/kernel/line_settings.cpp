#include "platform/kernel/line_settings.h"

#include <termios.h>

#include <cerrno>
#include <cstdlib>

#include "platform/kernel/custom_baud.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/modem_lines.h"

namespace platform::kernel {
namespace {

struct StandardSpeed {
    DWORD baud;
    speed_t code;
};

constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

const StandardSpeed* FindStandardSpeed(DWORD baud) {
    for (const StandardSpeed& speed : kStandardSpeeds) {
        if (speed.baud == baud) {
            return &speed;
        }
    }
    return nullptr;
}

// Raw mode as cfmakeraw gives it, plus what every port here needs.
void MakeRaw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    // Readable as soon as one byte is there; reads never block (the device is non-blocking).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

tcflag_t CharacterSize(BYTE byteSize) {
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

bool ValidState(const DCB& dcb) {
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS) {
        return false;
    }
    // 1.5 stop bits exist only with 5 data bits, 2 only with 6 to 8.
    if (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) {
        return false;
    }
    if (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5) {
        return false;
    }
    return true;
}

// The bits that make a port raw and carry its flow control; a device must hold
// all of them. (Character size and parity it may not: a pseudo-terminal
// always has 8 data bits and no parity.)
constexpr tcflag_t kCheckedInput = IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK;
constexpr tcflag_t kCheckedOutput = OPOST;
constexpr tcflag_t kCheckedLocal = ICANON | ECHO | ISIG | IEXTEN;
constexpr tcflag_t kCheckedControl = CLOCAL | CREAD | CRTSCTS;

bool SpeedHeld(DWORD asked, DWORD held) {
    // Real UARTs divide a clock; a rate within 2% is the rate asked for.
    const long difference = std::labs(static_cast<long>(asked) - static_cast<long>(held));
    return difference * 50 <= static_cast<long>(asked);
}

}  // namespace

DCB DefaultPortState() {
    DCB dcb{};
    dcb.BaudRate = 9600;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

DWORD ApplyLineSettings(int fd, const DCB& dcb) {
    if (!ValidState(dcb)) {
        return ERROR_INVALID_PARAMETER;
    }
    termios wanted{};
    if (tcgetattr(fd, &wanted) != 0) {
        return ErrorFromErrno(errno);
    }
    MakeRaw(wanted);
    wanted.c_cflag |= CharacterSize(dcb.ByteSize);
    switch (dcb.Parity) {
    case ODDPARITY: wanted.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: wanted.c_cflag |= PARENB; break;
    case MARKPARITY: wanted.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: wanted.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (dcb.Parity != NOPARITY && dcb.fParity) {
        wanted.c_iflag |= INPCK;
    }
    if (dcb.StopBits != ONESTOPBIT) {
        wanted.c_cflag |= CSTOPB;
    }
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        wanted.c_cflag |= CRTSCTS;
    }
    if (dcb.fOutX) {
        wanted.c_iflag |= IXON;
    }
    if (dcb.fInX) {
        wanted.c_iflag |= IXOFF;
    }
    wanted.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    wanted.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);

    const StandardSpeed* standard = FindStandardSpeed(dcb.BaudRate);
    if (standard != nullptr) {
        cfsetispeed(&wanted, standard->code);
        cfsetospeed(&wanted, standard->code);
    }
    // The return code is not trusted: a device that cannot hold one setting
    // may refuse the call although it applied the rest. What it holds is read back.
    const int setError = tcsetattr(fd, TCSANOW, &wanted) == 0 ? 0 : errno;
    if (standard == nullptr && !SetAnyBaudRate(fd, dcb.BaudRate, wanted.c_cflag)) {
        return errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno);
    }

    termios held{};
    if (tcgetattr(fd, &held) != 0) {
        return ErrorFromErrno(errno);
    }
    DWORD heldBaud = 0;
    if (!ReadBaudRate(fd, &heldBaud)) {
        return ErrorFromErrno(errno);
    }
    const bool applied = (held.c_iflag & kCheckedInput) == (wanted.c_iflag & kCheckedInput) &&
                         (held.c_oflag & kCheckedOutput) == (wanted.c_oflag & kCheckedOutput) &&
                         (held.c_lflag & kCheckedLocal) == (wanted.c_lflag & kCheckedLocal) &&
                         (held.c_cflag & kCheckedControl) == (wanted.c_cflag & kCheckedControl);
    if (!applied) {
        return setError != 0 && setError != EINVAL ? ErrorFromErrno(setError) : ERROR_INVALID_PARAMETER;
    }
    if (!SpeedHeld(dcb.BaudRate, heldBaud)) {
        return ERROR_INVALID_PARAMETER;
    }

    // Raising a line that is up (or dropping one that is down) leaves it as it
    // is: applying the same settings again does not pulse RTS or DTR.
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE) {
        SetOutputLine(fd, OutputLine::Rts, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    }
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE || dcb.fDtrControl == DTR_CONTROL_DISABLE) {
        SetOutputLine(fd, OutputLine::Dtr, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    }
    return ERROR_SUCCESS;
}

DWORD ReadLineSettings(int fd, DCB* dcb) {
    termios held{};
    DWORD baud = 0;
    if (tcgetattr(fd, &held) != 0 || !ReadBaudRate(fd, &baud)) {
        return ErrorFromErrno(errno);
    }
    dcb->BaudRate = baud;
    switch (held.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
    }
    if ((held.c_cflag & PARENB) == 0) {
        dcb->Parity = NOPARITY;
    } else if ((held.c_cflag & CMSPAR) != 0) {
        dcb->Parity = (held.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb->Parity = (held.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb->fParity = (held.c_iflag & INPCK) != 0 ? 1 : 0;
    if ((held.c_cflag & CSTOPB) == 0) {
        dcb->StopBits = ONESTOPBIT;
    } else {
        dcb->StopBits = dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    }
    const bool hardwareFlow = (held.c_cflag & CRTSCTS) != 0;
    dcb->fOutxCtsFlow = hardwareFlow ? 1 : 0;
    if (hardwareFlow) {
        dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) {
        dcb->fRtsControl = RTS_CONTROL_ENABLE;
    }
    dcb->fOutX = (held.c_iflag & IXON) != 0 ? 1 : 0;
    dcb->fInX = (held.c_iflag & IXOFF) != 0 ? 1 : 0;
    dcb->XonChar = static_cast<char>(held.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(held.c_cc[VSTOP]);
    return ERROR_SUCCESS;
}

}  // namespace platform::kernel
