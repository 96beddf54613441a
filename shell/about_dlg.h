// CAboutDlg: the about box (template IDD_ABOUT): the program's icon, name and
// version, a copyright line and OK. OK, Esc and the close box all close it.
#pragma once

#include "platform/ui/afx.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
