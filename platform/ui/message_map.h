// Message maps: a class's table from window messages to its member handlers.
//
//     // in the class:            DECLARE_MESSAGE_MAP()
//     // in its source file:
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_SYSCOMMAND()                      // void OnSysCommand(UINT nID, LPARAM lParam)
//         ON_WM_PAINT()                           // void OnPaint()
//         ON_WM_QUERYDRAGICON()                   // HCURSOR OnQueryDragIcon()
//         ON_WM_TIMER()                           // void OnTimer(UINT_PTR nIDEvent)
//         ON_BN_CLICKED(IDC_START, OnStart)       // void OnStart()
//         ON_COMMAND(ID_HELP, OnHelp)             // void OnHelp()
//         ON_MESSAGE(WM_PORT_RXCHAR, OnRxChar)    // LRESULT OnRxChar(WPARAM, LPARAM)
//     END_MESSAGE_MAP()
//
// Handlers are named as members, plainly (OnStart) or qualified
// (CMyDlg::OnStart, which calls exactly that class's function); handlers may be
// private or protected.
//
// Promises: a message is looked up in the class's entries in map order, and the
// first entry that matches handles it; when none matches, the base class's map
// is searched the same way, and so on up. A message no map handles goes to the
// window's default processing (DefWindowProc). WM_COMMAND entries match on the
// control id (low word of wParam) and the notification code (high word).
#pragma once

#include "platform/core/wnd.h"
#include "platform/ui/styles.h"

#define afx_msg

using AFX_PMSGHANDLER = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // 0 ends the table
    UINT nCode;     // WM_COMMAND: notification code
    UINT nID;       // WM_COMMAND: control or command id
    AFX_PMSGHANDLER pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace platform {
// The entry of `map` (or of its bases) that handles the message, or null.
const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, WPARAM wParam);
// Runs the handler of `target`'s map for the message; false when none matches.
bool DispatchMessageMap(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
}  // namespace platform

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define END_MESSAGE_MAP()                                                                        \
    { 0, 0, 0, nullptr }                                                                         \
    }                                                                                            \
    ;                                                                                            \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]}; \
    return &messageMap;                                                                          \
    }

#define AFX_FW_THIS(target) static_cast<ThisClass*>(target)

#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, \
     [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { return AFX_FW_THIS(t)->memberFxn(w, l); }},

#define ON_COMMAND(id, memberFxn)                                                         \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         AFX_FW_THIS(t)->memberFxn();                                                     \
         return 0;                                                                        \
     }},

#define ON_CONTROL(code, id, memberFxn)                                                                         \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         AFX_FW_THIS(t)->memberFxn();                                                                           \
         return 0;                                                                                              \
     }},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

#define ON_WM_SYSCOMMAND()                                                   \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         AFX_FW_THIS(t)->OnSysCommand(static_cast<UINT>(w), l);              \
         return 0;                                                           \
     }},

#define ON_WM_PAINT()                                               \
    {WM_PAINT, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         AFX_FW_THIS(t)->OnPaint();                                 \
         return 0;                                                  \
     }},

#define ON_WM_QUERYDRAGICON()                                                 \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {   \
         return reinterpret_cast<LRESULT>(AFX_FW_THIS(t)->OnQueryDragIcon()); \
     }},

#define ON_WM_TIMER()                                                 \
    {WM_TIMER, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT { \
         AFX_FW_THIS(t)->OnTimer(static_cast<UINT_PTR>(w));           \
         return 0;                                                    \
     }},
