// CFileDialog's part that does not depend on how its dialog is shown.
#include "platform/ui/file_dialog.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD /*dwFlags*/,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt),
      m_strFileName(lpszFileName),
      m_strFilter(lpszFilter),
      m_pParentWnd(pParentWnd) {}

CFileDialog::~CFileDialog() = default;

CString CFileDialog::GetPathName() const { return m_strPathName; }
