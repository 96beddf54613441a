// CMenu: a menu's items as the program sees them (the window's system menu).
//
// Promises: AppendMenu adds items at the end; the item list reads back exactly
// (ids, texts, flags). An item with MF_POPUP has a submenu: its id is the
// submenu's handle, given up by that menu's Detach; the submenu then belongs
// to this menu and goes with its item. Lookups (by command id) search the
// submenus too; CheckMenuRadioItem acts on this menu's own items. A checked
// item shows a check mark (MFT_RADIOCHECK: a round one). A dialog's system menu starts with the usual commands
// ("还原(&R)", "移动(&M)", "大小(&S)", "最小化(&N)", "最大化(&X)", a separator,
// "关闭(&C)"; those the window cannot do are greyed or, without the minimise or
// maximise box, left out) and is shown as a popup (dialog.h).
#pragma once

#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MFT_RADIOCHECK = 0x0200;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    // The menu object behind a handle, or null.
    static CMenu* FromHandle(HMENU menu);
    BOOL CreatePopupMenu();
    // Gives up the menu: its handle and items now belong to whoever takes the
    // handle (AppendMenu with MF_POPUP); this object is empty afterwards.
    HMENU Detach();
    // The submenu of the item at `position`, or null.
    CMenu* GetSubMenu(int position) const;

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    // Removes the item at `position` (flags MF_BYPOSITION; removing by command
    // is not kept) and its submenu.
    BOOL DeleteMenu(UINT position, UINT flags);
    int GetMenuItemCount() const;
    // Flags of the item (MF_GRAYED, MF_SEPARATOR ...); (UINT)-1 when there is none.
    UINT GetMenuState(UINT item, UINT flags) const;
    // Returns the previous MF_GRAYED / MF_DISABLED state, or (UINT)-1.
    UINT EnableMenuItem(UINT item, UINT enable);
    // Sets or clears the item's check mark (MF_CHECKED / MF_UNCHECKED);
    // returns the previous one, or (UINT)-1 when there is no such item.
    UINT CheckMenuItem(UINT item, UINT check);
    // Checks `item` with a round mark and clears the marks of the items from
    // `first` to `last` (ids) of this menu.
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);

    struct Item {
        UINT flags;
        UINT_PTR id;
        std::string text;
    };
    const std::vector<Item>& Items() const { return m_items; }

private:
    // The menu that holds the item (this one or a submenu) and its position.
    CMenu* Locate(UINT item, int& position) const;
    int Find(UINT item) const;
    static void DestroyPopup(const Item& item);
    std::vector<Item> m_items;
};
