/*
 * Maps the handle-based communication calls onto a SerialPort object. CreateFileA turns a port
 * name into a device path, opens the port and registers it; the handle it returns is what the
 * other functions take. Those look the port up through WithPort and forward to one of its methods.
 * No state is kept here: settings, buffers and pending operations belong to the port, and errors
 * raised here travel through SetLastError beside a FALSE or INVALID_HANDLE_VALUE result.
 */
#include "platform/kernel/comm.h"

#include "platform/core/last_error.h"
#include "platform/kernel/port_names.h"
#include "platform/kernel/serial_port.h"

using platform::kernel::SerialPort;

namespace {

// Runs `call` on the port behind `handle`, or refuses a handle that is not an open port.
template <class Call>
BOOL WithPort(HANDLE handle, Call call) {
    // The shared pointer lasts until the call returns, so the port outlives a close from another
    // thread. A handle to another kind of object fails the cast and is refused like an unknown
    // one.
    auto port = platform::kernel::LookupHandleAs<SerialPort>(handle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return call(*port);
}

BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool KnownEscapeFunction(DWORD function) {
    // The accepted codes are 1 to 6, 8 and 9; a plain range test would let 7 through.
    for (const DWORD known : {SETXOFF, SETXON, SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK}) {
        if (function == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD /*access*/, DWORD /*share*/, void* /*security*/, DWORD creation, DWORD flags,
                   HANDLE /*templ*/) {
    if (name == nullptr || creation != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Only the number of the name reaches the file system, never the name itself.
    const auto number = platform::kernel::ParsePortName(name);
    const std::string path = number ? platform::kernel::PortDevicePath(*number) : std::string();
    // A name that does not parse also arrives here as an empty path, so one test covers both
    // cases.
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    auto port = SerialPort::Open(path, (flags & FILE_FLAG_OVERLAPPED) != 0, &error);
    if (!port) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Clears what an earlier call left, so a caller that reads the last error after a successful
    // open sees no stale code.
    SetLastError(ERROR_SUCCESS);
    // The registry takes over this reference and keeps the port alive until the handle is
    // unregistered.
    return platform::kernel::RegisterHandle(std::move(port));
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
    // Tested before the handle because the lambda dereferences the pointer; when both arguments
    // are bad, the caller gets ERROR_INVALID_PARAMETER.
    if (timeouts == nullptr) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return WithPort(port, [&](SerialPort& p) { return p.SetTimeouts(*timeouts); });
}

BOOL SetCommMask(HANDLE port, DWORD mask) {
    return WithPort(port, [&](SerialPort& p) { return p.SetMask(mask); });
}

BOOL GetCommMask(HANDLE port, DWORD* mask) {
    if (mask == nullptr) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return WithPort(port, [&](SerialPort& p) { return p.GetMask(mask); });
}

BOOL GetCommState(HANDLE port, DCB* dcb) {
    if (dcb == nullptr) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return WithPort(port, [&](SerialPort& p) { return p.GetState(dcb); });
}

BOOL SetCommState(HANDLE port, DCB* dcb) {
    if (dcb == nullptr) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return WithPort(port, [&](SerialPort& p) { return p.SetState(*dcb); });
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    return WithPort(port, [&](SerialPort& p) { return p.Purge(flags); });
}

BOOL EscapeCommFunction(HANDLE port, DWORD function) {
    // An unknown code is refused before the handle is looked up, so it never reaches the port.
    if (!KnownEscapeFunction(function)) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return WithPort(port, [&](SerialPort& p) { return p.Escape(function); });
}

BOOL GetCommModemStatus(HANDLE port, DWORD* status) {
    if (status == nullptr) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return WithPort(port, [&](SerialPort& p) { return p.GetModemStatus(status); });
}

BOOL WaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped) {
    return WithPort(port, [&](SerialPort& p) { return p.WaitEvent(events, overlapped); });
}

BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) {
    return WithPort(port, [&](SerialPort& p) { return p.ClearError(errors, status); });
}

BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
    return WithPort(port, [&](SerialPort& p) { return p.Read(buffer, count, read, overlapped); });
}

BOOL WriteFile(HANDLE port, LPCVOID buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
    return WithPort(port, [&](SerialPort& p) { return p.Write(buffer, count, written, overlapped); });
}

BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    // With wait TRUE this may block for long; WithPort's reference keeps the port object valid if
    // the handle is closed meanwhile.
    return WithPort(port, [&](SerialPort& p) { return p.GetResult(overlapped, transferred, wait); });
}
