/*
 * Gives a dialog its shared window behaviour: start-up adds the about entry to the system menu,
 * the command handler answers it, and the other handlers supply the icon while the window is
 * minimised.
 */
#include "shell/shell_dlg.h"

#include "shell/about_dlg.h"
#include "shell/shell_resource.h"

// Without an application object the icon handle stays null, since there is nothing to load it
// through.
CShellDlg::CShellDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_MAIN) : nullptr) {}

BOOL CShellDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* sysMenu = GetSystemMenu(FALSE)) {
        CString aboutMenu;
        aboutMenu.LoadString(IDS_ABOUT_MENU);
        if (!aboutMenu.IsEmpty()) {
            sysMenu->AppendMenu(MF_SEPARATOR);
            sysMenu->AppendMenu(MF_STRING, IDM_ABOUT, aboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CShellDlg::OnSysCommand(UINT nID, LPARAM) {
    // Windows uses the low four bits itself, so 0x0012 is masked to 0x0010 and still matches.
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg about;
        about.DoModal();
    } else {
        Default();
    }
}

void CShellDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    // Centre the icon in the client area; integer division truncates toward zero.
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Adding 1 rounds an odd remainder up: width 37 with a 32 pixel icon gives 3.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;

    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CShellDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
