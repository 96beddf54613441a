// CDialog on Qt Widgets: the modal run of a dialog's window (dialog_window.h).
#include "platform/ui/dialog.h"

#include <QApplication>
#include <cstdio>

#include "platform/ui/app.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/resources.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // The window goes before the handle, since it keeps a reference to this dialog and uses its
    // handle.
    m_window.reset();
    DestroyHandle();
}

INT_PTR CDialog::DoModal() {
    if (m_window) return -1;  // already running
    const platform::DialogTemplate* dialogTemplate = platform::FindDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate) {
        std::fprintf(stderr, "dialog template %u is not among the program's resources\n", m_nIDTemplate);
        return -1;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "dialog %u cannot be shown: the window system is not started\n", m_nIDTemplate);
        return -1;
    }
    // Otherwise Qt would quit the application when its last window closes, for example between two
    // dialogs run one after the other.
    QApplication::setQuitOnLastWindowClosed(false);
    // Owned by the given parent, else by the main window or the dialog in front.
    QWidget* parentWidget = m_pParentWnd ? platform::WidgetOf(m_pParentWnd->m_hWnd) : nullptr;
    if (!parentWidget) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this) parentWidget = platform::WidgetOf(main->m_hWnd);
    }
    if (!parentWidget) parentWidget = QApplication::activeModalWidget();

    // Cleared before OnInitDialog, which may already call EndDialog; a reset after it would lose
    // that result.
    m_ended = false;
    m_nModalResult = -1;
    // The handle must exist first: the window's constructor ties its widget to m_hWnd.
    AttachHandle();
    m_window = std::make_unique<platform::DialogWindow>(*this, *dialogTemplate, parentWidget);
    const BOOL focusFirst = OnInitDialog();
    if (!m_ended) m_window->RunModal(focusFirst != FALSE);
    // The loop also ends when the application quits: that counts as cancelling.
    const INT_PTR result = m_ended ? m_nModalResult : IDCANCEL;
    m_window.reset();
    DestroyHandle();
    return result;
}

// Only records the result and stops the loop. DoModal destroys the window after the loop has
// returned, so the handler that called this still finds its window.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_ended = true;
    if (m_window) m_window->QuitLoop();
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (!m_window || !control) return;
    // `control` is usually a member bound by DDX_Control that merely shares the handle; the lookup
    // yields the framework's own object for it, which owns the focus and selection work.
    auto* target = dynamic_cast<platform::ControlWnd*>(CWnd::FromHandle(control->m_hWnd));
    if (!target) return;
    m_window->FocusControl(target);
    target->SelectAll();
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a window, as before DoModal builds it or after it is torn down, there is no default
    // processing and the answer is 0.
    return m_window ? m_window->Default(message, wParam, lParam) : 0;
}

namespace platform {

bool IsEditControl(HWND control) {
    auto* wnd = dynamic_cast<platform::ControlWnd*>(CWnd::FromHandle(control));
    return wnd && (wnd->kind() == platform::ControlWnd::Kind::Edit ||
                   wnd->kind() == platform::ControlWnd::Kind::MultiLineEdit);
}

}  // namespace platform
