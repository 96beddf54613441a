// Error codes of the original platform for the errno values of Linux calls.
#pragma once

#include "platform/core/win_types.h"

namespace platform::kernel {

// For an operation on an open device: a device that went away gives
// ERROR_DEVICE_NOT_CONNECTED.
DWORD ErrorFromErrno(int error);

// For opening a device: what does not exist gives ERROR_FILE_NOT_FOUND, what
// is held or forbidden ERROR_ACCESS_DENIED.
DWORD OpenErrorFromErrno(int error);

}  // namespace platform::kernel
