// Modeless dialogs: CDialog::Create and DestroyWindow.
#include <QApplication>
#include <QWindow>
#include <cstdio>

#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/resources.h"

namespace {

// The owner's window: the given parent, else the main window, else the one in front.
QWidget* OwnerWidget(CWnd* parent, const CDialog* self) {
    QWidget* owner = parent ? platform::WidgetOf(parent->m_hWnd) : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != self) owner = platform::WidgetOf(main->m_hWnd);
    }
    return owner ? owner : QApplication::activeModalWidget();
}

// The window stays in front of its owner and takes input while the owner runs
// modally: the owner is its transient parent, not its Qt parent, so that the
// owner's end never takes the window's widgets with it.
void KeepInFrontOf(QWidget* window, QWidget* owner) {
    window->setWindowFlag(Qt::Dialog);
    window->winId();  // makes the native window, to give it its owner
    if (owner && owner->window()->windowHandle())
        window->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

void FocusFirstTabStop(const platform::DialogWindow& window) {
    for (const auto& control : window.controls())
        if (control->IsTabStop()) {
            control->widget()->setFocus(Qt::TabFocusReason);
            return;
        }
}

}  // namespace

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_window) return FALSE;  // already running
    const platform::DialogTemplate* dialogTemplate = platform::FindDialogTemplate(templateId);
    if (!dialogTemplate) {
        std::fprintf(stderr, "dialog template %u is not among the program's resources\n", templateId);
        return FALSE;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return FALSE;
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    m_ended = false;
    m_nModalResult = -1;
    AttachHandle();
    m_window = std::make_unique<platform::DialogWindow>(*this, *dialogTemplate, nullptr);
    KeepInFrontOf(m_window->widget(), OwnerWidget(parent, this));
    const BOOL focusFirst = OnInitDialog();
    if (m_window && !m_ended && (dialogTemplate->style & WS_VISIBLE)) {
        m_window->widget()->show();
        m_window->widget()->activateWindow();
        if (focusFirst) FocusFirstTabStop(*m_window);
    }
    return TRUE;
}

BOOL CDialog::DestroyWindow() {
    if (!m_window) return FALSE;
    m_window->widget()->hide();
    // Ending may come from one of the window's own handlers (a button's
    // click): its widgets go once control is back in the event loop.
    m_window.release()->deleteLater();
    DestroyHandle();
    return TRUE;
}
