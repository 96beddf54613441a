#include "shell/about_dlg.h"

#include "shell/shell_resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT) {}

// The about box shows only fixed texts: nothing to exchange.
void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

// An empty map: OK and cancel are the dialog's own.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()
