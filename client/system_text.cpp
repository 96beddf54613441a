/*
 * Turns an errno value into a system error code, then into that code's message text. Opening and
 * reading or writing use separate mappings, so the same errno may be worded differently.
 */
#include "client/system_text.h"

#include <cstdio>

#include "platform/kernel/errno_map.h"
#include "platform/kernel/errors.h"

namespace client {

namespace {

std::string SystemText(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a buffer pointer in text, hence the cast; LocalFree
    // must release it after the copy.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                        LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result;
    if (length > 0 && text) {
        result.assign(text, length);
    } else {
        // No system text was found, so the number is shown: code 5 gives "错误 5。".
        char unknown[40];
        std::snprintf(unknown, sizeof unknown, "错误 %lu。", static_cast<unsigned long>(code));
        result = unknown;
    }
    LocalFree(text);
    // One line: without the text's own line end.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
    return result;
}

}  // namespace

std::string OpenErrorText(int error) { return SystemText(platform::kernel::OpenErrorFromErrno(error)); }

std::string IoErrorText(int error) { return SystemText(platform::kernel::ErrorFromErrno(error)); }

}  // namespace client
