// Control classes: objects that stand for a dialog's controls (bound with
// DDX_Control). Their operations are messages sent to the control's handle.
#pragma once

#include "platform/core/wnd.h"
#include "platform/ui/styles.h"

class CStatic : public CWnd {
public:
    // The icon shown by an SS_ICON static (STM_SETICON); returns the previous one.
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
};

class CEdit : public CWnd {
public:
    // Selects characters start..end (end -1: to the end; start -1: no selection).
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    // Replaces the selection with `text` (UTF-8, up to its zero).
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE);
    // The line (from 0) that holds character `index` (-1: the caret's line).
    int LineFromChar(int index = -1) const;
    // The index of the first character of line `line` (-1: the caret's
    // line); -1 when there is no such line.
    int LineIndex(int line = -1) const;
};
