// Serial ports: CreateFileA on "COMn" and the communication functions, with
// overlapped I/O, on Linux terminal devices (termios).
//
// Port names. "COMn" (any case, also "\\.\COMn"; n decimal without leading
// zeros) opens the entry "comn" of the folder $XDG_CONFIG_HOME/zavlink/devices
// (default ~/.config/zavlink/devices): a symbolic link to the device, or the
// device itself. Without that entry COMn is /dev/ttyS(n-1); COM0 has no
// default. Only the number selects the entry; any other name fails with
// ERROR_FILE_NOT_FOUND, so no name can reach a path outside that folder.
//
// Opening puts the device in raw mode without software flow control, keeping
// its speed and character format: ports are always binary, as on the original.
// Opening is exclusive (flock and TIOCEXCL). Missing port or not a terminal:
// ERROR_FILE_NOT_FOUND; held by another program: ERROR_ACCESS_DENIED; both give
// INVALID_HANDLE_VALUE. CloseHandle (sync.h) ends every pending operation with
// ERROR_OPERATION_ABORTED, closes the device and releases the lock; it restores
// no settings.
//
// Overlapped I/O, as on the original platform:
//  - ReadFile, WriteFile and WaitCommEvent either complete at once (nonzero;
//    the record's event is left signalled) or return zero with ERROR_IO_PENDING
//    and signal the event when they complete. Starting one resets its event.
//  - GetOverlappedResult with wait TRUE returns once the operation has ended;
//    zero when it failed (GetLastError gives its error). With wait FALSE and
//    the operation still pending: zero and ERROR_IO_INCOMPLETE.
//  - Several operations may be pending at once on different OVERLAPPED records
//    (a write while a port-event wait is pending). A record that has an
//    operation pending is refused for another one (ERROR_INVALID_PARAMETER).
//  - A second WaitCommEvent while one is pending on the port fails with
//    ERROR_INVALID_PARAMETER and leaves the earlier wait in force (so does a
//    wait with an empty event mask, which could never complete).
//  - A record, and the buffer of a read or write, must stay valid until its
//    operation has ended (at the latest, CloseHandle ends it): a pending write
//    is written from the caller's buffer, not from a copy.
//  - Without an OVERLAPPED record, or on a handle opened without
//    FILE_FLAG_OVERLAPPED, the calls complete before they return.
//  - The record's Internal holds STATUS_PENDING while the operation runs and
//    the operation's error code (0: success) after it; InternalHigh the count.
//    They change on the port's thread: read them through GetOverlappedResult.
// Reads and writes:
//  - Bytes received are kept in the port's input buffer (64 KiB); when it is
//    full the device's own buffer and flow control hold the rest: nothing is
//    dropped. Reads take bytes from it in order.
//  - Read time-outs as the original documents them: ReadIntervalTimeout between
//    bytes after the first, total = multiplier * count + constant; MAXDWORD
//    interval with zero totals returns at once with what is there; MAXDWORD
//    interval and multiplier with a constant waits at most the constant for a
//    first byte. A read that times out succeeds with the bytes it has.
//  - A write completes when all its bytes are handed to the device; its total
//    time-out ends it successfully with the count handed over so far.
// Port events:
//  - EV_RXCHAR is level-triggered: a wait completes (at once or later) while
//    bytes wait unread. EV_RXFLAG: the event character (DCB.EvtChar) arrived
//    since the last wait reported it. The event word reports which. The
//    modem-line and line-error events (EV_CTS, EV_RING, EV_BREAK, EV_ERR) are
//    accepted in the mask but never occur here.
//  - SetCommMask while a wait is pending completes it with an event word of 0.
//  - ClearCommError: cbInQue = bytes received and not yet read (a read of
//    that many completes at once). The error word is 0: no bytes are lost
//    here. When it fails, the COMSTAT and the error word are set to zero.
//  - PurgeComm: PURGE_RXCLEAR / PURGE_TXCLEAR empty the input / output buffers
//    (the port's and the device's); PURGE_RXABORT / PURGE_TXABORT end pending
//    reads / writes with ERROR_OPERATION_ABORTED.
// Device gone (adapter pulled, pseudo-terminal closed): the bytes already
// received can still be read; after that, pending and later operations fail
// with ERROR_DEVICE_NOT_CONNECTED (a pending WaitCommEvent completes with that
// error, so its event is signalled). GetCommMask still answers. Nothing spins.
// Settings:
//  - SetCommState puts the device in raw mode (no echo, no character
//    translation, no software flow control unless fOutX / fInX), applies baud
//    rate (any rate the device accepts), data bits 5-8, parity, stop bits,
//    hardware flow control (fOutxCtsFlow or RTS_CONTROL_HANDSHAKE), and raises
//    RTS / DTR for RTS_CONTROL_ENABLE / DTR_CONTROL_ENABLE where the device has
//    modem lines. It succeeds when what the device can hold was applied (a
//    pseudo-terminal holds neither parity nor data bits other than 8).
//  - SetCommState on an open port changes its settings in place, at once: the
//    device is not reopened, no buffer is purged or drained, and no byte is
//    lost or reordered in either direction. Setting RTS / DTR to the state
//    they have leaves them as they are (no pulse).
//  - GetCommState reads the device's settings back; the fields a device cannot
//    report (EvtChar, the RTS / DTR modes, limits) are those last set, by
//    SetCommState or EscapeCommFunction.
//  - BuildCommDCB reads "baud=B parity=P data=D stop=S" (any of the four,
//    in any order; P one of N E O M S in either case, D 5-8, S 1, 1.5 or 2,
//    B positive) and sets BaudRate, Parity, fParity, ByteSize and StopBits
//    only; any other text fails with ERROR_INVALID_PARAMETER and leaves the DCB
//    unchanged.
// Modem lines and break:
//  - EscapeCommFunction: SETDTR / CLRDTR and SETRTS / CLRRTS raise / drop the
//    line and remember it as DTR_CONTROL_ / RTS_CONTROL_ENABLE or DISABLE, so
//    GetCommState, a change, SetCommState keeps the lines as they are (under
//    RTS_CONTROL_HANDSHAKE the line is raised or dropped, the mode stays).
//    SETBREAK / CLRBREAK start / end a break; SETXOFF / SETXON suspend / resume
//    output as an XOFF / XON received would. Any other function:
//    ERROR_INVALID_PARAMETER.
//  - GetCommModemStatus: the input lines as MS_CTS_ON, MS_DSR_ON, MS_RING_ON,
//    MS_RLSD_ON.
//  - A device without modem lines (a pseudo-terminal) is no error: setting a
//    line succeeds and is remembered, and the status reads as a null-modem
//    cable that loops the lines back shows it: CTS, DSR and RLSD on, RI off.
#pragma once

#include "platform/core/win_types.h"
#include "platform/kernel/sync.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
constexpr ULONG_PTR STATUS_PENDING = 0x103;

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD cbInQue;
};

// The line settings a port applies and reports; ports are always binary.
struct DCB {
    DWORD BaudRate;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fRtsControl : 2;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char EvtChar;
};

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;

constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;
constexpr DWORD EV_RING = 0x0100;

// EscapeCommFunction's functions.
constexpr DWORD SETXOFF = 1;
constexpr DWORD SETXON = 2;
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
constexpr DWORD SETBREAK = 8;
constexpr DWORD CLRBREAK = 9;

// GetCommModemStatus's bits.
constexpr DWORD MS_CTS_ON = 0x0010;
constexpr DWORD MS_DSR_ON = 0x0020;
constexpr DWORD MS_RING_ON = 0x0040;
constexpr DWORD MS_RLSD_ON = 0x0080;

constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags, HANDLE templ);

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL GetCommMask(HANDLE port, DWORD* mask);
BOOL GetCommState(HANDLE port, DCB* dcb);
BOOL SetCommState(HANDLE port, DCB* dcb);
BOOL BuildCommDCB(LPCSTR settings, DCB* dcb);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL EscapeCommFunction(HANDLE port, DWORD function);
BOOL GetCommModemStatus(HANDLE port, DWORD* status);
BOOL WaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped);
BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status);
BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE port, LPCVOID buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);
BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
