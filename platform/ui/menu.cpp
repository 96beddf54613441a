#include "platform/ui/menu.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::map<std::uintptr_t, CMenu*> g_menus;
std::uintptr_t g_nextMenu = 0x20000;

}  // namespace

CMenu::CMenu() = default;

CMenu::~CMenu() {
    if (!m_hMenu) return;
    std::lock_guard lock(g_lock);
    g_menus.erase(reinterpret_cast<std::uintptr_t>(m_hMenu));
}

CMenu* CMenu::FromHandle(HMENU menu) {
    std::lock_guard lock(g_lock);
    auto it = g_menus.find(reinterpret_cast<std::uintptr_t>(menu));
    return it == g_menus.end() ? nullptr : it->second;
}

BOOL CMenu::CreatePopupMenu() {
    if (m_hMenu) return TRUE;
    std::lock_guard lock(g_lock);
    const std::uintptr_t key = g_nextMenu++;
    g_menus[key] = this;
    m_hMenu = reinterpret_cast<HMENU>(key);
    return TRUE;
}

int CMenu::Find(UINT item, UINT flags) const {
    if (flags & MF_BYPOSITION) return item < m_items.size() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!(m_items[i].flags & MF_SEPARATOR) && m_items[i].id == item) return static_cast<int>(i);
    return -1;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
    return InsertMenu(static_cast<UINT>(m_items.size()), flags | MF_BYPOSITION, id, text);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCTSTR text) {
    std::size_t at = m_items.size();
    if (flags & MF_BYPOSITION) at = std::min<std::size_t>(position, m_items.size());
    else if (const int found = Find(position, MF_BYCOMMAND); found >= 0) at = static_cast<std::size_t>(found);
    const UINT kept = flags & ~MF_BYPOSITION;
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at),
                   Item{kept, (kept & MF_SEPARATOR) ? 0 : id, (kept & MF_SEPARATOR) || !text ? "" : text});
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
    const int at = Find(position, flags);
    if (at < 0) return FALSE;
    m_items.erase(m_items.begin() + at);
    return TRUE;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_items.size()); }

UINT CMenu::GetMenuItemID(int position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= m_items.size()) return static_cast<UINT>(-1);
    const Item& item = m_items[static_cast<std::size_t>(position)];
    if (item.flags & MF_POPUP) return static_cast<UINT>(-1);
    return static_cast<UINT>(item.id);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    const int at = Find(item, flags);
    text = at < 0 ? "" : m_items[static_cast<std::size_t>(at)].text.c_str();
    return text.GetLength();
}

int CMenu::GetMenuString(UINT item, LPSTR buffer, int maxCount, UINT flags) const {
    CString text;
    GetMenuString(item, text, flags);
    if (!buffer || maxCount <= 0) return text.GetLength();
    const int n = std::min(text.GetLength(), maxCount - 1);
    std::memcpy(buffer, text.GetString(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    const int at = Find(item, flags);
    return at < 0 ? static_cast<UINT>(-1) : m_items[static_cast<std::size_t>(at)].flags;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    const int at = Find(item, enable & MF_BYPOSITION);
    if (at < 0) return static_cast<UINT>(-1);
    Item& entry = m_items[static_cast<std::size_t>(at)];
    const UINT previous = entry.flags & (MF_GRAYED | MF_DISABLED);
    entry.flags = (entry.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}
