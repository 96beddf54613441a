// Zavhost's main window worked as its operator works it, for the window's
// tests and for the harness that runs it in a process of its own.
#pragma once

#include "server/zavhost_dlg.h"

namespace testsupport {

// Types `port` into "服务端口号" and presses "启动网络服务"; true when the service runs.
bool StartService(CZavhostDlg& dlg, UINT port);

}  // namespace testsupport
