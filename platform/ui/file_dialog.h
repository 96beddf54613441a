// CFileDialog: the framework's dialog for choosing a file to open or to save,
// in Chinese ("打开" / "另存为", "文件名(&N):", "保存(&S)", "取消" ...).
//
// The filter is the framework's: pairs of "text|patterns" ended by "||", as in
// "记录文件 (*.log)|*.log|所有文件 (*.*)|*.*||". DoModal runs the dialog over
// the parent (else the main window): IDOK with the chosen path, or IDCANCEL.
// A save dialog asks before choosing an existing file only with
// OFN_OVERWRITEPROMPT; an open dialog takes only files that exist
// (OFN_FILEMUSTEXIST is implied). lpszDefExt is added to a name without one.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "platform/core/wnd.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

class CFileDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    virtual std::intptr_t DoModal();
    // The chosen file: its whole path, its name, its extension.
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;

private:
    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;
    DWORD m_dwFlags;
    CString m_strFilter;
    CWnd* m_pParentWnd;
    CString m_strPathName;
};
