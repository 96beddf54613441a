/*
 * Sends the dialog a click's WM_COMMAND, still sent with a null handle when no control has that
 * id.
 */
#include "tests/support/dialog_controls.h"

namespace testsupport {

void PressButton(CWnd& dialog, int id) {
    CWnd* button = dialog.GetDlgItem(id);
    dialog.SendMessage(WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(BN_CLICKED) << 16),
                       reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
}

}  // namespace testsupport
