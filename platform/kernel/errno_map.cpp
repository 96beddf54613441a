/*
 * Translates errno values with two switches; the one for opening overrides some cases and leaves
 * the rest to the general one.
 */
#include "platform/kernel/errno_map.h"

#include <cerrno>

namespace platform::kernel {

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE: return ERROR_DEVICE_NOT_CONNECTED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTTY: return ERROR_BAD_COMMAND;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD OpenErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    // While opening, these three mean there is no such port; ErrorFromErrno would call the device
    // disconnected.
    case ENXIO:
    case ENODEV:
    case EIO:
    case ELOOP:
    case ENAMETOOLONG:
    case EISDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    // A non-blocking flock reports a lock held elsewhere this way; the general mapping would give
    // ERROR_GEN_FAILURE.
    case EWOULDBLOCK: return ERROR_ACCESS_DENIED;
    default: return ErrorFromErrno(error);
    }
}

}  // namespace platform::kernel
