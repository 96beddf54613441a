/*
 * Resolves a port name to the link-free path of a character device that exists at the moment of
 * the call.
 */
#include "platform/kernel/dos_devices.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/port_names.h"

DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD maxChars) {
    const auto number = platform::kernel::ParsePortName(deviceName);
    const std::string path = number ? platform::kernel::PortDevicePath(*number) : std::string();
    struct stat info {};
    char resolved[PATH_MAX];
    // stat follows links, so the type test judges the target. realpath comes last, and resolved is
    // read only once it has succeeded.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) || !realpath(path.c_str(), resolved)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::size_t length = std::strlen(resolved);
    // Two zeros follow the text: /dev/ttyS0 has 10 characters, so 12 must fit and 12 is returned.
    if (!targetPath || maxChars < length + 2) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(targetPath, resolved, length);
    targetPath[length] = '\0';
    targetPath[length + 1] = '\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length + 2);
}
