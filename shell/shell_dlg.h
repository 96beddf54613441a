// CShellDlg: what both programs' main dialogs have in common.
//
//  - m_hIcon, the application icon IDI_MAIN, loaded by the constructor; shared,
//    never freed.
//  - OnInitDialog: the base dialog's initialisation (the first exchange from the
//    members into the controls), then the about entry in the system menu (a
//    separator and string IDS_ABOUT_MENU as command IDM_ABOUT; nothing at all
//    when the string is empty or missing) and m_hIcon as the window's big and
//    small icon. A main dialog's own OnInitDialog calls this one first.
//  - OnSysCommand: commands whose bits 4..15 read 0x001 (IDM_ABOUT, 0x0010 to
//    0x001F) open the about box; every other command gets default processing.
//  - OnPaint: while minimised, draws m_hIcon centred in the client area;
//    otherwise the dialog paints as usual.
//  - OnQueryDragIcon: m_hIcon.
//
// Each main dialog puts SHELL_MESSAGE_MAP_ENTRIES() first in its message map.
#pragma once

#include "platform/ui/afx.h"

class CShellDlg : public CDialog {
public:
    CShellDlg(UINT templateId, CWnd* parent);

protected:
    HICON m_hIcon;

    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
};

// The shell's three entries, in the order every main dialog's map begins with.
#define SHELL_MESSAGE_MAP_ENTRIES() \
    ON_WM_SYSCOMMAND()              \
    ON_WM_PAINT()                   \
    ON_WM_QUERYDRAGICON()
