/*
 * Keeps menus as item lists and maps numeric handles to the CMenu objects behind them. A popup is
 * created, filled and detached; Detach moves its contents to a heap object under the same handle,
 * and the parent stores that handle as the id of an MF_POPUP item. Submenus are therefore reached
 * through FromHandle and the shared table, which g_lock guards. Deleting an item or its menu
 * deletes the submenu too.
 */
#include "platform/ui/menu.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::map<std::uintptr_t, CMenu*> g_menus;
// Only counts up, so the handle of a destroyed menu is not given to a new one.
std::uintptr_t g_nextMenu = 0x20000;

}  // namespace

CMenu::CMenu() = default;

CMenu::~CMenu() {
    // Must run before g_lock is taken: FromHandle and each submenu's destructor lock it
    // themselves, and the mutex is not recursive.
    for (const Item& item : m_items) DestroyPopup(item);
    if (!m_hMenu) return;
    std::lock_guard lock(g_lock);
    g_menus.erase(reinterpret_cast<std::uintptr_t>(m_hMenu));
}

void CMenu::DestroyPopup(const Item& item) {
    if (item.flags & MF_POPUP) delete FromHandle(reinterpret_cast<HMENU>(item.id));
}

HMENU CMenu::Detach() {
    if (!m_hMenu) return nullptr;
    auto* owned = new CMenu;
    owned->m_items = std::move(m_items);
    m_items.clear();
    owned->m_hMenu = m_hMenu;
    {
        std::lock_guard lock(g_lock);
        // The handle keeps its value but now leads to the heap object, so it stays good after this
        // CMenu is gone.
        g_menus[reinterpret_cast<std::uintptr_t>(m_hMenu)] = owned;
    }
    const HMENU handle = m_hMenu;
    // With no handle left, this object's destructor does not erase the entry that now belongs to
    // the heap object.
    m_hMenu = nullptr;
    return handle;
}

CMenu* CMenu::GetSubMenu(int position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= m_items.size()) return nullptr;
    const Item& item = m_items[static_cast<std::size_t>(position)];
    return (item.flags & MF_POPUP) ? FromHandle(reinterpret_cast<HMENU>(item.id)) : nullptr;
}

CMenu* CMenu::Locate(UINT item, int& position) const {
    // Own items come first, then submenus depth first. The position counts within the returned
    // menu, which need not be this one.
    position = Find(item);
    if (position >= 0) return const_cast<CMenu*>(this);
    for (const Item& entry : m_items) {
        if (!(entry.flags & MF_POPUP)) continue;
        if (CMenu* sub = FromHandle(reinterpret_cast<HMENU>(entry.id)))
            if (CMenu* found = sub->Locate(item, position)) return found;
    }
    return nullptr;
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

int CMenu::Find(UINT item) const {
    // Popup items are skipped because their id is a handle, which could equal a command id.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!(m_items[i].flags & (MF_SEPARATOR | MF_POPUP)) && m_items[i].id == item) return static_cast<int>(i);
    return -1;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
    m_items.push_back(Item{flags, (flags & MF_SEPARATOR) ? 0 : id, (flags & MF_SEPARATOR) || !text ? "" : text});
    return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
    if (!(flags & MF_BYPOSITION) || position >= m_items.size()) return FALSE;
    // Copied because erase destroys the element, while DestroyPopup still needs its flags and id.
    const Item removed = m_items[position];
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
    DestroyPopup(removed);
    return TRUE;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_items.size()); }

UINT CMenu::GetMenuState(UINT item, UINT /*flags: by command*/) const {
    int at = -1;
    const CMenu* holder = Locate(item, at);
    return holder ? holder->m_items[static_cast<std::size_t>(at)].flags : static_cast<UINT>(-1);
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    int at = -1;
    CMenu* holder = Locate(item, at);
    if (!holder) return static_cast<UINT>(-1);
    Item& entry = holder->m_items[static_cast<std::size_t>(at)];
    const UINT previous = entry.flags & (MF_GRAYED | MF_DISABLED);
    // Only the two enable bits change: flags 0x0009 (checked, greyed) with MF_ENABLED become
    // 0x0008, and 0x0001 is returned.
    entry.flags = (entry.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
    int at = -1;
    CMenu* holder = Locate(item, at);
    if (!holder) return static_cast<UINT>(-1);
    Item& entry = holder->m_items[static_cast<std::size_t>(at)];
    const UINT previous = entry.flags & MF_CHECKED;
    // Drops the round mark as well, so an item checked here shows the plain one.
    entry.flags = (entry.flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (check & MF_CHECKED);
    return previous;
}

BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT /*flags: by command*/) {
    bool found = false;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& entry = m_items[i];
        if (entry.flags & (MF_SEPARATOR | MF_POPUP)) continue;
        const auto key = static_cast<UINT>(entry.id);
        // An item outside first to last is never marked: with 10, 12 and item 15, the marks of 10
        // to 12 are cleared and the result is FALSE.
        if (key < first || key > last) continue;
        entry.flags &= ~(MF_CHECKED | MFT_RADIOCHECK);
        if (key == item) {
            entry.flags |= MF_CHECKED | MFT_RADIOCHECK;
            found = true;
        }
    }
    return found ? TRUE : FALSE;
}
