// AfxMessageBox: the framework's message box, captioned with the application's
// name, through MessageBoxA and so through the message-box sink
// (platform/core/message_box.h). The type is passed on as given. The second
// form shows string `promptId` of the string table (empty when it has none).
//
// The sink that the program's entry installs shows a modal box: the caption,
// the text, the buttons of the type (MB_OK "确定"; MB_OKCANCEL "确定" "取消";
// MB_YESNO "是(&Y)" "否(&N)"; MB_YESNOCANCEL with "取消"; MB_RETRYCANCEL
// "重试(&R)" "取消"; MB_ABORTRETRYIGNORE "中止(&A)" "重试(&R)" "忽略(&I)"), the
// icon of the MB_ICON flag (none without one), and returns the button's IDOK,
// IDCANCEL, IDYES, ... (Esc and the close box: IDCANCEL where the box has it).
#pragma once

#include "platform/core/message_box.h"
#include "platform/core/win_types.h"

int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));

namespace platform {
// Installs the sink that shows real, modal boxes (the entry does this) and
// returns the one it replaces.
MessageBoxSink InstallDialogMessageBoxSink();
// The sink that shows real boxes, for installing by hand.
int ShowDialogMessageBox(const MessageBoxRequest& request);
}  // namespace platform
