/*
 * Starts the service through the window's own controls, port first and then the button, and reads
 * the outcome from the dialog's members.
 */
#include "tests/support/zavhost_controls.h"

#include <string>

#include "server/resources/resource.h"
#include "tests/support/dialog_controls.h"

namespace testsupport {

bool StartService(CZavhostDlg& dlg, UINT port) {
    dlg.SetDlgItemText(IDC_LISTEN_PORT, std::to_string(port).c_str());
    PressButton(dlg, IDC_START_SERVICE);
    return dlg.m_bListening && dlg.m_pListenSocket != nullptr;
}

}  // namespace testsupport
