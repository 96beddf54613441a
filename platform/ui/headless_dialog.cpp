// CDialog without a display: its window is state (headless_dialog_window.h),
// run modally on the loop (event_loop.h) or modelessly beside others.
#include <cstdio>

#include "platform/core/event_loop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/headless_dialog_window.h"
#include "platform/ui/inspect_internal.h"
#include "platform/ui/resources.h"

namespace {

thread_local int t_loopRuns = 0;

const platform::DialogTemplate* FindTemplate(UINT templateId) {
    const platform::DialogTemplate* dialogTemplate = platform::FindDialogTemplate(templateId);
    if (!dialogTemplate) std::fprintf(stderr, "dialog template %u is not among the program's resources\n", templateId);
    return dialogTemplate;
}

// Runs the callbacks of inspect.h for a dialog just shown, from the loop, while it still runs.
void RunShownCallbackSoon(HWND dialog) {
    platform::CallSoon([dialog] {
        if (auto* shown = dynamic_cast<CDialog*>(CWnd::FromHandle(dialog))) platform::RunDialogShownCallback(*shown);
    });
}

}  // namespace

namespace platform {

int RunDialogLoop() {
    ++t_loopRuns;
    const int code = RunLoop();
    --t_loopRuns;
    return code;
}

bool DialogLoopRuns() { return t_loopRuns > 0; }

bool IsEditControl(HWND control) {
    auto* wnd = dynamic_cast<HeadlessControl*>(CWnd::FromHandle(control));
    return wnd && wnd->IsEdit();
}

}  // namespace platform

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    m_window.reset();
    DestroyHandle();
}

INT_PTR CDialog::DoModal() {
    if (m_window) return -1;  // already running
    const platform::DialogTemplate* dialogTemplate = FindTemplate(m_nIDTemplate);
    if (!dialogTemplate) return -1;
    // The platform's own loop does not nest, and a program without a display
    // shows no dialog but its main window: a modal dialog asked for while
    // another runs the loop is cancelled at once.
    if (platform::DialogLoopRuns()) {
        std::fprintf(stderr, "dialog %u is not shown: without a display only one dialog runs modally\n", m_nIDTemplate);
        return IDCANCEL;
    }
    m_ended = false;
    m_nModalResult = -1;
    AttachHandle();
    m_window = std::make_unique<platform::DialogWindow>(*this, *dialogTemplate, true);
    const BOOL focusFirst = OnInitDialog();
    if (!m_ended) {
        m_window->Show(focusFirst != FALSE);
        platform::DialogStarted(*this);
        RunShownCallbackSoon(m_hWnd);
        m_window->RunModal();
    }
    // The loop also ends when something else quits it: that counts as cancelling.
    const INT_PTR result = m_ended ? m_nModalResult : IDCANCEL;
    m_window.reset();
    DestroyHandle();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_window) return FALSE;  // already running
    const platform::DialogTemplate* dialogTemplate = FindTemplate(templateId);
    if (!dialogTemplate) return FALSE;
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    m_ended = false;
    m_nModalResult = -1;
    AttachHandle();
    m_window = std::make_unique<platform::DialogWindow>(*this, *dialogTemplate, false);
    const BOOL focusFirst = OnInitDialog();
    // OnInitDialog may have ended or destroyed it already.
    if (m_window && !m_ended && (dialogTemplate->style & WS_VISIBLE)) m_window->Show(focusFirst != FALSE);
    if (m_window) platform::DialogStarted(*this);
    return TRUE;
}

BOOL CDialog::DestroyWindow() {
    if (!m_window) return FALSE;
    // Nothing reaches the dialog from now on; its state goes once the handler
    // that ended it (possibly one of its own) has returned.
    m_window->Detach();
    DestroyHandle();
    if (platform::LoopOnThisThread())
        platform::CallSoon([window = std::shared_ptr<platform::DialogWindow>(std::move(m_window))] {});
    else
        m_window.reset();
    return TRUE;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_ended = true;
    if (m_window) m_window->End();
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (!m_window || !control) return;
    auto* target = dynamic_cast<platform::HeadlessControl*>(CWnd::FromHandle(control->m_hWnd));
    if (!target) return;
    m_window->FocusControl(target);
    target->SelectAll();
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_window ? m_window->Default(message, wParam, lParam) : 0;
}
