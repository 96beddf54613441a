/*
 * Converts UTF-8 text to a code page by way of UTF-16, sizing each buffer with a first call.
 */
#include "client/wire_text.h"

#include <vector>

namespace client {

bool EncodeForWire(const CString& text, UINT codePage, std::string& bytes) {
    // Resolved first so that a system code page of UTF-8 takes the plain copy below;
    // WideCharToMultiByte rejects a usedDefault pointer for UTF-8.
    if (codePage == CP_ACP) codePage = GetACP();
    bytes.clear();
    if (codePage == CP_UTF8 || text.IsEmpty()) {
        bytes = text.str();
        return true;
    }
    // Zero length would count as failure here, so empty text has already returned.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.GetString(), text.GetLength(), nullptr, 0);
    if (units <= 0) return false;
    std::vector<WCHAR> wide(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, text.GetString(), text.GetLength(), wide.data(), units);
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, &usedDefault);
    if (size <= 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(codePage, 0, wide.data(), units, bytes.data(), size, nullptr, &usedDefault);
    return !usedDefault;
}

}  // namespace client
