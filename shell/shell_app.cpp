#include "shell/shell_app.h"

BOOL ShellStartSocketLayer() {
    if (AfxSocketInit(nullptr)) return TRUE;
    AfxMessageBox(IDS_SOCKETS_INIT_FAILED, MB_OK, static_cast<UINT>(-1));
    return FALSE;
}
