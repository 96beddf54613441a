#include "platform/kernel/errors.h"

#include <cstdlib>
#include <cstring>

#include "platform/core/last_error.h"

namespace {

struct SystemText {
    DWORD code;
    const char* chinese;  // as a Simplified Chinese system gives it
    const char* english;  // as an English system gives it
};

// The codes this platform sets, with the texts the original platform shows for
// them. Each ends in "\r\n", as there.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, "操作成功完成。\r\n", "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "系统找不到指定的文件。\r\n", "The system cannot find the file specified.\r\n"},
    {ERROR_ACCESS_DENIED, "拒绝访问。\r\n", "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "句柄无效。\r\n", "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "存储空间不足，无法处理此命令。\r\n",
     "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_BAD_COMMAND, "设备不识别此命令。\r\n", "The device does not recognize the command.\r\n"},
    {ERROR_GEN_FAILURE, "连到系统上的设备没有发挥作用。\r\n",
     "A device attached to the system is not functioning.\r\n"},
    {ERROR_NOT_SUPPORTED, "不支持该请求。\r\n", "The request is not supported.\r\n"},
    {ERROR_INVALID_PARAMETER, "参数错误。\r\n", "The parameter is incorrect.\r\n"},
    {ERROR_DISK_FULL, "磁盘空间不足。\r\n", "There is not enough space on the disk.\r\n"},
    {ERROR_SEM_TIMEOUT, "信号灯超时时间已到。\r\n", "The semaphore timeout period has expired.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "传递给系统调用的数据区域太小。\r\n",
     "The data area passed to a system call is too small.\r\n"},
    {WAIT_TIMEOUT, "等待的操作过时。\r\n", "The wait operation timed out.\r\n"},
    {ERROR_OPERATION_ABORTED, "由于线程退出或应用程序请求，已中止 I/O 操作。\r\n",
     "The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {ERROR_IO_INCOMPLETE, "重叠 I/O 事件不在信号状态中。\r\n", "Overlapped I/O event is not in a signaled state.\r\n"},
    {ERROR_IO_PENDING, "重叠 I/O 操作在进行中。\r\n", "Overlapped I/O operation is in progress.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, "设备未连接。\r\n", "The device is not connected.\r\n"},
};

// A language id whose primary language (its low ten bits) is English. Kept
// for fidelity to the original platform: the programs pass LANG_USER_DEFAULT.
bool AsksForEnglish(DWORD languageId) {
    constexpr DWORD kEnglish = 0x09;
    return (languageId & 0x3FF) == kEnglish;
}

// The text for `code` in the language asked for: Chinese unless English is
// asked for by name, and English where a code has no Chinese text.
const char* FindSystemText(DWORD code, DWORD languageId) {
    for (const SystemText& entry : kSystemTexts) {
        if (entry.code == code) {
            return AsksForEnglish(languageId) || entry.chinese == nullptr ? entry.english : entry.chinese;
        }
    }
    return nullptr;
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* /*args*/) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = FindSystemText(messageId, languageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::size_t length = std::strlen(text);
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // `size` is then the least number of bytes to allocate.
        const std::size_t bytes = length + 1 > size ? length + 1 : size;
        char* block = static_cast<char*>(std::malloc(bytes));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text, length + 1);
        *reinterpret_cast<char**>(buffer) = block;
    } else {
        // The caller's own buffer is kept for fidelity to the original platform.
        if (size < length + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, text, length + 1);
    }
    return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
