// CMenu: a menu's items as the program sees them (the window's system menu).
//
// Promises: AppendMenu adds items at the end; the item list reads back exactly
// (ids, texts, flags). A dialog's system menu starts with the usual commands
// ("还原(&R)", "移动(&M)", "大小(&S)", "最小化(&N)", "最大化(&X)", a separator,
// "关闭(&C)"; those the window cannot do are greyed or, without the minimise or
// maximise box, left out) and is shown as a popup (dialog.h).
#pragma once

#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    HMENU GetSafeHmenu() const { return m_hMenu; }
    // The menu object behind a handle, or null.
    static CMenu* FromHandle(HMENU menu);
    BOOL CreatePopupMenu();

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    BOOL DeleteMenu(UINT position, UINT flags);
    int GetMenuItemCount() const;
    // The item's id; 0 for a separator; (UINT)-1 when there is no such item.
    UINT GetMenuItemID(int position) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    int GetMenuString(UINT item, LPSTR buffer, int maxCount, UINT flags) const;
    // Flags of the item (MF_GRAYED, MF_SEPARATOR ...); (UINT)-1 when there is none.
    UINT GetMenuState(UINT item, UINT flags) const;
    // Returns the previous MF_GRAYED / MF_DISABLED state, or (UINT)-1.
    UINT EnableMenuItem(UINT item, UINT enable);

    struct Item {
        UINT flags;
        UINT_PTR id;
        std::string text;
    };
    const std::vector<Item>& Items() const { return m_items; }

private:
    int Find(UINT item, UINT flags) const;
    std::vector<Item> m_items;
};
