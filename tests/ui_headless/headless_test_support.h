// Shared by the tests of the dialog framework without a display: a small
// dialog template (an edit for a number, a status box, an icon lamp, buttons),
// a dialog class with a message map over it, and the lines of the console
// message boxes caught from standard error.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/afx.h"

namespace headlesstest {

constexpr UINT IDD_BRIDGE = 950;
constexpr UINT IDI_LAMP = 140;     // a PNG image
constexpr UINT IDI_NOT_PNG = 141;  // bytes that are no image
constexpr int IDC_PORT = 1001;     // ES_NUMBER
constexpr int IDC_STATUS = 1002;   // multi-line, read-only
constexpr int IDC_LAMP = 1003;     // SS_ICON, shows IDI_LAMP
constexpr int IDC_START = 1004;
constexpr int IDC_STOP = 1005;        // disabled at first
constexpr int IDC_CAPTION = 1006;     // a label
constexpr UINT WM_ASK = WM_USER + 1;  // answers wParam + 1 and notes the thread it ran on
inline constexpr const char kProgramName[] = "TestHost";
inline constexpr const char kCaption[] = "测试-网桥";

// A dialog over IDD_BRIDGE: its fields, what its handlers saw, and what a
// test wants its handlers to do.
class CBridgeDlg : public CDialog {
public:
    CBridgeDlg() : CDialog(IDD_BRIDGE) {}

    UINT m_nPort = 5050;
    CString m_strStatus = "已停止";
    CStatic m_ctlLamp;

    std::vector<UINT_PTR> timers;                        // WM_TIMER ids, in the order they came
    int starts = 0;                                      // "start" clicks
    std::thread::id askedOn;                             // the thread WM_ASK ran on
    std::function<void(CBridgeDlg&)> onInit;             // run at the end of OnInitDialog
    std::function<void(CBridgeDlg&, UINT_PTR)> onTimer;  // run for each WM_TIMER

    // Messages to the control `id`, as the programs send them.
    std::string ItemText(int id);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnStart();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnAsk(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// Standard error's lines written while the object lives (the console
// message boxes among them).
class CapturedErrors {
public:
    CapturedErrors();
    ~CapturedErrors();
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;
    std::vector<std::string> Lines();

private:
    int m_saved;
    int m_file;
};

// Runs the loop until `done` holds; false when it does not within `limitMs`.
bool RunLoopUntil(const std::function<bool()>& done, int limitMs = 20000);

}  // namespace headlesstest
