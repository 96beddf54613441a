// A dialog's system menu as it starts (dialog_internal.h).
#include "platform/ui/dialog_internal.h"
#include "platform/ui/menu.h"
#include "platform/ui/styles.h"

namespace platform {

// `style` must be a dialog's: WS_MINIMIZEBOX and WS_MAXIMIZEBOX have the same values as WS_GROUP
// and WS_TABSTOP, so a control's style would add wrong items. Restore and Size are added grayed
// whatever the style.
void FillSystemMenu(CMenu& menu, DWORD style) {
    menu.CreatePopupMenu();
    while (menu.GetMenuItemCount() > 0) menu.DeleteMenu(0, MF_BYPOSITION);
    menu.AppendMenu(MF_STRING | MF_GRAYED, SC_RESTORE, "还原(&R)");
    menu.AppendMenu(MF_STRING, SC_MOVE, "移动(&M)");
    menu.AppendMenu(MF_STRING | MF_GRAYED, SC_SIZE, "大小(&S)");
    if (style & WS_MINIMIZEBOX) menu.AppendMenu(MF_STRING, SC_MINIMIZE, "最小化(&N)");
    if (style & WS_MAXIMIZEBOX) menu.AppendMenu(MF_STRING, SC_MAXIMIZE, "最大化(&X)");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4");
}

}  // namespace platform
