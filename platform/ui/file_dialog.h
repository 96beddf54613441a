// CFileDialog: the framework's dialog for choosing a file to open or to save,
// in Chinese ("打开" / "另存为", "文件名(&N):", "保存(&S)", "取消" ...).
//
// The filter is the framework's: pairs of "text|patterns" ended by "||", as in
// "记录文件 (*.log)|*.log|所有文件 (*.*)|*.*||". DoModal runs the dialog over
// the parent (else the main window): IDOK with the chosen path, or IDCANCEL.
// A save dialog does not ask before choosing an existing file; an open dialog
// takes only files that exist. lpszDefExt is added to a name without one.
// The flags are accepted and ignored.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "platform/core/wnd.h"

constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

class CFileDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY, LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    virtual std::intptr_t DoModal();
    // The chosen file's whole path.
    CString GetPathName() const;

private:
    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;
    CString m_strFilter;
    CWnd* m_pParentWnd;
    CString m_strPathName;
};
