/*
 * Formats text and loads strings by number from one table shared by the whole process.
 * SetStringTable replaces that table and LookupString copies an entry out, both under the same
 * lock, so a loaded CString is unaffected by later replacements.
 */
#include "platform/core/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/core/string_table.h"

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so the writing pass needs its own.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_text.clear();
    } else {
        std::string out(static_cast<std::size_t>(needed) + 1, '\0');
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(needed));
        // Replaced only now, so an argument may point into this string's old text.
        m_text = std::move(out);
    }
    va_end(args);
}

BOOL CString::LoadString(UINT id) {
    std::string text;
    if (!platform::LookupString(id, text)) {
        m_text.clear();
        return FALSE;
    }
    m_text = std::move(text);
    return TRUE;
}

namespace platform {
namespace {
std::mutex g_tableLock;
std::map<UINT, std::string>& Table() {
    static std::map<UINT, std::string> table;
    return table;
}
}  // namespace

void SetStringTable(std::map<UINT, std::string> table) {
    std::lock_guard lock(g_tableLock);
    Table() = std::move(table);
}

bool LookupString(UINT id, std::string& text) {
    std::lock_guard lock(g_tableLock);
    auto it = Table().find(id);
    if (it == Table().end()) return false;
    text = it->second;
    return true;
}
}  // namespace platform
