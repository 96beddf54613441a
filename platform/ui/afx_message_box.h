// AfxMessageBox: the framework's message box, captioned with the application's
// name, through MessageBoxA and so through the message-box sink
// (platform/core/message_box.h). The type is passed on as given. The second
// form shows string `promptId` of the string table (empty when it has none).
//
// The sink that the program's entry installs shows a modal box: the caption,
// the text, the one button "确定", the icon of the MB_ICON flag (none without
// one), and returns IDOK (also for Esc and the close box).
#pragma once

#include "platform/core/message_box.h"
#include "platform/core/win_types.h"

int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));

namespace platform {
// Installs the sink that shows real, modal boxes (the entry does this) and
// returns the one it replaces.
MessageBoxSink InstallDialogMessageBoxSink();
}  // namespace platform
