// AfxMessageBox: the application's boxes, through MessageBoxA and its sink.
#include "platform/ui/afx_message_box.h"

#include <string>

#include "platform/core/string_table.h"
#include "platform/ui/app.h"

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    CWnd* main = AfxGetMainWnd();
    // Without a main window the box has no owner. A null text is passed on as an empty string, so
    // MessageBoxA gets a valid pointer either way.
    return MessageBoxA(main ? main->m_hWnd : nullptr, text ? text : "", AfxGetAppName(), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    std::string text;
    platform::LookupString(promptId, text);
    return AfxMessageBox(text.c_str(), type, helpId);
}
