#include "shell/about_dlg.h"

#include "shell/shell_resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT) {}

// The about box shows only fixed texts: nothing to exchange.
void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

// An empty map: OK and cancel are the dialog's own. (The map macros name the
// class for entries; with none, the compiler would warn about that name.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-local-typedefs"
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()
#pragma GCC diagnostic pop
